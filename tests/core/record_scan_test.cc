/*
 * Checks the record scan against its rules. At each byte of the text, a window of the given width
 * is taken and cut at its first NUL. The window must start with the prefix exactly and hold the
 * marker in any letter case. The record is the window up to the marker, with tags around the
 * marker removed, ending in the marker as passed. Table cases pin single rules, and a slow
 * reference scan built from those rules is compared on random texts and on long GBK runs. The last
 * tests check progress reports and a record callback that throws.
 */
#include "core/record_scan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

namespace quillmere {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Wraps CollectRecords with the defaults most cases use, so a case names only what it changes.
std::vector<std::string> Scan(std::string_view text, std::string_view prefix = "http://",
                              std::string_view marker = "taobao.com", std::int64_t window = 50,
                              Encoding enc = Encoding::Utf8) {
    return CollectRecords(text, ScanParams{prefix, marker, window, enc});
}

// The scan's rules written out plainly: every window start, every window
// examined in full, no shortcuts.
std::vector<std::string> PlainScan(std::string_view text, std::string_view prefix,
                                   std::string_view marker, std::int64_t window, Encoding enc) {
    std::vector<std::string> records;
    // A missing prefix or marker, or a width of zero or less, gives no records, as in the table's
    // zero and negative window cases.
    if (prefix.empty() || marker.empty() || window <= 0) return records;
    for (std::size_t k = 0; k < text.size(); ++k) {
        // substr clamps at the text's end, so a width far past the text, as in the 2'000'000'000
        // cases, just takes the rest of the text.
        std::string_view w = text.substr(k, static_cast<std::size_t>(window));
        // Nothing from the first NUL on is seen. When there is no NUL, find returns npos and
        // substr keeps the whole window.
        w = w.substr(0, w.find('\0'));
        // The prefix must match byte for byte at the window's start, so letter case matters here
        // although it does not for the marker.
        if (w.substr(0, prefix.size()) != prefix || prefix.size() > w.size()) continue;
        // The marker search goes through the encoding, so a byte inside a double-byte GBK
        // character cannot start a match.
        if (FindCaseInsensitive(w, marker, enc) == std::string_view::npos) continue;
        // Each complete tagged marker, with tags in any letter case, is replaced by the marker as
        // passed. A tag cut by the window end stays in the text: width 36 in the closing-tag case
        // stops before that tag's last '>', so the opening tag is kept in the record.
        const std::string tag = "<EM>" + std::string(marker) + "</EM>";
        std::string untagged;
        std::size_t from = 0, hit;
        while ((hit = FindCaseInsensitive(w, tag, enc, from)) != std::string_view::npos) {
            untagged += std::string(w.substr(from, hit - from)) + std::string(marker);
            from = hit + tag.size();
        }
        untagged += w.substr(from);
        // The record ends at the first marker after untagging. If none is found there, the record
        // is the marker alone.
        const std::size_t cut = FindCaseInsensitive(untagged, marker, enc);
        records.push_back(untagged.substr(0, cut == std::string::npos ? 0 : cut) +
                          std::string(marker));
    }
    return records;
}

// Each case uses width 50 unless it sets its own. The prefix plus 33 letters plus the 10-byte
// marker fills exactly 50 bytes and is kept, while 40 letters push the marker's end to byte 57, so
// nothing is found.
TEST(RecordScanTest, WindowTestAndRecordCases) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> expected;
        std::int64_t window = 50;
    };
    // Every start byte is tried, so a text holding the prefix twice before one marker gives a
    // record from each prefix, the second starting at byte 7.
    const Case cases[] = {
        {"record inside text",
         "<a href=\"http://shop1.taobao.com/x\">",
         {"http://shop1.taobao.com"}},
        {"text shorter than the window", "http://a.taobao.com", {"http://a.taobao.com"}},
        {"record in the last bytes of a long text",
         std::string(300, 'x') + "http://z.taobao.com",
         {"http://z.taobao.com"}},
        {"marker in capitals is cut case-insensitively",
         "http://a.TAOBAO.COM/",
         {"http://a.taobao.com"}},
        {"em tags in small letters", "http://s.<em>taobao.com</em>/", {"http://s.taobao.com"}},
        {"em tags in capitals around capital marker",
         "http://s.<EM>TAOBAO.COM</EM>/",
         {"http://s.taobao.com"}},
        {"em tags in mixed case", "http://s.<Em>taobao.com</eM>", {"http://s.taobao.com"}},
        {"closing tag past the window end keeps the opening tag",
         "http://abcdefghij.<em>taobao.com</em>",
         {"http://abcdefghij.<em>taobao.com"},
         36},
        {"marker running past the window end", "http://" + std::string(40, 'a') + "taobao.com", {}},
        {"marker ending exactly at the window end",
         "http://" + std::string(33, 'a') + "taobao.com",
         {"http://" + std::string(33, 'a') + "taobao.com"}},
        {"prefix in other letter case", "HTTP://a.taobao.com", {}},
        {"prefix at the window's second byte yields from the next window",
         "xhttp://a.taobao.com",
         {"http://a.taobao.com"}},
        {"NUL ends the window text", std::string("http://a\0.taobao.com", 19), {}},
        {"NUL behind the marker does not matter",
         std::string("http://a.taobao.com\0z", 21),
         {"http://a.taobao.com"}},
        {"prefix twice yields two records",
         "http://http://a.taobao.com",
         {"http://http://a.taobao.com", "http://a.taobao.com"}},
        {"record holding CR LF is kept", "http://a\r\nb.taobao.com", {"http://a\r\nb.taobao.com"}},
        {"two records in one page",
         "http://a.taobao.com http://b.taobao.com",
         {"http://a.taobao.com", "http://b.taobao.com"}},
        {"huge window", "x http://a.taobao.com", {"http://a.taobao.com"}, 2'000'000'000},
        {"zero window", "http://a.taobao.com", {}, 0},
        {"negative window", "http://a.taobao.com", {}, -5},
        {"empty text", "", {}},
    };
    for (const auto& c : cases) {
        EXPECT_THAT(Scan(c.text, "http://", "taobao.com", c.window), ElementsAreArray(c.expected))
            << c.name;
    }
}

TEST(RecordScanTest, EmptyPrefixOrMarkerYieldsNothing) {
    // Either empty string disables the scan rather than matching everywhere.
    EXPECT_THAT(Scan("http://a.taobao.com", "", "taobao.com"), IsEmpty());
    EXPECT_THAT(Scan("http://a.taobao.com", "http://", ""), IsEmpty());
}

TEST(RecordScanTest, RecordEndsWithMarkerAsPassed) {
    // The record's tail is the marker as the caller spelled it, so the mixed-case marker passed
    // here replaces the lowercase one in the text.
    EXPECT_THAT(Scan("http://a.taobao.com", "http://", "TaoBao.Com"),
                ElementsAre("http://a.TaoBao.Com"));
}

TEST(RecordScanTest, GbkBoundariesDecideWhatIsFound) {
    // "\x81T" is one GBK character, so "Taobao.com" starting at its trail byte
    // is no marker in GBK, while UTF-8 sees a plain ASCII 'T'.
    const std::string text = "http://\x81Taobao.com";
    EXPECT_THAT(Scan(text, "http://", "taobao.com", 50, Encoding::Gbk), IsEmpty());
    // UTF-8 finds the marker from the T, and the record's tail is rewritten to the lowercase
    // marker as passed.
    EXPECT_THAT(Scan(text, "http://", "taobao.com", 50, Encoding::Utf8),
                ElementsAre("http://\x81taobao.com"));
    // A GBK marker made of double-byte characters ("淘宝" in GBK is CC D4 B1 A6).
    EXPECT_THAT(
        Scan("http://x.\xCC\xD4\xB1\xA6/", "http://", "\xCC\xD4\xB1\xA6", 50, Encoding::Gbk),
        ElementsAre("http://x.\xCC\xD4\xB1\xA6"));
}

// Compares the scan with PlainScan on 4000 random texts. The fixed seed makes a failure repeat.
// The pieces mix prefix and marker fragments, tag spellings, NUL, CR LF and high bytes, so GBK
// pairing, tags and cut windows meet often.
TEST(RecordScanTest, AgreesWithPlainRulesOnRandomTexts) {
    std::mt19937 rng(12345);
    const std::vector<std::string> pieces = {"h",
                                             "t",
                                             "ht",
                                             "HT",
                                             "p",
                                             "<em>",
                                             "</EM>",
                                             "<Em>",
                                             "x",
                                             "T",
                                             "ta",
                                             "TA",
                                             std::string(1, '\0'),
                                             "\r\n",
                                             "\x81",
                                             "\xB8",
                                             "\xE4",
                                             "a"};
    const std::vector<std::string> prefixes = {"ht", "h", "t", "\x81t"};
    const std::vector<std::string> markers = {"ta", "t", "TA", "a", "\xB8t", "xt"};
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        // Zero to 23 pieces, so empty texts occur too.
        const int n = static_cast<int>(rng() % 24);
        for (int i = 0; i < n; ++i) text += pieces[rng() % pieces.size()];
        const std::string& prefix = prefixes[rng() % prefixes.size()];
        const std::string& marker = markers[rng() % markers.size()];
        // Mostly windows around the text's length, some far longer than any text.
        const std::int64_t window =
            rng() % 5 == 0 ? 2'000'000'000 : static_cast<std::int64_t>(rng() % 16);
        for (Encoding enc : {Encoding::Utf8, Encoding::Gbk}) {
            // ASSERT stops at the first mismatch, and PrintToString shows NUL and high bytes
            // escaped.
            ASSERT_EQ(Scan(text, prefix, marker, window, enc),
                      PlainScan(text, prefix, marker, window, enc))
                << "text=" << ::testing::PrintToString(text) << " prefix=" << prefix
                << " marker=" << marker << " window=" << window;
        }
    }
}

// A tag around the marker at the end of a long record: the record is decided
// from a few bytes before the tag, searched from a character boundary. In
// GBK a run of lead bytes (Chinese text) has no boundary a byte can show, so
// the search starts further back, or at the window's start after a long run;
// the run's length, odd or even, decides whether the tag starts on a
// character at all.
TEST(RecordScanTest, TagAfterLongRunsOfGbkLeadBytes) {
    // Run lengths come in odd and even pairs, short and long. The second leading piece puts a lead
    // byte before the run, which changes how GBK pairs the bytes after it.
    for (const std::size_t run : {std::size_t{9}, std::size_t{10}, std::size_t{4095},
                                  std::size_t{4096}, std::size_t{5000}, std::size_t{5001}}) {
        for (const std::string& before : {std::string("x"), std::string("t\xB8")}) {
            const std::string text = "ht" + before + std::string(run, '\xB8') + "<em>ta</em>ta";
            for (Encoding enc : {Encoding::Utf8, Encoding::Gbk}) {
                for (const std::int64_t window :
                     {std::int64_t{2'000'000'000}, static_cast<std::int64_t>(text.size() - 2)}) {
                    const auto records = Scan(text, "ht", "ta", window, enc);
                    EXPECT_EQ(records, PlainScan(text, "ht", "ta", window, enc))
                        << "run " << run << " before " << ::testing::PrintToString(before)
                        << (enc == Encoding::Gbk ? " gbk" : " utf-8") << " window " << window;
                    EXPECT_FALSE(records.empty());
                }
            }
        }
    }
}

// A 1000-byte text has one record at byte 500. Progress starts at 0, rises strictly to 100, and
// then a closing 0 is reported. At most 102 reports means each percent is reported at most once.
TEST(RecordScanTest, ProgressRisesToHundredThenEndsAtZero) {
    std::string text(1000, 'x');
    // Overwrites 19 bytes with the 19-byte record, so the text stays 1000 bytes.
    text.replace(500, 19, "http://a.taobao.com");
    std::vector<int> percents;
    ScanCallbacks callbacks;
    callbacks.on_progress = [&](int p) { percents.push_back(p); };
    ScanRecords(text, ScanParams{"http://", "taobao.com", 50, Encoding::Utf8}, callbacks);
    ASSERT_GE(percents.size(), 3u);
    EXPECT_EQ(percents.front(), 0);
    EXPECT_EQ(percents[percents.size() - 2], 100);
    EXPECT_EQ(percents.back(), 0);
    for (std::size_t i = 1; i + 1 < percents.size(); ++i) EXPECT_GT(percents[i], percents[i - 1]);
    EXPECT_LE(percents.size(), 102u);  // only changes are reported, never once per window
}

TEST(RecordScanTest, ProgressOfAnEmptyOrDisabledScanIsZero) {
    // Empty text and zero width both report only the opening and closing 0. The zero-width run
    // gets a text holding a record, so its zeros come from the width alone.
    for (std::int64_t window : {50, 0}) {
        std::vector<int> percents;
        ScanCallbacks callbacks;
        callbacks.on_progress = [&](int p) { percents.push_back(p); };
        ScanRecords(window == 0 ? "http://a.taobao.com" : "",
                    ScanParams{"http://", "taobao.com", window}, callbacks);
        EXPECT_THAT(percents, ElementsAre(0, 0));
    }
}

// on_record throws on the second record. ScanRecords returns without rethrowing and reports the
// exception's message. It counts only the one record delivered before, and still sends the closing
// 0.
TEST(RecordScanTest, FailingAppendStopsQuietlyAndKeepsEarlierRecords) {
    std::vector<std::string> seen;
    std::vector<int> percents;
    ScanCallbacks callbacks;
    callbacks.on_record = [&](std::string_view r) {
        if (seen.size() == 1) throw std::runtime_error("list full");
        seen.emplace_back(r);
    };
    callbacks.on_progress = [&](int p) { percents.push_back(p); };
    const ScanResult result =
        ScanRecords("http://a.taobao.com http://b.taobao.com http://c.taobao.com",
                    ScanParams{"http://", "taobao.com", 50}, callbacks);
    EXPECT_TRUE(result.stopped_by_error);
    EXPECT_EQ(result.error, "list full");
    EXPECT_EQ(result.records, 1);
    EXPECT_THAT(seen, ElementsAre("http://a.taobao.com"));
    EXPECT_EQ(percents.back(), 0);
}

}  // namespace
}  // namespace quillmere
