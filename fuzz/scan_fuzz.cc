// Fuzz target for the record scan. The fuzz input is decoded into a text, a
// prefix, a marker, a window length and an encoding; the records and progress
// values of ScanRecords are checked against the scan's rules written out below
// as plainly as possible (every window, every position, no shortcuts), without
// using the core's own find so that a fault there is caught too. The chunked
// scan (one to three threads, small pieces and overlaps chosen from the input,
// the text fed in pieces of odd sizes) must then give the same records with
// the same offsets.
//
// Input layout:
//   byte 0  flags: bit 0 GBK, bit 1 token mode (the text is built from tokens
//           such as the prefix, the marker and the <EM> tags), bit 2 the record
//           callback throws at record number (bits 3-5)
//   byte 1  window length: 0..247 reads as -4..243; 248..255 pick extremes
//   byte 2  prefix length (mod 9), byte 3 marker length (mod 13)
//   then the prefix bytes, the marker bytes and the text bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/chunked_scan.h"
#include "core/record_scan.h"
#include "fuzz_report.h"

namespace {

using quillmere::Encoding;

constexpr std::size_t kMaxText = 1024;  // keeps the plain scan (n x W) quick
constexpr std::size_t npos = std::string::npos;

// ---- The rules, plainly -------------------------------------------------

bool PlainIsGbkLead(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}

// starts[i] is true when a character of `text` starts at byte i, counting
// from the start of `text`.
std::vector<bool> PlainCharStarts(const std::string& text, Encoding enc) {
    std::vector<bool> starts(text.size(), false);
    if (enc == Encoding::Utf8) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            starts[i] = !(c >= 0x80 && c <= 0xBF);
        }
        return starts;
    }
    std::size_t i = 0;
    while (i < text.size()) {
        starts[i] = true;
        const bool lead = PlainIsGbkLead(static_cast<unsigned char>(text[i]));
        i += (lead && i + 1 < text.size()) ? 2 : 1;
    }
    return starts;
}

// ASCII letters a-z become A-Z; GBK trail bytes keep their value.
std::string PlainUpper(const std::string& text, Encoding enc) {
    std::string upper = text;
    const std::vector<bool> starts = PlainCharStarts(text, enc);
    for (std::size_t i = 0; i < upper.size(); ++i) {
        if (!starts[i]) continue;  // a UTF-8 continuation byte or a GBK trail byte
        if (upper[i] >= 'a' && upper[i] <= 'z') upper[i] = static_cast<char>(upper[i] - 32);
    }
    return upper;
}

// First position >= from where `pattern` occurs in `text`, both upper-cased,
// starting on a character start of `text`.
std::size_t PlainFind(const std::string& text, const std::string& pattern, Encoding enc,
                      std::size_t from) {
    if (pattern.empty()) return npos;
    const std::string upper_text = PlainUpper(text, enc);
    const std::string upper_pattern = PlainUpper(pattern, enc);
    const std::vector<bool> starts = PlainCharStarts(text, enc);
    for (std::size_t i = from; i + pattern.size() <= text.size(); ++i) {
        if (!starts[i]) continue;
        bool same = true;
        for (std::size_t j = 0; j < pattern.size(); ++j) {
            if (upper_text[i + j] != upper_pattern[j]) {
                same = false;
                break;
            }
        }
        if (same) return i;
    }
    return npos;
}

std::vector<std::string> PlainScan(const std::string& text, const std::string& prefix,
                                   const std::string& marker, std::int64_t window, Encoding enc) {
    std::vector<std::string> records;
    if (prefix.empty() || marker.empty() || window <= 0) return records;
    const std::string tag = "<EM>" + marker + "</EM>";
    for (std::size_t k = 0; k < text.size(); ++k) {
        // The window: W bytes from k, or fewer at the end of the text.
        std::size_t end = text.size();
        if (static_cast<std::uint64_t>(window) < text.size() - k) {
            end = k + static_cast<std::size_t>(window);
        }
        std::string window_text;
        for (std::size_t i = k; i < end && text[i] != '\0'; ++i) window_text += text[i];

        if (window_text.size() < prefix.size()) continue;
        if (window_text.compare(0, prefix.size(), prefix) != 0) continue;
        if (PlainFind(window_text, marker, enc, 0) == npos) continue;

        std::string untagged;
        std::size_t from = 0;
        for (;;) {
            const std::size_t hit = PlainFind(window_text, tag, enc, from);
            if (hit == npos) break;
            untagged += window_text.substr(from, hit - from);
            untagged += marker;
            from = hit + tag.size();
        }
        untagged += window_text.substr(from);
        const std::size_t cut = PlainFind(untagged, marker, enc, 0);
        std::string record = cut == npos ? std::string() : untagged.substr(0, cut);
        record += marker;
        records.push_back(record);
    }
    return records;
}

// ---- Reporting ----------------------------------------------------------

struct Case {
    std::string text, prefix, marker;
    std::int64_t window = 0;
    Encoding enc = Encoding::Utf8;
};

[[noreturn]] void Fail(const Case& c, const std::string& what) {
    std::fprintf(stderr,
                 "scan_fuzz: %s\n  text=%s\n  prefix=%s\n  marker=%s\n  window=%lld\n  "
                 "encoding=%s\n",
                 what.c_str(), Quoted(c.text).c_str(), Quoted(c.prefix).c_str(),
                 Quoted(c.marker).c_str(), static_cast<long long>(c.window),
                 c.enc == Encoding::Gbk ? "gbk" : "utf-8");
    std::abort();
}

std::string Describe(const std::vector<std::string>& records) {
    std::string out = "[";
    for (const auto& r : records) out += (out.size() > 1 ? ", " : "") + Quoted(r);
    return out + "]";
}

// ---- Decoding the input -------------------------------------------------

std::int64_t DecodeWindow(std::uint8_t b) {
    switch (b) {
        case 248:
            return std::numeric_limits<std::int64_t>::max();
        case 249:
            return std::numeric_limits<std::int64_t>::min();
        case 250:
            return std::numeric_limits<std::int32_t>::max();
        case 251:
            return std::numeric_limits<std::int32_t>::min();
        case 252:
            return 1000;
        case 253:
            return 4096;
        case 254:
            return 1;
        case 255:
            return static_cast<std::int64_t>(1) << 40;
        default:
            return static_cast<std::int64_t>(b) - 4;
    }
}

// Bytes that matter to the rules: letters in both cases, tag characters, NUL,
// GBK lead bytes, UTF-8 lead and continuation bytes.
constexpr char kAlphabet[] = "htpTAaEMem<>/x:.\0\x81\x80\xC3\xA9\xFE\r\n";
constexpr std::size_t kAlphabetSize = sizeof kAlphabet - 1;

std::string SwapAsciiCase(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 32);
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        }
    }
    return s;
}

std::string TokenText(const std::uint8_t* data, std::size_t size, const std::string& prefix,
                      const std::string& marker) {
    const std::string tokens[] = {prefix,
                                  marker,
                                  SwapAsciiCase(marker),
                                  "<EM>",
                                  "</EM>",
                                  "<em>",
                                  "</eM>",
                                  "<EM>" + marker + "</EM>",
                                  "<em>" + SwapAsciiCase(marker) + "</em>",
                                  std::string(1, '\0'),
                                  "\r\n"};
    constexpr std::size_t kTokenCount = sizeof tokens / sizeof tokens[0];
    std::string text;
    for (std::size_t i = 0; i < size && text.size() < kMaxText; ++i) {
        const std::size_t pick = data[i] % (kTokenCount + kAlphabetSize);
        if (pick < kTokenCount) {
            text += tokens[pick];
        } else {
            text += kAlphabet[pick - kTokenCount];
        }
    }
    if (text.size() > kMaxText) text.resize(kMaxText);
    return text;
}

struct StopScan : std::runtime_error {
    StopScan() : std::runtime_error("fuzz stop") {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::uint8_t flags = data[0];
    Case c;
    c.enc = (flags & 1) ? Encoding::Gbk : Encoding::Utf8;
    const bool token_mode = (flags & 2) != 0;
    const bool throw_mode = (flags & 4) != 0;
    const std::size_t throw_at = (flags >> 3) & 7;
    c.window = DecodeWindow(data[1]);
    std::size_t prefix_len = data[2] % 9;
    std::size_t marker_len = data[3] % 13;
    data += 4;
    size -= 4;
    prefix_len = std::min(prefix_len, size);
    marker_len = std::min(marker_len, size - prefix_len);
    for (std::size_t i = 0; i < prefix_len; ++i) {
        c.prefix += token_mode ? kAlphabet[data[i] % kAlphabetSize] : static_cast<char>(data[i]);
    }
    data += prefix_len;
    size -= prefix_len;
    for (std::size_t i = 0; i < marker_len; ++i) {
        c.marker += token_mode ? kAlphabet[data[i] % kAlphabetSize] : static_cast<char>(data[i]);
    }
    data += marker_len;
    size -= marker_len;
    if (token_mode) {
        c.text = TokenText(data, size, c.prefix, c.marker);
    } else {
        c.text.assign(reinterpret_cast<const char*>(data), std::min(size, kMaxText));
    }

    // Exactly sized heap copies, so that any read past an end is caught.
    const auto heap_copy = [](const std::string& s) {
        auto buffer = std::make_unique<char[]>(s.size());
        if (!s.empty()) std::memcpy(buffer.get(), s.data(), s.size());
        return buffer;
    };
    const auto text_buf = heap_copy(c.text);
    const auto prefix_buf = heap_copy(c.prefix);
    const auto marker_buf = heap_copy(c.marker);
    quillmere::ScanParams params;
    params.prefix = std::string_view(prefix_buf.get(), c.prefix.size());
    params.marker = std::string_view(marker_buf.get(), c.marker.size());
    params.window = c.window;
    params.encoding = c.enc;

    std::vector<std::string> records;
    std::vector<std::int64_t> offsets;
    std::vector<int> percents;
    quillmere::ScanCallbacks callbacks;
    callbacks.on_record = [&](std::string_view record) {
        if (throw_mode && records.size() == throw_at) throw StopScan();
        records.emplace_back(record);
    };
    callbacks.on_record_at = [&](std::int64_t offset, std::string_view) {
        offsets.push_back(offset);
    };
    callbacks.on_progress = [&](int percent) { percents.push_back(percent); };
    const quillmere::ScanResult result =
        quillmere::ScanRecords(std::string_view(text_buf.get(), c.text.size()), params, callbacks);

    const std::vector<std::string> expected =
        PlainScan(c.text, c.prefix, c.marker, c.window, c.enc);

    if (throw_mode && expected.size() > throw_at) {
        const std::vector<std::string> head(expected.begin(), expected.begin() + throw_at);
        if (records != head) {
            Fail(c, "records before the throwing append differ: got " + Describe(records) +
                        ", expected " + Describe(head));
        }
        if (!result.stopped_by_error || result.error != "fuzz stop") {
            Fail(c, "a throwing append did not stop the scan with its message");
        }
    } else {
        if (records != expected) {
            Fail(c,
                 "records differ: got " + Describe(records) + ", expected " + Describe(expected));
        }
        if (result.stopped_by_error) Fail(c, "stopped by error: " + result.error);
        if (result.records != static_cast<std::int64_t>(expected.size())) {
            Fail(c, "result.records is " + std::to_string(result.records) + ", expected " +
                        std::to_string(expected.size()));
        }
    }

    if (!throw_mode) {
        // The chunked scan gives the same records at the same offsets.
        quillmere::ChunkedScanOptions options;
        options.threads = 1 + static_cast<int>(c.text.size() % 3);
        options.piece = 1 + (c.text.size() * 7 + c.prefix.size()) % 41;
        options.max_overlap = (c.text.size() + c.marker.size() * 5) % 23;
        std::vector<std::string> chunked;
        std::vector<std::int64_t> chunked_offsets;
        quillmere::ChunkedScan scan(params, options,
                                    [&](std::int64_t offset, std::string_view record) {
                                        chunked.emplace_back(record);
                                        chunked_offsets.push_back(offset);
                                    });
        const std::string_view text(text_buf.get(), c.text.size());
        for (std::size_t at = 0, step = 1; at < text.size(); at += step, step = step % 13 + 4) {
            scan.Feed(text.substr(at, step));
        }
        if (!scan.Finish()) Fail(c, "the chunked scan failed: " + scan.error());
        if (chunked != records || chunked_offsets != offsets) {
            Fail(c, "the chunked scan (" + std::to_string(options.threads) + " threads, piece " +
                        std::to_string(options.piece) + ", overlap " +
                        std::to_string(options.max_overlap) + ") differs: got " +
                        Describe(chunked) + ", expected " + Describe(records));
        }
    }

    // Progress: 0 first and last, strictly rising in between, whole percents.
    std::string seq;
    for (int p : percents) seq += std::to_string(p) + " ";
    if (percents.size() < 2) Fail(c, "fewer than two progress values: " + seq);
    if (percents.size() > 102) Fail(c, "more than 102 progress values: " + seq);
    if (percents.front() != 0 || percents.back() != 0) {
        Fail(c, "progress does not start and end with 0: " + seq);
    }
    for (std::size_t i = 0; i < percents.size(); ++i) {
        if (percents[i] < 0 || percents[i] > 100) Fail(c, "progress out of 0..100: " + seq);
        if (i > 0 && i + 1 < percents.size() && percents[i] <= percents[i - 1]) {
            Fail(c, "progress does not rise strictly: " + seq);
        }
    }
    const bool enabled = !c.prefix.empty() && !c.marker.empty() && c.window > 0;
    const bool stopped = throw_mode && expected.size() > throw_at;
    if (enabled && !c.text.empty() && !stopped && percents[percents.size() - 2] != 100) {
        Fail(c, "a finished scan did not report 100: " + seq);
    }
    if ((!enabled || c.text.empty()) && percents.size() != 2) {
        Fail(c, "a scan with nothing to do reported more than 0, 0: " + seq);
    }
    return 0;
}
