// Bad input through the real window: odd keywords and parameters, a huge page,
// broken markup, a page that never finishes and a long run of captures, all
// against a local web site. Timings are printed, never asserted.
#include <gmock/gmock.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <limits>

#include "gui/browser/web_browser.h"
#include "gui/main_window/handler_guard.h"
#include "gui/testing/main_window_fixture.h"
#include "testing/wait_until.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Both result addresses serve this page, so each capture of it yields exactly two records, the
// second spread over an em element so the record must be joined across tags.
const QByteArray kPage = R"(<html><body>
<p>http://one.taobao.com</p>
<p>x http://two.<em>taobao.com</em> y</p>
</body></html>)";

// The longest time the event loop went without running a 50 ms timer, from
// construction until MaxGapMs() is read.
class LoopGapMeter {
public:
    // The clock and the 50 ms timer start together and last_ starts at 0, so the first gap counts
    // from construction; ticks at 50 and 100 ms, then a stall until 1000 ms, give a maximum gap of
    // 900 ms.
    LoopGapMeter() {
        clock_.start();
        timer_.setInterval(50);
        timer_.callOnTimeout([this] { Tick(); });
        timer_.start();
    }
    // Ticking once more here counts a stall still under way when the figure is read: a last tick
    // at 100 ms read at 700 ms reports 600.
    qint64 MaxGapMs() {
        Tick();
        return max_gap_;
    }

private:
    void Tick() {
        const qint64 now = clock_.elapsed();
        max_gap_ = std::max(max_gap_, now - last_);
        last_ = now;
    }

    QElapsedTimer clock_;
    QTimer timer_;
    qint64 last_ = 0;
    qint64 max_gap_ = 0;
};

// Resident memory of this process (not the browser's own processes), in KB.
qint64 ResidentKb() {
    // Reads the Linux proc status file and returns -1 if it can't be opened or has no VmRSS line;
    // "VmRSS:   12345 kB" becomes "12345 kB" after the label is cut and trimmed, and the first
    // space-separated field gives 12345.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toLongLong();
    }
    return -1;
}

class BadInputTest : public MainWindowTest {
protected:
    // The pages are registered before the window opens, and the error reporter is installed only
    // after the start address has loaded, so errors_ collects what the window reports during the
    // test body; each test ends by expecting it empty.
    void SetUp() override {
        MainWindowTest::SetUp();
        server.setPage("/s", kPage);
        server.setPage("/p", kPage);
        Open();
        ASSERT_TRUE(driver->waitForAddress(server.url("/shop/")));
        driver->setErrorReporter([this](QWidget*, const QString& message) { errors_ << message; });
    }

    // Waits until the page text memo holds a page that contains `text`.
    ::testing::AssertionResult WaitForPageText(const QString& text, int timeout_ms = 20000) {
        // Polls the page text memo until it holds the text or the timeout runs out, 20 s by
        // default.
        return WaitUntil([&] { return driver->pageText().contains(text); }, timeout_ms);
    }

    void Report(const char* key, qint64 value) {
        // Flushing keeps the figure in order with the test framework's own output; RecordProperty
        // also puts the value into the test report.
        std::printf("[ figure   ] %s = %lld\n", key, static_cast<long long>(value));
        std::fflush(stdout);
        RecordProperty(key, std::to_string(value));
    }

    QStringList errors_;
};

TEST_F(BadInputTest, EmptyPrefixOrMarkerCapturesWithoutRecords) {
    struct Case {
        const char* prefix;
        const char* marker;
    };
    // Each case leaves the prefix, the marker or both empty; n++ gives every case a keyword of its
    // own (k0, k1, k2).
    const Case cases[] = {{"", "taobao.com"}, {"http://", ""}, {"", ""}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "prefix \"" << c.prefix << "\" marker \"" << c.marker << "\"");
        driver->setPrefix(QString::fromUtf8(c.prefix));
        driver->setMarker(QString::fromUtf8(c.marker));
        // The stream keeps growing across captures, so its size before the search is needed to see
        // that this case's page still reached it.
        const qint64 stream_before = driver->streamSize();
        driver->batchSearch(QStringLiteral("k%1").arg(n++));
        ASSERT_TRUE(WaitForPageText(QStringLiteral("http://one.taobao.com")));
        ASSERT_TRUE(driver->waitForCapture());
        EXPECT_EQ(driver->recordCount(), 0);
        EXPECT_GT(driver->streamSize(), stream_before);
        // With nothing to search for, no records are made, so the progress value stays at 0.
        EXPECT_EQ(driver->progressValue(), 0);
    }
    EXPECT_THAT(errors_, IsEmpty());

    // The same window still finds the records once both are given again.
    driver->setPrefix(QStringLiteral("http://"));
    // Earlier cases left no records, so a count of 2 here can come only from this search.
    driver->setMarker(QStringLiteral("taobao.com"));
    driver->batchSearch(QStringLiteral("again"));
    ASSERT_TRUE(WaitUntil([&] { return driver->recordCount() == 2; }));
    EXPECT_THAT(driver->records(), ElementsAre("http://one.taobao.com", "http://two.taobao.com"));
}

// Text a paste or the layout file could put into the box, past the validator
// that guards typing.
TEST_F(BadInputTest, UnreadableOrHugeWindowLengths) {
    struct Case {
        const char* text;
        qint32 window;
        bool finds_records;
    };
    constexpr qint32 kMax = std::numeric_limits<qint32>::max();
    // The expected windowLength for each text: empty or non-numeric gives 0, "(5)" gives -5, and
    // values past the qint32 range give its maximum; only the huge positive lengths find records.
    const Case cases[] = {
        {"", 0, false},
        {"abc", 0, false},
        {"(5)", -5, false},
        {"1e10", kMax, true},  // longer than the page: each window runs to its end
        {"99999999999999999999", kMax, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "window length text \"" << c.text << "\"");
        // Clearing the results per case lets each case's records be checked on their own.
        driver->clearList(List::Results);
        driver->typeWindowLength(QString::fromUtf8(c.text));
        // Made per case, so the printed gap covers only this case's search and capture.
        LoopGapMeter gap;
        driver->batchSearch(QStringLiteral("w%1").arg(n++));
        ASSERT_TRUE(WaitForPageText(QStringLiteral("http://one.taobao.com")));
        ASSERT_TRUE(driver->waitForCapture());
        if (c.finds_records) {
            EXPECT_THAT(driver->records(),
                        ElementsAre("http://one.taobao.com", "http://two.taobao.com"));
        } else {
            EXPECT_EQ(driver->recordCount(), 0);
        }
        EXPECT_EQ(driver->windowLength(), c.window);
        std::printf("[ figure   ] window length \"%s\": longest event-loop gap %lld ms\n", c.text,
                    static_cast<long long>(gap.MaxGapMs()));
    }
    EXPECT_THAT(errors_, IsEmpty());
}

TEST_F(BadInputTest, KeywordWithReservedCharactersIsPercentEncoded) {
    struct Case {
        const char* keyword;
        const char* target;
    };
    // Each reserved character of the keyword must reach the query percent-encoded: a space as %20
    // and not '+', and '%' as %25 so "%41" is not read back as 'A'.
    const Case cases[] = {
        {"AT&T #1 50%", "/s?wd=AT%26T%20%231%2050%25"},
        {"#top", "/s?wd=%23top"},
        {"&&%%", "/s?wd=%26%26%25%25"},
        {"  two  blanks  ", "/s?wd=%20%20two%20%20blanks%20%20"},
        {"%41=b?c", "/s?wd=%2541%3Db%3Fc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword);
        driver->clearList(List::Results);
        driver->batchSearch(QString::fromUtf8(c.keyword));
        const QString target = QString::fromLatin1(c.target);
        ASSERT_TRUE(driver->waitForAddress(server.url(target)));
        ASSERT_TRUE(WaitUntil([&] { return driver->recordCount() == 2; }));
        // Checks the path the server actually received, not just the address the browser shows.
        EXPECT_TRUE(server.requestedPaths().contains(target))
            << server.requestedPaths().join(' ').toStdString();
        EXPECT_THAT(driver->records(),
                    ElementsAre("http://one.taobao.com", "http://two.taobao.com"));
    }
    EXPECT_THAT(errors_, IsEmpty());
}

TEST_F(BadInputTest, FiftyMegabytePageIsCapturedExactly) {
    constexpr int kLines = 212000;
    constexpr int kRecordEvery = 1000;
    QByteArray big;
    // Reserving 56 MiB up front spares the loop repeated reallocations while the page grows.
    big.reserve(56 * 1024 * 1024);
    big += "<html><body>\n";
    const QByteArray filler = "<p>" + QByteArray(240, 'x') + "</p>\n";
    QStringList expected;
    for (int i = 0; i < kLines; ++i) {
        big += filler;
        if (i % kRecordEvery == 0) {
            big += "<p>http://big" + QByteArray::number(i) + ".<em>taobao.com</em></p>\n";
            expected << QStringLiteral("http://big%1.taobao.com").arg(i);
        }
    }
    big += "<p>http://last.taobao.com</p></body></html>";
    expected << QStringLiteral("http://last.taobao.com");
    ASSERT_GE(big.size(), 50 * 1024 * 1024);
    server.setPage("/s", big);
    // 212 records from the loop plus the last one: 213.
    const qsizetype record_count = expected.size();

    // Where the time goes: the load, the read of the body's markup (ends when
    // the page text memo is filled), and the scan with its result list.
    LoopGapMeter gap;
    QElapsedTimer clock;
    qint64 loaded_ms = -1;
    qint64 page_text_shown_ms = -1;
    // The window is the context object, so the lambdas run on its thread; loaded_ms keeps the time
    // of the latest completion, page_text_shown_ms only the first time the memo has a line.
    QObject::connect(driver->browser(), &WebBrowser::documentCompleted, driver->window(),
                     [&](bool) { loaded_ms = clock.elapsed(); });
    driver->onListChanged(List::PageText, driver->window(), [&] {
        if (page_text_shown_ms < 0 && driver->lineCount(List::PageText) > 0) {
            page_text_shown_ms = clock.elapsed();
        }
    });
    const qint64 rss_before_kb = ResidentKb();
    clock.start();
    driver->batchSearch(QStringLiteral("big"));
    ASSERT_TRUE(
        WaitUntil([&] { return driver->recordCount() == qint64(record_count); }, 10 * 60 * 1000));
    const qint64 elapsed = clock.elapsed();
    // Read before the checks below, so the gap covers only the span from the click to the last
    // record.
    const qint64 max_gap = gap.MaxGapMs();
    Report("page_bytes", big.size());
    Report("click_to_last_record_ms", elapsed);
    Report("click_to_document_complete_ms", loaded_ms);
    Report("click_to_page_text_shown_ms", page_text_shown_ms);
    Report("max_event_loop_gap_ms", max_gap);
    Report("capture_stream_bytes", driver->streamSize());
    Report("resident_growth_kb", ResidentKb() - rss_before_kb);

    ASSERT_TRUE(driver->waitForCapture());
    EXPECT_THAT(driver->records(), ElementsAreArray(expected));
    // The page text is the body's markup with every line break as CR LF,
    // followed by CR LF.
    QByteArray page_text = big.mid(6, big.size() - 6 - 7);
    ASSERT_TRUE(page_text.startsWith("<body>\n") && page_text.endsWith("</body>"));
    page_text.replace("\n", "\r\n");
    page_text += "\r\n";
    // Comparing sizes first gives a short figure on a mismatch; the byte comparison sits inside
    // EXPECT_TRUE so a failure does not print two 50 MB strings.
    EXPECT_EQ(driver->streamSize(), page_text.size());
    EXPECT_TRUE(driver->streamBytes() ==
                std::string_view(page_text.constData(), std::size_t(page_text.size())));
    // The page text box fills in slices, after the records.
    EXPECT_TRUE(WaitUntil(
        [&] {
            const qint64 lines = driver->lineCount(List::PageText);
            return lines > 0 && driver->line(List::PageText, lines - 1).endsWith("</body>");
        },
        5 * 60 * 1000));
    EXPECT_TRUE(driver->pageText().endsWith(QStringLiteral("</body>\r\n")));
    EXPECT_THAT(errors_, IsEmpty());

    // The part that runs on the window's thread in one go: the same markup
    // captured again directly.
    const QString markup = QString::fromUtf8(big.mid(6, big.size() - 6 - 7));
    // Frees the page's bytes before the second capture so they don't add to the memory it uses.
    big.clear();
    clock.restart();
    driver->captureMarkup(markup);
    ASSERT_TRUE(driver->waitForCapture());
    Report("direct_capture_ms", clock.elapsed());
    // The direct capture adds to the same result list, so the count doubles to 426.
    EXPECT_EQ(driver->recordCount(), 2 * qint64(record_count));
}

// A NUL and a lone surrogate put into the document by a script, a character
// reference to NUL, a raw NUL byte and a byte that is not UTF-8.
TEST_F(BadInputTest, MarkupWithNulAndBrokenCharacters) {
    QByteArray page = "<html><body>\n<p>http://before.taobao.com</p>\n<p>ref &#0; raw [";
    // Built with an explicit length, since a literal "\0" alone would end the string before the
    // NUL.
    page += QByteArray("\0", 1);
    // The literal is split after "\xFF" because b, a and d are hex digits and would otherwise
    // extend the escape.
    page +=
        "] byte \xFF end</p>\n<p>http://\xFF"
        "bad.taobao.com</p>\n<p id=\"t\"></p>\n";
    // The script removes itself, so its source, which also holds the mid address, does not stay in
    // the body markup; the text node it added is the only source of that record.
    page += R"(<script>
var s = document.currentScript;
document.getElementById('t').appendChild(
    document.createTextNode('a\u0000b\uD800c http://mid.taobao.com'));
s.remove();
</script>
<p>http://after.taobao.com</p>
</body></html>)";
    server.setPage("/s", page);
    driver->batchSearch(QStringLiteral("broken"));
    ASSERT_TRUE(WaitForPageText(QStringLiteral("http://after.taobao.com")));
    ASSERT_TRUE(driver->waitForCapture());
    // The 0xFF byte becomes U+FFFD, whose UTF-8 is EF BF BD; the lines with the reference and the
    // raw NUL have no prefix and give no record.
    EXPECT_THAT(driver->records(), ElementsAre("http://before.taobao.com",
                                               "http://\xEF\xBF\xBD"
                                               "bad.taobao.com",
                                               "http://mid.taobao.com", "http://after.taobao.com"));
    const QString memo = driver->pageText();
    EXPECT_TRUE(memo.contains(QStringLiteral("http://before.taobao.com")));
    EXPECT_TRUE(memo.contains(QStringLiteral("c http://mid.taobao.com")));
    // The NUL that the script wrote reaches the stream.
    const std::string stream = driver->streamBytes();
    // This takes the first NUL in the stream, so the check below holds only if the reference and
    // the raw NUL byte earlier in the page leave no NUL there.
    const std::size_t nul = stream.find('\0');
    EXPECT_NE(nul, std::string_view::npos);
    EXPECT_EQ(stream.substr(nul - 1, 3), std::string_view("a\0b", 3));
    EXPECT_THAT(errors_, IsEmpty());
}

TEST_F(BadInputTest, PageThatNeverFinishesLeavesWindowResponsive) {
    // The server sends part of the body and never finishes the response.
    server.setHangingPage("/s", "<html><body>\n<p>http://hanging.taobao.com</p>\n");
    LoopGapMeter gap;
    driver->batchSearch(QStringLiteral("hang"));
    ASSERT_TRUE(WaitUntil([&] { return server.requestCount("/s") == 1; }));
    // The window goes on handling input meanwhile.
    QTest::qWait(2000);  // nothing may be captured within 2 s while the page hangs
    driver->typeText(List::Filtered, QStringLiteral("typed"));
    EXPECT_EQ(driver->text(List::Filtered), QStringLiteral("typed"));
    // The filtered list's counter reads 1 after the one typed line.
    EXPECT_EQ(driver->filteredCounterText(), QStringLiteral("记录总数为： 1   "));
    Report("hanging_page_max_event_loop_gap_ms", gap.MaxGapMs());
    // The partial page has reached the browser, yet nothing is captured: no records, no page text
    // and an empty stream.
    EXPECT_EQ(driver->recordCount(), 0);
    EXPECT_EQ(driver->lineCount(List::PageText), 0);
    EXPECT_EQ(driver->streamSize(), 0);

    // The next search drops the hanging load and captures its own page only.
    server.setPage("/s", kPage);
    driver->batchSearch(QStringLiteral("next"));
    ASSERT_TRUE(WaitUntil([&] { return driver->recordCount() == 2; }));
    ASSERT_TRUE(driver->waitForCapture());
    EXPECT_THAT(driver->records(), ElementsAre("http://one.taobao.com", "http://two.taobao.com"));
    EXPECT_EQ(driver->address(), server.url("/s?wd=next"));
    EXPECT_FALSE(driver->pageText().contains(QStringLiteral("hanging")));
    EXPECT_THAT(errors_, IsEmpty());
}

// Real navigations, then the completion handler re-reading the shown page,
// then captures of markup handed in directly: 500 in a row.
TEST_F(BadInputTest, FiveHundredCapturesInARow) {
    constexpr int kNavigations = 10;
    constexpr int kHandlerCalls = 240;
    constexpr int kDirect = 250;
    // 10 + 240 + 250 = 500 captures.
    constexpr int kCaptures = kNavigations + kHandlerCalls + kDirect;
    std::string expected_stream;
    int done = 0;
    // Each capture of kPage adds two records, so the n-th capture is done once the count reaches
    // 2n.
    auto wait_for_capture = [&] {
        ++done;
        return WaitUntil([&] { return driver->recordCount() == 2 * done; });
    };

    QElapsedTimer clock;
    clock.start();
    driver->batchSearch(QStringLiteral("first"));
    ASSERT_TRUE(wait_for_capture());
    // The page text memo holds only the latest page, so it is read after every capture to build
    // the expected stream.
    expected_stream += driver->bytes(List::PageText);
    for (int i = 1; i < kNavigations; ++i) {
        const QString address = server.url(QStringLiteral("/p?i=%1").arg(i));
        driver->followLink(address);
        ASSERT_TRUE(driver->waitForAddress(address));
        ASSERT_TRUE(wait_for_capture()) << "navigation " << i;
        expected_stream += driver->bytes(List::PageText);
    }
    const qint64 navigations_ms = clock.elapsed();
    for (int i = 0; i < kHandlerCalls; ++i) {
        // Runs the completion handler again on the shown page, without navigating.
        driver->repeatPageCompleted();
        ASSERT_TRUE(wait_for_capture()) << "handler call " << i;
        expected_stream += driver->bytes(List::PageText);
    }
    const qint64 handler_ms = clock.elapsed() - navigations_ms;
    const QString markup = QString::fromUtf8(
        "<body><p>http://one.taobao.com</p><p>x http://two.<em>taobao.com</em> y</p></body>");
    const qint64 before_direct = clock.elapsed();
    // The direct captures are queued without waiting, so done is counted here, and a single
    // waitForCapture below covers all 250; the markup has no line breaks, so each stream entry is
    // the markup plus CR LF.
    for (int i = 0; i < kDirect; ++i) {
        driver->captureMarkup(markup);
        ++done;
        expected_stream += markup.toStdString() + "\r\n";
    }
    ASSERT_TRUE(driver->waitForCapture());
    const qint64 direct_ms = clock.elapsed() - before_direct;
    const qint64 total_ms = clock.elapsed();
    Report("captures", kCaptures);
    Report("captures_total_ms", total_ms);
    Report("navigation_captures_ms", navigations_ms);
    Report("handler_recaptures_ms", handler_ms);
    Report("direct_captures_ms", direct_ms);

    ASSERT_EQ(done, kCaptures);
    const QStringList records = driver->records();
    ASSERT_EQ(records.size(), 2 * kCaptures);
    for (qsizetype i = 0; i < records.size(); i += 2) {
        ASSERT_EQ(records[i], "http://one.taobao.com") << i;
        ASSERT_EQ(records[i + 1], "http://two.taobao.com") << i;
    }
    // 2 × 500 = 1000 records.
    EXPECT_EQ(driver->resultCounterText(), QStringLiteral("记录总数为： %1   ").arg(2 * kCaptures));
    EXPECT_EQ(driver->streamSize(), qint64(expected_stream.size()));
    EXPECT_TRUE(driver->streamBytes() == expected_stream);
    // After the run, the memo shows only the last direct capture.
    EXPECT_EQ(driver->bytes(List::PageText), markup.toStdString() + "\r\n");
    EXPECT_THAT(errors_, IsEmpty());
}

}  // namespace
