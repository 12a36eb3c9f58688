#include "core/batch_run.h"

#include <gtest/gtest.h>

#include <map>

namespace quillmere {
namespace {

using Kind = BatchStep::Kind;

// Draws the lower bound and records what it was asked for.
struct FixedDelays {
    std::vector<std::pair<std::int64_t, std::int64_t>> asked;
    std::int64_t value_offset = 0;
    DelaySource Source() {
        return [this](std::int64_t lo, std::int64_t hi) {
            asked.emplace_back(lo, hi);
            return lo + value_offset;
        };
    }
};

CompletedPage Page(std::string next, std::int64_t records = 0) {
    CompletedPage page;
    page.next_address = std::move(next);
    page.records = records;
    return page;
}

BatchSettings Settings(std::vector<std::string> keywords, std::int64_t pages,
                       std::int64_t min_s = 0, std::int64_t max_s = 0) {
    BatchSettings s;
    s.keywords = std::move(keywords);
    s.pages_per_keyword = pages;
    s.min_delay_seconds = min_s;
    s.max_delay_seconds = max_s;
    return s;
}

// Follows the pauses at once and returns the step after them.
BatchStep AfterWait(BatchRun& run, const BatchStep& step) {
    EXPECT_EQ(step.kind, Kind::Wait);
    return run.WaitElapsed();
}

TEST(BatchRunTest, KeywordsTimesPages) {
    FixedDelays delays;
    BatchRun run(Settings({"a", "b+c"}, 3, 0, 1), delays.Source());
    BatchStep step = run.Start();
    EXPECT_EQ(step.kind, Kind::Search);
    EXPECT_EQ(step.text, "a");
    EXPECT_EQ(run.place(), (BatchPlace{1, 2, 1, 3, 0}));

    step = AfterWait(run, run.PageCompleted(Page("http://h/s?wd=a&pn=10", 4)));
    EXPECT_EQ(step.kind, Kind::Navigate);
    EXPECT_EQ(step.text, "http://h/s?wd=a&pn=10");
    EXPECT_EQ(run.place(), (BatchPlace{1, 2, 2, 3, 4}));
    step = AfterWait(run, run.PageCompleted(Page("http://h/s?wd=a&pn=20", 1)));
    EXPECT_EQ(step.text, "http://h/s?wd=a&pn=20");
    // The last page of a keyword: its next link is not followed.
    step = AfterWait(run, run.PageCompleted(Page("http://h/s?wd=a&pn=30", 2)));
    EXPECT_EQ(step.kind, Kind::Search);
    EXPECT_EQ(step.text, "b+c");
    EXPECT_EQ(run.place(), (BatchPlace{2, 2, 1, 3, 7}));
    step = AfterWait(run, run.PageCompleted(Page("n1")));
    step = AfterWait(run, run.PageCompleted(Page("n2")));
    EXPECT_EQ(step.text, "n2");
    step = run.PageCompleted(Page("n3", 5));
    EXPECT_EQ(step.kind, Kind::End);
    EXPECT_EQ(step.end_reason, BatchEndReason::Done);
    EXPECT_FALSE(run.running());
    EXPECT_EQ(run.records(), 12);
    EXPECT_TRUE(run.ended());
    EXPECT_EQ(run.end_reason(), BatchEndReason::Done);
    EXPECT_EQ(delays.asked.size(), 5u);  // before every request but the first
}

TEST(BatchRunTest, OnePageIsTodaysSearch) {
    FixedDelays delays;
    BatchRun run(Settings({"k"}, 1, 3, 6), delays.Source());
    EXPECT_EQ(run.Start().kind, Kind::Search);
    const BatchStep end = run.PageCompleted(Page("next"));
    EXPECT_EQ(end.kind, Kind::End);
    EXPECT_EQ(end.end_reason, BatchEndReason::Done);
    EXPECT_TRUE(delays.asked.empty());
}

TEST(BatchRunTest, EndReasons) {
    struct Case {
        const char* name;
        std::function<BatchStep(BatchRun&)> after_first_page;
        BatchEndReason reason;
    };
    const Case cases[] = {
        {"no next link", [](BatchRun& r) { return r.PageCompleted(Page("")); },
         BatchEndReason::NoNextPage},
        {"stopped while waiting",
         [](BatchRun& r) {
             r.PageCompleted(Page("n"));
             return r.Stop();
         },
         BatchEndReason::Stopped},
        {"stopped while loading",
         [](BatchRun& r) {
             r.PageCompleted(Page("n"));
             r.WaitElapsed();
             return r.Stop();
         },
         BatchEndReason::Stopped},
        {"page failed",
         [](BatchRun& r) {
             r.PageCompleted(Page("n"));
             r.WaitElapsed();
             return r.PageFailed();
         },
         BatchEndReason::FailedPage},
    };
    for (const Case& c : cases) {
        FixedDelays delays;
        BatchRun run(Settings({"k"}, 5), delays.Source());
        run.Start();
        const BatchStep end = c.after_first_page(run);
        EXPECT_EQ(end.kind, Kind::End) << c.name;
        EXPECT_EQ(end.end_reason, c.reason) << c.name;
        EXPECT_TRUE(run.ended()) << c.name;
        EXPECT_EQ(run.end_reason(), c.reason) << c.name;
        // Nothing moves an ended batch.
        EXPECT_EQ(run.PageCompleted(Page("x")).kind, Kind::None) << c.name;
        EXPECT_EQ(run.WaitElapsed().kind, Kind::None) << c.name;
        EXPECT_EQ(run.Stop().kind, Kind::None) << c.name;
    }
}

TEST(BatchRunTest, FailedOrShortKeywordMovesToTheNext) {
    FixedDelays delays;
    BatchRun run(Settings({"a", "b", "c"}, 3), delays.Source());
    run.Start();
    BatchStep step = AfterWait(run, run.PageFailed());
    EXPECT_EQ(step.kind, Kind::Search);
    EXPECT_EQ(step.text, "b");
    step = AfterWait(run, run.PageCompleted(Page("")));  // b has one page only
    EXPECT_EQ(step.text, "c");
    step = AfterWait(run, run.PageCompleted(Page("c2")));
    step = AfterWait(run, run.PageCompleted(Page("c3")));
    step = run.PageCompleted(Page(""));
    EXPECT_EQ(step.end_reason, BatchEndReason::Done);  // the last keyword decides
}

TEST(BatchRunTest, VerificationPausesAndDoesNotCount) {
    FixedDelays delays;
    BatchRun run(Settings({"k"}, 3), delays.Source());
    run.Start();
    AfterWait(run, run.PageCompleted(Page("p2", 1)));
    CompletedPage check;
    check.verification = true;
    check.on_search_host = false;
    check.records = 2;
    EXPECT_EQ(run.PageCompleted(check).kind, Kind::AskVerification);
    EXPECT_TRUE(run.awaiting_verification());
    EXPECT_EQ(run.place(), (BatchPlace{1, 1, 2, 3, 3}));
    // Pages of the check itself and of other hosts leave it waiting.
    EXPECT_EQ(run.PageCompleted(check).kind, Kind::None);
    CompletedPage elsewhere = Page("x");
    elsewhere.on_search_host = false;
    EXPECT_EQ(run.PageCompleted(elsewhere).kind, Kind::None);
    EXPECT_EQ(run.PageFailed().kind, Kind::None);
    // The next result page of the search host resumes from there as page 2.
    BatchStep step = AfterWait(run, run.PageCompleted(Page("p3")));
    EXPECT_EQ(step.text, "p3");
    EXPECT_EQ(run.place(), (BatchPlace{1, 1, 3, 3, 5}));
    EXPECT_EQ(run.PageCompleted(Page("p4")).end_reason, BatchEndReason::Done);
}

TEST(BatchRunTest, PagesNotAskedForAreNotCounted) {
    FixedDelays delays;
    BatchRun run(Settings({"k"}, 2), delays.Source());
    run.Start();
    run.PageCompleted(Page("p2"));
    // A page that completes during the pause (the user clicked a link) is not page 2.
    EXPECT_EQ(run.PageCompleted(Page("other", 3)).kind, Kind::None);
    EXPECT_EQ(run.WaitElapsed().text, "p2");
    EXPECT_EQ(run.records(), 3);
}

TEST(BatchRunTest, DelayBounds) {
    struct Case {
        std::int64_t min_s, max_s, offset;
        std::int64_t asked_lo, asked_hi, delay;
    };
    const Case cases[] = {
        {3, 6, 1234, 3000, 6000, 4234},
        {6, 3, 0, 3000, 6000, 3000},             // bounds given the wrong way round
        {5, 5, 0, -1, -1, 5000},                 // equal bounds: that time, nothing drawn
        {0, 600, 999999999, 0, 600000, 600000},  // a source out of range is clamped
        {-4, 0, 0, -1, -1, 0},
    };
    for (const Case& c : cases) {
        FixedDelays delays;
        delays.value_offset = c.offset;
        BatchRun run(Settings({"k"}, 2, c.min_s, c.max_s), delays.Source());
        run.Start();
        const BatchStep wait = run.PageCompleted(Page("n"));
        EXPECT_EQ(wait.delay_ms, c.delay) << c.min_s << "," << c.max_s;
        if (c.asked_lo < 0) {
            EXPECT_TRUE(delays.asked.empty());
        } else {
            ASSERT_EQ(delays.asked.size(), 1u);
            EXPECT_EQ(delays.asked[0], std::make_pair(c.asked_lo, c.asked_hi));
        }
    }
}

TEST(BatchRunTest, UniformSourceStaysInBoundsAndSpreads) {
    DelaySource source = UniformDelaySource(42);
    std::map<std::int64_t, int> seen;
    for (int i = 0; i < 2000; ++i) {
        const std::int64_t v = source(3000, 3009);
        ASSERT_GE(v, 3000);
        ASSERT_LE(v, 3009);
        ++seen[v];
    }
    EXPECT_EQ(seen.size(), 10u);
}

// A failed request is made again after each retry pause, then the keyword
// ends; a page that loads on a retry is counted once.
TEST(BatchRunTest, FailedRequestsAreRetriedThenTheKeywordEnds) {
    BatchSettings settings = Settings({"a", "b"}, 3);
    settings.retry_delays_ms = {5000, 20000};
    FixedDelays delays;
    BatchRun run(settings, delays.Source());
    ASSERT_EQ(run.Start().text, "a");

    BatchStep step = run.PageFailed();
    ASSERT_EQ(step.kind, Kind::Wait);
    EXPECT_EQ(step.delay_ms, 5000);
    EXPECT_EQ(run.place(), (BatchPlace{1, 2, 1, 3, 0, 1, 2}));
    step = run.WaitElapsed();
    EXPECT_EQ(step.kind, Kind::Search);
    EXPECT_EQ(step.text, "a");
    EXPECT_EQ(run.place().retry, 0);
    // Loads on the first retry: counted once, paging goes on.
    step = AfterWait(run, run.PageCompleted(Page("a2", 3)));
    EXPECT_EQ(step.text, "a2");
    EXPECT_EQ(run.place(), (BatchPlace{1, 2, 2, 3, 3}));

    // Three failures of one page: the keyword ends and the next one follows.
    step = run.PageFailed();
    EXPECT_EQ(step.delay_ms, 5000);
    step = run.WaitElapsed();
    EXPECT_EQ(step.text, "a2");
    EXPECT_EQ(step.keyword, "a") << "a retry loads a page of the same keyword";
    step = run.PageFailed();
    EXPECT_EQ(step.delay_ms, 20000);
    EXPECT_EQ(run.place().retry, 2);
    EXPECT_EQ(run.WaitElapsed().text, "a2");
    step = AfterWait(run, run.PageFailed());
    EXPECT_EQ(step.kind, Kind::Search);
    EXPECT_EQ(step.text, "b");
    // Each request has its own retries; the last keyword's failure ends the batch.
    EXPECT_EQ(run.PageFailed().delay_ms, 5000);
    run.WaitElapsed();
    run.PageFailed();
    run.WaitElapsed();
    step = run.PageFailed();
    EXPECT_EQ(step.kind, Kind::End);
    EXPECT_EQ(step.end_reason, BatchEndReason::FailedPage);
}

// A next link to a page this keyword already loaded ends the keyword as a
// missing one would.
TEST(BatchRunTest, APagerThatLeadsBackEndsTheKeyword) {
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> pages;  // own address, next
        std::int64_t counted;
    } cases[] = {
        {"next is the page itself", {{"p1", "p1"}}, 1},
        {"next leads back to the first", {{"p1", "p2"}, {"p2", "p1"}}, 2},
        {"next is an address requested before", {{"p1", "p2"}, {"p2b", "p2"}}, 2},
        {"all new", {{"p1", "p2"}, {"p2", "p3"}, {"p3", "p4"}}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixedDelays delays;
        BatchRun run(Settings({"k", "next"}, 3), delays.Source());
        run.Start();
        BatchStep step;
        std::int64_t counted = 0;
        for (const auto& [own, next] : c.pages) {
            CompletedPage page = Page(next);
            page.address = own;
            step = run.PageCompleted(page);
            ++counted;
            step = AfterWait(run, step);
            if (step.kind == Kind::Search) break;
        }
        EXPECT_EQ(counted, c.counted);
        EXPECT_EQ(step.kind, Kind::Search);
        EXPECT_EQ(step.text, "next");
    }
}

// A run that goes on from a resume point makes the request after the last
// counted page, and ends as the uninterrupted run would.
TEST(BatchRunTest, GoesOnFromItsResumePoint) {
    BatchSettings settings = Settings({"a", "b"}, 3);
    FixedDelays delays;
    BatchRun whole(settings, delays.Source());
    EXPECT_EQ(whole.resume_point(), (BatchResume{0, 1, "", 0, {}, false}));
    whole.Start();
    std::vector<BatchResume> points;
    std::vector<std::string> requests;
    std::vector<std::string> request_keywords;
    const std::vector<CompletedPage> pages = {Page("a2", 1), Page("a3", 2), Page("a4", 3),
                                              Page("", 4)};
    for (const CompletedPage& page : pages) {
        BatchStep step = whole.PageCompleted(page);
        points.push_back(whole.resume_point());
        if (step.kind == Kind::Wait) {
            step = whole.WaitElapsed();
            requests.push_back(step.text);
            request_keywords.push_back(step.keyword);
        }
    }
    EXPECT_EQ(requests, (std::vector<std::string>{"a2", "a3", "b"}));
    // Each request names the keyword whose page it loads, a pager's link too.
    EXPECT_EQ(request_keywords, (std::vector<std::string>{"a", "a", "b"}));
    EXPECT_EQ(points[0], (BatchResume{0, 2, "a2", 1, {}, false}));
    EXPECT_EQ(points[2], (BatchResume{1, 1, "", 6, {}, false}));
    EXPECT_TRUE(points[3].finished);

    // Going on from each point makes the request the whole run made next.
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        SCOPED_TRACE(i);
        BatchRun resumed(settings, delays.Source(), points[i]);
        const BatchStep first = resumed.Start();
        EXPECT_EQ(first.text, requests[i]);
        EXPECT_EQ(first.keyword, request_keywords[i]);
        EXPECT_EQ(resumed.records(), points[i].records);
        EXPECT_EQ(resumed.place().page, points[i].page);
    }
    // A finished run has nothing left.
    BatchRun done(settings, delays.Source(), points[3]);
    EXPECT_EQ(done.Start().kind, Kind::End);
    // Stopping keeps the point of the last counted page.
    BatchRun stopped(settings, delays.Source(), points[0]);
    stopped.Start();
    stopped.Stop();
    EXPECT_EQ(stopped.resume_point(), points[0]);
}

TEST(BatchRunTest, SettingsAndResumePointsSurviveTheirBytes) {
    BatchSettings settings = Settings({"a+b", std::string("\0;:9:x", 6), "手机", ""}, 7, 2, 9);
    settings.retry_delays_ms = {5000, 20000};
    settings.skip_repeats = true;
    BatchSettings read;
    ASSERT_TRUE(DecodeBatchSettings(EncodeBatchSettings(settings), &read));
    EXPECT_EQ(read, settings);

    const BatchResume resume{1, 4, "http://h/s?wd=a&pn=30", 123, {"x", "y;1:"}, false};
    BatchResume back;
    ASSERT_TRUE(DecodeBatchResume(EncodeBatchResume(resume), &back));
    EXPECT_EQ(back, resume);

    // Anything else is refused, a cut at every byte included.
    const std::string bytes = EncodeBatchResume(resume);
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        EXPECT_FALSE(DecodeBatchResume(bytes.substr(0, cut), &back)) << cut;
    }
    const std::string settings_bytes = EncodeBatchSettings(settings);
    for (std::size_t cut = 0; cut < settings_bytes.size(); ++cut) {
        EXPECT_FALSE(DecodeBatchSettings(settings_bytes.substr(0, cut), &read)) << cut;
    }
    for (const std::string bad :
         {"", "garbage", "14:batch-resume 1;99999999999999:x;", "14:batch-resume 1;1:-;"}) {
        EXPECT_FALSE(DecodeBatchResume(bad, &back)) << bad;
    }
    EXPECT_FALSE(DecodeBatchSettings(EncodeBatchResume(resume), &read));

    // With engines: their ids and the engine's index come back too.
    settings.engines = {"baidu", "bing"};
    ASSERT_TRUE(DecodeBatchSettings(EncodeBatchSettings(settings), &read));
    EXPECT_EQ(read, settings);
    BatchResume on_second = resume;
    on_second.engine_index = 1;
    ASSERT_TRUE(DecodeBatchResume(EncodeBatchResume(on_second), &back));
    EXPECT_EQ(back, on_second);
}

// What batches kept before they named their engines is still read: the
// default engine alone, on engine index 0.
TEST(BatchRunTest, SettingsAndResumePointsWithoutEnginesAreRead) {
    BatchSettings read;
    ASSERT_TRUE(DecodeBatchSettings("16:batch-settings 1;1:1;1:a;1:2;1:0;1:3;1:0;1:1;", &read));
    EXPECT_EQ(read.keywords, std::vector<std::string>{"a"});
    EXPECT_EQ(read.pages_per_keyword, 2);
    EXPECT_EQ(read.max_delay_seconds, 3);
    EXPECT_TRUE(read.skip_repeats);
    EXPECT_TRUE(read.engines.empty());
    BatchResume back;
    ASSERT_TRUE(DecodeBatchResume("14:batch-resume 1;1:0;1:2;3:x/2;1:5;1:0;1:0;", &back));
    EXPECT_EQ(back, (BatchResume{0, 2, "x/2", 5, {}, false, 0}));
}

// Each keyword on each engine in turn: keyword 1 on A then on B, then keyword 2.
TEST(BatchRunTest, EachKeywordOnEachEngineInTurn) {
    FixedDelays delays;
    BatchSettings settings = Settings({"a", "b"}, 2);
    settings.engines = {"baidu", "bing"};
    BatchRun run(settings, delays.Source());
    std::vector<std::string> requests;
    BatchStep step = run.Start();
    std::vector<BatchResume> points;
    while (step.kind == Kind::Search || step.kind == Kind::Navigate) {
        requests.push_back(step.keyword + "@" + step.engine + ":" + step.text);
        if (step.kind == Kind::Search) {
            EXPECT_EQ(run.place().engines, 2);
            EXPECT_EQ(run.place().engine, step.engine == "baidu" ? 1 : 2);
        }
        const BatchStep next = run.PageCompleted(Page(step.text + "/next", 1));
        points.push_back(run.resume_point());
        if (next.kind == Kind::End) break;
        step = AfterWait(run, next);
    }
    EXPECT_EQ(requests, (std::vector<std::string>{"a@baidu:a", "a@baidu:a/next", "a@bing:a",
                                                  "a@bing:a/next", "b@baidu:b", "b@baidu:b/next",
                                                  "b@bing:b", "b@bing:b/next"}));
    // After keyword "a" on baidu the run goes on with "a" on bing.
    ASSERT_GE(points.size(), 2u);
    EXPECT_EQ(points[1].keyword_index, 0);
    EXPECT_EQ(points[1].engine_index, 1);
    BatchRun resumed(settings, delays.Source(), points[1]);
    const BatchStep first = resumed.Start();
    EXPECT_EQ(first.kind, Kind::Search);
    EXPECT_EQ(first.keyword, "a");
    EXPECT_EQ(first.engine, "bing");
}

}  // namespace
}  // namespace quillmere
