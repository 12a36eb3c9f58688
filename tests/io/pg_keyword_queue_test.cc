// The shared keyword queue against a private PostgreSQL server: loading is
// done once, takers never share a keyword, a lease that runs out is taken
// over, done counts once, and a server that goes away is told from one that
// refuses.
#include "io/pg_keyword_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/pg_test_server.h"

namespace quillmere {
namespace {

class PgKeywordQueueTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new PgTestServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        if (!server_->installed()) GTEST_SKIP() << server_->skipReason();
        ASSERT_TRUE(server_->available()) << server_->error();
        // A database of each test's own.
        database_ = "queue_" + std::to_string(++databases_);
        ASSERT_TRUE(server_->CreateDatabase(database_)) << server_->error();
    }

    std::string address() const { return server_->address(database_); }

    // Takes the next keyword of `queue` for `machine`; its text, or "" when
    // none is free.
    static std::string TakeText(PgKeywordQueue& queue, const std::string& name,
                                const std::string& machine, int lease_seconds = 300,
                                QueueLease* lease = nullptr) {
        QueueTake take;
        IoError err;
        EXPECT_TRUE(queue.Take(name, machine, lease_seconds, &take, &err)) << err;
        if (!take.lease) return "";
        if (lease != nullptr) *lease = *take.lease;
        return take.lease->keyword;
    }

    static QueueStatus StatusOf(PgKeywordQueue& queue, const std::string& name) {
        QueueStatus status;
        IoError err;
        EXPECT_TRUE(queue.Status(name, &status, &err)) << err;
        return status;
    }

    static PgTestServer* server_;
    static int databases_;
    std::string database_;
};

PgTestServer* PgKeywordQueueTest::server_ = nullptr;
int PgKeywordQueueTest::databases_ = 0;

TEST_F(PgKeywordQueueTest, LoadingAgainAddsOnlyNewKeywordsAndTakesFollowTheFilesOrder) {
    PgKeywordQueue queue(address());
    // Values that would break a statement made of text go in as they are.
    const std::vector<std::string> first = {"shoes", "red+shoes", "it's; DROP TABLE x; --",
                                            "鞋子 $1"};
    struct Load {
        std::vector<std::string> keywords;
        std::int64_t added;
    };
    const Load loads[] = {
        {first, 4},
        {first, 0},                 // the same file again
        {{"鞋子 $1", "boots"}, 1},  // one more keyword, after the others
        {{}, 0},                    // no keywords: the queue stays
    };
    for (const Load& load : loads) {
        std::int64_t added = -1;
        IoError err;
        ASSERT_TRUE(queue.Load("q", load.keywords, &added, &err)) << err;
        EXPECT_EQ(added, load.added);
    }
    // Joining a queue with no keywords of one's own needs the queue.
    std::int64_t added = 0;
    IoError err;
    EXPECT_FALSE(queue.Load("mistyped", {}, &added, &err));
    EXPECT_FALSE(queue.lost());
    EXPECT_NE(err.Describe().find("there is no queue \"mistyped\""), std::string::npos) << err;
    // Another queue of the same database is a queue of its own.
    ASSERT_TRUE(queue.Load("other", first, &added, &err)) << err;
    EXPECT_EQ(added, 4);

    std::vector<std::string> taken;
    for (std::string keyword; !(keyword = TakeText(queue, "q", "m1")).empty();) {
        taken.push_back(keyword);
    }
    EXPECT_EQ(taken, (std::vector<std::string>{"shoes", "red+shoes", "it's; DROP TABLE x; --",
                                               "鞋子 $1", "boots"}));
    const QueueStatus status = StatusOf(queue, "q");
    EXPECT_EQ(status.keywords, 5);
    EXPECT_EQ(status.running, 5);
    EXPECT_EQ(status.holders, (std::vector<QueueStatus::Holder>{{"m1", 5, 0}}));
    EXPECT_EQ(StatusOf(queue, "other").waiting, 4);
    EXPECT_FALSE(StatusOf(queue, "never loaded").exists);
}

TEST_F(PgKeywordQueueTest, TakersOnSeveralConnectionsNeverGetTheSameKeyword) {
    constexpr int kKeywords = 200;
    constexpr int kTakers = 4;
    std::vector<std::string> keywords;
    for (int i = 0; i < kKeywords; ++i) keywords.push_back("k" + std::to_string(i));
    {
        PgKeywordQueue loader(address());
        IoError err;
        ASSERT_TRUE(loader.Load("q", keywords, nullptr, &err)) << err;
    }
    std::mutex mutex;
    std::vector<std::string> taken;
    std::atomic<int> failures{0};
    std::vector<std::thread> takers;
    for (int t = 0; t < kTakers; ++t) {
        takers.emplace_back([&, t] {
            PgKeywordQueue queue(address());
            for (;;) {
                QueueTake take;
                IoError err;
                if (!queue.Take("q", "m" + std::to_string(t), 300, &take, &err)) {
                    ++failures;
                    return;
                }
                if (!take.lease) {
                    if (take.open == 0) return;
                    // The others are finishing the last ones.
                    continue;
                }
                bool counted = false;
                if (!queue.Done(*take.lease, 1, &counted, &err) || !counted) ++failures;
                std::lock_guard<std::mutex> lock(mutex);
                taken.push_back(take.lease->keyword);
            }
        });
    }
    for (std::thread& taker : takers) taker.join();
    EXPECT_EQ(failures.load(), 0);
    std::sort(taken.begin(), taken.end());
    std::sort(keywords.begin(), keywords.end());
    EXPECT_EQ(taken, keywords) << "each keyword taken once";
    PgKeywordQueue queue(address());
    const QueueStatus status = StatusOf(queue, "q");
    EXPECT_TRUE(status.finished());
    EXPECT_EQ(status.done, kKeywords);
    EXPECT_EQ(status.records, kKeywords);
}

// A run that died leaves its keyword running until its lease runs out; then
// the next taker gets it, and the dead run's lease no longer counts.
TEST_F(PgKeywordQueueTest, AKeywordWhoseLeaseRanOutIsTakenOverOnce) {
    PgKeywordQueue first(address());
    PgKeywordQueue second(address());
    IoError err;
    ASSERT_TRUE(first.Load("q", {"a", "b", "c"}, nullptr, &err)) << err;

    QueueLease dead;
    QueueLease live;
    ASSERT_EQ(TakeText(first, "q", "dead-host", 300, &dead), "a");
    ASSERT_EQ(TakeText(first, "q", "live-host", 300, &live), "b");
    EXPECT_EQ(dead.attempt, 1);
    EXPECT_TRUE(dead.taken_over_from.empty());
    // Five minutes later, on the server's clock, "a" was never renewed.
    server_->Query(database_,
                   "UPDATE quillmere_queue_keyword SET lease_until = now() - interval '1 second' "
                   "WHERE keyword = 'a'");

    QueueStatus status = StatusOf(second, "q");
    EXPECT_EQ(status.holders,
              (std::vector<QueueStatus::Holder>{{"dead-host", 1, 1}, {"live-host", 1, 0}}));

    QueueLease over;
    ASSERT_EQ(TakeText(second, "q", "new-host", 300, &over), "a") << "the lapsed keyword first";
    EXPECT_EQ(over.attempt, 2);
    EXPECT_EQ(over.taken_over_from, "dead-host");
    ASSERT_EQ(TakeText(second, "q", "new-host"), "c") << "a live lease is not taken";
    QueueTake none;
    ASSERT_TRUE(second.Take("q", "new-host", 300, &none, &err)) << err;
    EXPECT_FALSE(none.lease);
    EXPECT_EQ(none.open, 3);

    // The dead run's lease can neither be renewed, nor released, nor failed.
    bool held = true;
    ASSERT_TRUE(first.Renew(dead, 300, &held, &err)) << err;
    EXPECT_FALSE(held);
    ASSERT_TRUE(first.Release(dead, &err)) << err;
    ASSERT_TRUE(first.Failed(dead, "gone", &err)) << err;
    ASSERT_TRUE(second.Renew(over, 300, &held, &err)) << err;
    EXPECT_TRUE(held);
    status = StatusOf(second, "q");
    EXPECT_EQ(status.running, 3);
    EXPECT_EQ(status.failed, 0);

    // Whichever run finishes it first counts its records; the other's Done
    // changes nothing, so no record is counted twice.
    bool counted = false;
    ASSERT_TRUE(second.Done(over, 7, &counted, &err)) << err;
    EXPECT_TRUE(counted);
    ASSERT_TRUE(first.Done(dead, 5, &counted, &err)) << err;
    EXPECT_FALSE(counted);
    EXPECT_EQ(StatusOf(second, "q").records, 7);
}

TEST_F(PgKeywordQueueTest, StatusCountsEachStateAndTheRecordsOfDoneKeywordsOnce) {
    PgKeywordQueue queue(address());
    IoError err;
    ASSERT_TRUE(queue.Load("q", {"a", "b", "c", "d", "e"}, nullptr, &err)) << err;
    enum class Then { kDone, kFailed, kReleased, kHeld };
    struct Step {
        const char* keyword;
        Then then;
    };
    const Step steps[] = {
        {"a", Then::kDone}, {"b", Then::kFailed}, {"c", Then::kReleased},
        {"c", Then::kHeld}, {"d", Then::kDone},
    };
    QueueLease held;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.keyword);
        QueueLease lease;
        ASSERT_EQ(TakeText(queue, "q", "host", 300, &lease), step.keyword);
        bool counted = false;
        switch (step.then) {
            case Then::kDone:
                ASSERT_TRUE(queue.Done(lease, 10, &counted, &err)) << err;
                EXPECT_TRUE(counted);
                ASSERT_TRUE(queue.Done(lease, 99, &counted, &err)) << err;
                EXPECT_FALSE(counted) << "done once";
                break;
            case Then::kFailed:
                ASSERT_TRUE(queue.Failed(lease, "its pages kept failing", &err)) << err;
                break;
            case Then::kReleased:
                ASSERT_TRUE(queue.Release(lease, &err)) << err;
                break;
            case Then::kHeld:
                held = lease;
                break;
        }
    }
    const QueueStatus status = StatusOf(queue, "q");
    EXPECT_TRUE(status.exists);
    EXPECT_EQ(status.keywords, 5);
    EXPECT_EQ(status.waiting, 1);
    EXPECT_EQ(status.running, 1);
    EXPECT_EQ(status.done, 2);
    EXPECT_EQ(status.failed, 1);
    EXPECT_EQ(status.records, 20);
    EXPECT_EQ(status.holders, (std::vector<QueueStatus::Holder>{{"host", 1, 0}}));
    EXPECT_EQ(status.failures,
              (std::vector<QueueStatus::Failure>{{"b", "its pages kept failing"}}));
    EXPECT_FALSE(status.finished());

    // "e" ends; "c" is still held, so the queue is not finished and a take
    // finds nothing free but one keyword open; once "c" is done, none.
    QueueLease last;
    ASSERT_EQ(TakeText(queue, "q", "host", 300, &last), "e");
    bool counted = false;
    ASSERT_TRUE(queue.Done(last, 0, &counted, &err)) << err;
    EXPECT_FALSE(StatusOf(queue, "q").finished());
    QueueTake take;
    ASSERT_TRUE(queue.Take("q", "host", 300, &take, &err)) << err;
    EXPECT_FALSE(take.lease);
    EXPECT_EQ(take.open, 1);
    ASSERT_TRUE(queue.Done(held, 3, &counted, &err)) << err;
    ASSERT_TRUE(queue.Take("q", "host", 300, &take, &err)) << err;
    EXPECT_EQ(take.open, 0);
    EXPECT_TRUE(StatusOf(queue, "q").finished());
}

TEST_F(PgKeywordQueueTest, ANewerFormatIsRefusedAndLeftAlone) {
    {
        PgKeywordQueue queue(address());
        IoError err;
        ASSERT_TRUE(queue.Load("q", {"a"}, nullptr, &err)) << err;
    }
    server_->Query(database_, "UPDATE quillmere_queue_format SET format = 2");
    PgKeywordQueue queue(address());
    QueueTake take;
    IoError err;
    EXPECT_FALSE(queue.Take("q", "host", 300, &take, &err));
    EXPECT_FALSE(queue.lost()) << "waiting will not help";
    EXPECT_NE(err.Describe().find("format 2, newer"), std::string::npos) << err;
    EXPECT_EQ(server_->Query(database_, "SELECT state FROM quillmere_queue_keyword"),
              (std::vector<std::vector<std::string>>{{"waiting"}}));
}

TEST_F(PgKeywordQueueTest, AServerThatRefusesIsNotALostConnection) {
    // A user the server does not know.
    std::string refused = address();
    refused.replace(refused.find(PgTestServer::kUser), std::string(PgTestServer::kUser).size(),
                    "nobody_here");
    PgKeywordQueue queue(refused);
    IoError err;
    EXPECT_FALSE(queue.Load("q", {"a"}, nullptr, &err));
    EXPECT_FALSE(queue.lost());
    EXPECT_NE(err.Describe().find("nobody_here"), std::string::npos) << err;
}

// Written last, so run last: it stops the suite's server and starts it again.
TEST_F(PgKeywordQueueTest, AServerThatWentAwayIsALostConnectionUntilItIsBack) {
    PgKeywordQueue queue(address());
    IoError err;
    ASSERT_TRUE(queue.Load("q", {"a", "b"}, nullptr, &err)) << err;
    ASSERT_TRUE(server_->Stop()) << server_->error();
    QueueTake take;
    EXPECT_FALSE(queue.Take("q", "host", 300, &take, &err));
    EXPECT_TRUE(queue.lost()) << err;
    EXPECT_FALSE(queue.Take("q", "host", 300, &take, &err)) << "still away";
    EXPECT_TRUE(queue.lost()) << err;
    ASSERT_TRUE(server_->Start()) << server_->error();
    ASSERT_TRUE(queue.Take("q", "host", 300, &take, &err)) << err;
    EXPECT_FALSE(queue.lost());
    ASSERT_TRUE(take.lease);
    EXPECT_EQ(take.lease->keyword, "a");
}

}  // namespace
}  // namespace quillmere
