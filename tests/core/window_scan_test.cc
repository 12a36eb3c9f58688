#include "core/window_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace quillmere {
namespace {

// Building a record from the first bytes of its window text either declines
// or gives exactly the record of the whole window text, however few bytes it
// was given: tags that the known bytes cut, markers spanning a removed tag,
// GBK characters cut in two.
TEST(WindowScanTest, RecordFromTheWindowStartAgreesWithTheWholeWindow) {
    std::mt19937 rng(99);
    const std::vector<std::string> pieces = {"a",
                                             "b",
                                             "ab",
                                             "AB",
                                             "<em>",
                                             "</em>",
                                             "<EM>",
                                             "</EM>",
                                             "<eM>",
                                             "\xB0",
                                             "\xB0"
                                             "a",
                                             "x"};
    const std::vector<std::string> markers = {"ab", "a", "AB",
                                              "\xB0"
                                              "a",
                                              "b<"};
    for (int round = 0; round < 3000; ++round) {
        std::string text = "p";
        const int n = static_cast<int>(rng() % 30);
        for (int i = 0; i < n; ++i) text += pieces[rng() % pieces.size()];
        const std::string& marker = markers[rng() % markers.size()];
        for (Encoding enc : {Encoding::Utf8, Encoding::Gbk}) {
            const std::size_t first = FindCaseInsensitive(text, marker, enc);
            if (first == std::string_view::npos) continue;
            const std::string whole = BuildRecord(text, marker, enc);
            for (std::size_t len = 0; len <= text.size(); ++len) {
                std::string record;
                std::int64_t examined = 0;
                if (BuildRecordFromStart(std::string_view(text).substr(0, len), false, first,
                                         marker, enc, &record, &examined)) {
                    ASSERT_EQ(record, whole) << ::testing::PrintToString(text) << " known " << len
                                             << (enc == Encoding::Gbk ? " gbk" : "");
                }
            }
        }
    }
}

std::string Repeat(const std::string& unit, std::size_t times) {
    std::string out;
    out.reserve(unit.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// Texts on which a scan that copies or walks the rest of every window would
// do about n * n / 2 units of work (10^11 and more here): many window starts,
// each followed by the whole long text. The scan looks at a bounded number of
// bytes per byte of text and of record.
TEST(WindowScanTest, LargeWindowsCostInProportionToTextPlusRecords) {
    struct Case {
        const char* name;
        std::string text;
        std::string prefix;
        std::size_t records;
    };
    const Case cases[] = {
        {"a short record at every prefix", Repeat("http://a.baidu.com ", 50'000), "http://",
         50'000},
        {"marker between em tags", Repeat("http://a.<em>Baidu.com</em> ", 40'000), "http://",
         40'000},
        {"prefixes and no marker", Repeat("http://xxxx ", 80'000), "http://", 0},
        {"a run of GBK lead bytes, a window at each", Repeat("\xB0", 400'000), "\xB0\xB0", 0},
    };
    for (const auto& c : cases) {
        for (Encoding enc : {Encoding::Utf8, Encoding::Gbk}) {
            for (std::int64_t window : {std::int64_t{2'000'000'000}, std::int64_t{1} << 40}) {
                std::size_t count = 0, output = 0;
                ScanCallbacks callbacks;
                callbacks.on_record = [&](std::string_view r) {
                    ++count;
                    output += r.size();
                };
                const ScanResult result =
                    ScanRecords(c.text, ScanParams{c.prefix, "baidu.com", window, enc}, callbacks);
                EXPECT_EQ(count, c.records) << c.name;
                EXPECT_LE(result.bytes_examined,
                          static_cast<std::int64_t>(12 * (c.text.size() + output)))
                    << c.name << (enc == Encoding::Gbk ? " gbk" : " utf-8");
            }
        }
    }
}

}  // namespace
}  // namespace quillmere
