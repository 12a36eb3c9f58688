/*
 * Tests hold the chunked scan to one scan over the whole text: records from input fed in pieces of
 * random sizes, on one or several threads and with various piece and overlap sizes, must equal
 * CollectRecords or ScanRecords byte for byte and, where offsets are reported, offset for offset.
 * Further cases reuse one scan through Reset, bound how often a long waiting window is scanned
 * again, check progress reports, and let a consumer throw, whose message then appears in error()
 * and stops the scan.
 */
#include "core/chunked_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillmere {
namespace {

// Texts made of pieces that matter to the scan: prefixes (also two in a row),
// markers in both cases, em tags, NUL, CR LF, GBK double-byte characters
// (one whose trail byte is "t") and filler.
std::string RandomText(std::mt19937& rng, std::size_t pieces) {
    static const std::vector<std::string> kPieces = {"http://",
                                                     "http://",
                                                     "a.",
                                                     "xyz",
                                                     "taobao.com",
                                                     "TaoBao.COM",
                                                     "<em>taobao.com</em>",
                                                     "<EM>",
                                                     "</em>",
                                                     std::string(1, '\0'),
                                                     "\r\n",
                                                     "\xB2t",
                                                     "\xCC\xD4",
                                                     "\xE6\xB7\x98",
                                                     " ",
                                                     "/item?id=42&x=",
                                                     "h",
                                                     "ttp://"};
    std::uniform_int_distribution<std::size_t> pick(0, kPieces.size() - 1);
    std::string text;
    for (std::size_t i = 0; i < pieces; ++i) text += kPieces[pick(rng)];
    return text;
}

// Feeds the text in random slices of 0 to 40 bytes, empty slices included, to a scan with no
// progress callback, a size of 0 and the given chunk, requires every Feed and Finish to succeed,
// and checks that records() equals the number of callbacks.
std::vector<std::string> ChunkedRecords(std::string_view text, const ScanParams& params,
                                        std::size_t chunk, std::mt19937& rng) {
    std::vector<std::string> records;
    ChunkedScan scan(
        params, [&](std::string_view r) { records.emplace_back(r); }, {}, 0, chunk);
    std::uniform_int_distribution<std::size_t> piece(0, 40);
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t n = std::min(piece(rng), text.size() - at);
        EXPECT_TRUE(scan.Feed(text.substr(at, n)));
        at += n;
    }
    EXPECT_TRUE(scan.Finish());
    EXPECT_EQ(scan.records(), static_cast<std::int64_t>(records.size()));
    return records;
}

TEST(ChunkedScan, SameRecordsAsOneScanOverTheWholeText) {
    std::mt19937 rng(20261213);
    // The windows include -1 and 0 as edge values and one far longer than any generated text.
    const std::int64_t windows[] = {-1, 0, 1, 2, 7, 12, 21, 50, 300, 2'000'000'000};
    const std::size_t chunks[] = {1, 3, 16, 100};
    int texts_with_records = 0;
    for (int t = 0; t < 60; ++t) {
        const std::string text = RandomText(rng, 1 + t * 2);
        for (const Encoding enc : {Encoding::Utf8, Encoding::Gbk}) {
            for (const std::int64_t w : windows) {
                const ScanParams params{"http://", "taobao.com", w, enc};
                const std::vector<std::string> expected = CollectRecords(text, params);
                // This counts each text, encoding and window that yields records, not each text,
                // so the final check asks for more than 100 such combinations.
                texts_with_records += expected.empty() ? 0 : 1;
                for (const std::size_t chunk : chunks) {
                    EXPECT_EQ(ChunkedRecords(text, params, chunk, rng), expected)
                        << "text #" << t << " window " << w << " chunk " << chunk
                        << (enc == Encoding::Gbk ? " gbk" : " utf-8");
                }
            }
        }
    }
    EXPECT_GT(texts_with_records, 100);  // the generated texts do exercise records
}

using Located = std::vector<std::pair<std::int64_t, std::string>>;

// Reference result: one ScanRecords pass over the whole text, keeping each record with the offset
// that on_record_at reports.
Located WholeScan(std::string_view text, const ScanParams& params) {
    Located records;
    ScanCallbacks callbacks;
    callbacks.on_record_at = [&](std::int64_t at, std::string_view r) {
        records.emplace_back(at, std::string(r));
    };
    ScanRecords(text, params, callbacks);
    return records;
}

// The scan on one and on several threads, fed in pieces of odd sizes, gives
// the records of one scan over the whole text, byte for byte and with their
// offsets: windows shorter and longer than the pieces and than the overlap
// (such windows wait for their marker across pieces), both encodings.
TEST(ChunkedScan, OneAndSeveralThreadsGiveTheWholeScansRecords) {
    std::mt19937 rng(4242);
    const std::int64_t windows[] = {1, 7, 21, 50, 300, 2'000'000'000};
    struct Setting {
        int threads;
        std::size_t piece, max_overlap;
    };
    // Thread counts of 1 to 4 are paired with piece sizes from 1 to 200 bytes and overlaps from 0
    // up to 64 KiB, so records straddle pieces and windows are both shorter and longer than the
    // overlap.
    const Setting settings[] = {{1, 16, 64 * 1024}, {1, 5, 8},    {3, 16, 0},
                                {3, 64, 64 * 1024}, {2, 200, 40}, {4, 1, 3}};
    int texts_with_records = 0;
    for (int t = 0; t < 40; ++t) {
        const std::string text = RandomText(rng, 1 + t * 5);
        for (const Encoding enc : {Encoding::Utf8, Encoding::Gbk}) {
            for (const std::int64_t w : windows) {
                const ScanParams params{"http://", "taobao.com", w, enc};
                const Located expected = WholeScan(text, params);
                texts_with_records += expected.empty() ? 0 : 1;
                for (const Setting& s : settings) {
                    Located got;
                    ChunkedScanOptions options;
                    options.threads = s.threads;
                    options.piece = s.piece;
                    options.max_overlap = s.max_overlap;
                    ChunkedScan scan(params, options, [&](std::int64_t at, std::string_view r) {
                        got.emplace_back(at, std::string(r));
                    });
                    // Feed sizes are drawn apart from the scan's own piece size, so where the
                    // caller splits the text and where the scan splits it fall independently.
                    std::uniform_int_distribution<std::size_t> piece(0, 41);
                    for (std::size_t at = 0; at < text.size();) {
                        const std::size_t n = std::min(piece(rng), text.size() - at);
                        ASSERT_TRUE(scan.Feed(text.substr(at, n)));
                        at += n;
                    }
                    ASSERT_TRUE(scan.Finish());
                    ASSERT_EQ(got, expected)
                        << "text #" << t << " window " << w << " threads " << s.threads << " piece "
                        << s.piece << " overlap " << s.max_overlap
                        << (enc == Encoding::Gbk ? " gbk" : " utf-8");
                    EXPECT_EQ(scan.records(), static_cast<std::int64_t>(got.size()));
                }
            }
        }
    }
    EXPECT_GT(texts_with_records, 100);
}

// One scan serves several inputs in a row; each input's offsets count from 0,
// and an input that stopped on a failing consumer does not spoil the next.
TEST(ChunkedScan, OneScanServesSeveralInputsInARow) {
    std::mt19937 rng(77);
    const ScanParams params{"http://", "taobao.com", 30, Encoding::Utf8};
    ChunkedScanOptions options;
    options.threads = 3;
    options.piece = 32;
    Located got;
    bool fail_next = false;
    // The consumer throws once, on the first record of input 1, and otherwise collects records
    // with their offsets.
    ChunkedScan scan(params, options, [&](std::int64_t at, std::string_view r) {
        if (fail_next) {
            fail_next = false;
            throw std::runtime_error("output closed");
        }
        got.emplace_back(at, std::string(r));
    });
    for (int input = 0; input < 4; ++input) {
        const std::string text = RandomText(rng, 80);
        got.clear();
        fail_next = input == 1;
        // Each later input gets a Reset with its own size; the comparison with WholeScan below
        // shows offsets count from 0 again.
        if (input > 0) scan.Reset(static_cast<std::int64_t>(text.size()));
        // Finish runs only when Feed succeeded.
        const bool ok = scan.Feed(text) && scan.Finish();
        if (input == 1) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(scan.error(), "output closed");
            // Input 1 stopped at its first record, so its records are not compared; inputs 2 and 3
            // show the failure left nothing behind.
            continue;
        }
        ASSERT_TRUE(ok) << scan.error();
        EXPECT_EQ(got, WholeScan(text, params)) << "input " << input;
        EXPECT_EQ(scan.records(), static_cast<std::int64_t>(got.size()));
    }
}

// A long window whose marker is far away waits across many pieces; the text
// kept for it is scanned again only a logarithmic number of times.
TEST(ChunkedScan, AWindowWaitingForItsMarkerIsRescannedRarely) {
    // One prefix, a million filler bytes and then the marker, so the only record is the entire
    // text.
    std::string text = "http://" + std::string(1'000'000, 'x') + "taobao.com";
    ChunkedScanOptions options;
    options.threads = 2;
    options.piece = 4096;
    options.max_overlap = 1024;
    std::vector<std::string> got;
    ChunkedScan scan(ScanParams{"http://", "taobao.com", 2'000'000'000, Encoding::Utf8}, options,
                     [&](std::int64_t, std::string_view r) { got.emplace_back(r); });
    // The text arrives in about 1000 feeds of 1000 bytes and spans about 245 pieces of 4096 bytes
    // while the window waits, yet waits() must stay between 1 and 12.
    for (std::size_t at = 0; at < text.size(); at += 1000) {
        ASSERT_TRUE(scan.Feed(std::string_view(text).substr(at, 1000)));
    }
    ASSERT_TRUE(scan.Finish());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], text);
    EXPECT_GE(scan.waits(), 1);
    EXPECT_LE(scan.waits(), 12);
}

TEST(ChunkedScan, ProgressRisesToOneHundredPercentOfTheKnownSize) {
    const std::string text(10'000, 'x');
    std::vector<int> seen;
    // With a known size of 10,000 bytes and a chunk of 512 the reports must start at 0, end at 100
    // and strictly rise, so no percentage is reported twice.
    ChunkedScan scan(
        ScanParams{"http://", "taobao.com", 50, Encoding::Utf8}, [](std::string_view) {},
        [&](int p) { seen.push_back(p); }, static_cast<std::int64_t>(text.size()), 512);
    ASSERT_TRUE(scan.Feed(text));
    ASSERT_TRUE(scan.Finish());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), 0);
    EXPECT_EQ(seen.back(), 100);
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i - 1], seen[i]);
}

// The consumer throws on its third record; on one and on three threads it must get no further
// record, the scan must report failure and error() must hold the exception's message.
TEST(ChunkedScan, AFailingRecordConsumerStopsTheScan) {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "http://a.taobao.com ";
    for (int threads : {1, 3}) {
        int calls = 0;
        ChunkedScanOptions options;
        options.threads = threads;
        options.piece = 64;
        ChunkedScan scan(ScanParams{"http://", "taobao.com", 50, Encoding::Utf8}, options,
                         [&](std::int64_t, std::string_view) {
                             if (++calls == 3) throw std::runtime_error("disk full");
                         });
        bool ok = scan.Feed(text);
        // Finish is called even after a failed Feed, and the result is false if either of them
        // failed.
        ok = scan.Finish() && ok;
        EXPECT_FALSE(ok);
        EXPECT_EQ(scan.error(), "disk full");
        EXPECT_EQ(calls, 3);
    }
}

// The same failure through the constructor that takes a record callback without offsets, with
// chunk 64.
TEST(ChunkedScan, AFailingRecordConsumerStopsTheOneThreadScan) {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "http://a.taobao.com ";
    int calls = 0;
    ChunkedScan scan(
        ScanParams{"http://", "taobao.com", 50, Encoding::Utf8},
        [&](std::string_view) {
            if (++calls == 3) throw std::runtime_error("disk full");
        },
        {}, 0, 64);
    bool ok = scan.Feed(text);
    ok = scan.Finish() && ok;
    EXPECT_FALSE(ok);
    EXPECT_EQ(scan.error(), "disk full");
    EXPECT_EQ(calls, 3);
}

}  // namespace
}  // namespace quillmere
