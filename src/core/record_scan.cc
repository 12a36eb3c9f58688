#include "core/record_scan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <vector>

namespace quillmere {
namespace {

constexpr auto npos = std::string_view::npos;

bool IsAsciiLetter(unsigned char c) {
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}
unsigned char UpperAscii(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? c - 0x20 : c;
}

// How common a byte is in web page markup; the rarest byte of a pattern is
// the best one to look for with memchr.
int ByteCommonness(unsigned char c) {
    if (c == ' ' || c == '<' || c == '>' || c == '"' || c == '=' || c == '/') return 250;
    if (std::strchr("etaoinsrlcdh", c) != nullptr && c != 0) return 220;
    if (c >= 'a' && c <= 'z') return 180;
    if (c == '.' || c == '-' || c == '_' || c == '\n' || c == '\t' || c == '\r') return 170;
    if (c >= 0x80) return 160;
    if (c >= '0' && c <= '9') return 140;
    if (c >= 'A' && c <= 'Z') return 100;
    if (c == ':' || c == ';' || c == '&' || c == '#' || c == '?' || c == '%') return 90;
    if (c < 0x20) return 10;
    return 60;
}

// Index of the byte of `pattern` to look for with memchr. Bytes listed in
// `avoid_letters` mode are skipped when they are ASCII letters, because a
// case-insensitive search would have to look for two values.
std::size_t PickAnchor(std::string_view pattern, bool avoid_letters) {
    std::size_t best = npos;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const auto c = static_cast<unsigned char>(pattern[i]);
        if (avoid_letters && IsAsciiLetter(c)) continue;
        if (best == npos ||
            ByteCommonness(c) < ByteCommonness(static_cast<unsigned char>(pattern[best]))) {
            best = i;
        }
    }
    return best;
}

// Exact search for the prefix through its rarest byte.
class ExactFinder {
public:
    explicit ExactFinder(std::string_view pattern)
        : pattern_(pattern), anchor_(PickAnchor(pattern, false)) {}

    // First occurrence starting in [from, start_limit) of `text`, or npos.
    std::size_t Next(std::string_view text, std::size_t from, std::size_t start_limit) const {
        const std::size_t m = pattern_.size();
        if (text.size() < m) return npos;
        start_limit = std::min(start_limit, text.size() - m + 1);
        const char anchor = pattern_[anchor_];
        const char* base = text.data();
        while (from < start_limit) {
            const void* hit = std::memchr(base + from + anchor_, anchor, start_limit - from);
            if (hit == nullptr) return npos;
            const std::size_t start = static_cast<const char*>(hit) - base - anchor_;
            if (std::memcmp(base + start, pattern_.data(), m) == 0) return start;
            from = start + 1;
        }
        return npos;
    }

private:
    std::string_view pattern_;
    std::size_t anchor_;
};

// Case-insensitive search over the whole UTF-8 text with a cursor: every
// occurrence that starts on a character boundary, in increasing order. In
// UTF-8 a boundary is a property of the byte itself, so occurrences do not
// depend on where a window starts, and one forward pass serves all windows.
// Calls must come with positions that never decrease.
class Utf8MarkerCursor {
public:
    Utf8MarkerCursor(std::string_view text, std::string_view marker)
        : text_(text), upper_(AsciiUpper(marker, Encoding::Utf8)) {
        anchor_ = PickAnchor(upper_, true);
        if (anchor_ == npos) anchor_ = PickAnchor(upper_, false);
        const auto a = static_cast<unsigned char>(upper_[anchor_]);
        variants_[0] = static_cast<char>(a);
        if (IsAsciiLetter(a)) variants_[variant_count_++] = static_cast<char>(a | 0x20);
    }

    // First occurrence at or after `from`, or npos.
    std::size_t NextAtOrAfter(std::size_t from) {
        if (!cached_valid_ || (cached_ != npos && cached_ < from)) {
            cached_ = Search(from);
            cached_valid_ = true;
        }
        return cached_;
    }

private:
    // Next position >= from of anchor variant v, or npos.
    std::size_t NextAnchor(int v, std::size_t from) {
        Anchor& a = anchors_[v];
        if (!a.valid || (a.pos != npos && a.pos < from)) {
            a.pos = npos;
            if (from < text_.size()) {
                const void* hit =
                    std::memchr(text_.data() + from, variants_[v], text_.size() - from);
                if (hit != nullptr) a.pos = static_cast<const char*>(hit) - text_.data();
            }
            a.valid = true;
        }
        return a.pos;
    }

    bool MatchesAt(std::size_t start) const {
        if (start + upper_.size() > text_.size()) return false;
        if ((static_cast<unsigned char>(text_[start]) & 0xC0) == 0x80) return false;
        for (std::size_t i = 0; i < upper_.size(); ++i) {
            if (UpperAscii(static_cast<unsigned char>(text_[start + i])) !=
                static_cast<unsigned char>(upper_[i])) {
                return false;
            }
        }
        return true;
    }

    std::size_t Search(std::size_t from) {
        while (from + upper_.size() <= text_.size()) {
            std::size_t best = npos;
            for (int v = 0; v < variant_count_; ++v)
                best = std::min(best, NextAnchor(v, from + anchor_));
            if (best == npos) return npos;
            const std::size_t start = best - anchor_;
            if (MatchesAt(start)) return start;
            from = start + 1;
        }
        return npos;
    }

    struct Anchor {
        std::size_t pos = npos;
        bool valid = false;
    };

    std::string_view text_;
    std::string upper_;
    std::size_t anchor_ = 0;
    std::array<char, 2> variants_{};
    int variant_count_ = 1;
    std::array<Anchor, 2> anchors_{};
    std::size_t cached_ = npos;
    bool cached_valid_ = false;
};

// Reports whole percents of windows examined, each value once, in rising order.
class ProgressReporter {
public:
    ProgressReporter(const std::function<void(int)>& sink, std::int64_t total)
        : sink_(sink), total_(total) {}

    void Start() { Emit(0); }
    void Finish() { Emit(0); }

    // `examined` windows of `total_` are done.
    void Update(std::int64_t examined) {
        if (total_ <= 0) return;
        const int percent = static_cast<int>(static_cast<__int128>(examined) * 100 / total_);
        if (percent > last_) Emit(percent);
    }

    // The smallest number of examined windows that shows the next percent.
    std::int64_t NextStep() const { return next_step_; }

private:
    std::int64_t ComputeNextStep() const {
        if (total_ <= 0 || last_ >= 100) return total_;
        const __int128 need = (static_cast<__int128>(last_ + 1) * total_ + 99) / 100;
        return static_cast<std::int64_t>(std::min<__int128>(need, total_));
    }

    void Emit(int percent) {
        last_ = percent;
        next_step_ = ComputeNextStep();
        if (sink_) sink_(percent);
    }

    const std::function<void(int)>& sink_;
    std::int64_t total_;
    int last_ = 0;
    std::int64_t next_step_ = 0;
};

}  // namespace

std::string BuildRecord(std::string_view window_text, std::string_view marker, Encoding enc) {
    std::string tag;
    tag.reserve(marker.size() + 9);
    tag.append("<EM>").append(marker).append("</EM>");

    // Tag removal: left to right, without overlap, the inserted marker is not searched again.
    std::string untagged;
    untagged.reserve(window_text.size());
    std::size_t from = 0;
    for (std::size_t hit = FindCaseInsensitive(window_text, tag, enc, from); hit != npos;
         hit = FindCaseInsensitive(window_text, tag, enc, from)) {
        untagged.append(window_text.substr(from, hit - from)).append(marker);
        from = hit + tag.size();
    }
    untagged.append(window_text.substr(from));

    // Cut before the first occurrence of the marker in any letter case.
    const std::size_t cut = FindCaseInsensitive(untagged, marker, enc);
    std::string record = cut == npos ? std::string() : untagged.substr(0, cut);
    record.append(marker);
    return record;
}

ScanResult ScanRecords(std::string_view text, const ScanParams& params,
                       const ScanCallbacks& callbacks) {
    ScanResult result;
    const auto total = static_cast<std::int64_t>(text.size());
    ProgressReporter progress(callbacks.on_progress, total);
    auto finish = [&] {
        try {
            progress.Finish();
        } catch (...) {
            // The closing 0 is best effort; the records are what matters.
        }
    };
    try {
        progress.Start();
        if (params.prefix.empty() || params.marker.empty() || params.window <= 0 || total == 0) {
            finish();
            return result;
        }
        const std::string_view prefix = params.prefix;
        const std::string_view marker = params.marker;
        // Windows never reach past the text, so nothing larger than the text is needed.
        const auto window = static_cast<std::size_t>(std::min<std::int64_t>(params.window, total));
        const std::size_t n = text.size();

        ExactFinder prefix_finder(prefix);
        Utf8MarkerCursor utf8_marker(text, marker);
        const std::string upper_marker = AsciiUpper(marker, params.encoding);
        std::size_t next_nul = 0;
        bool nul_searched = false;

        std::size_t k = 0;  // start of the next window to examine
        while (k < n) {
            const auto step = static_cast<std::size_t>(progress.NextStep());
            const std::size_t limit = std::max(step, k + 1);
            const std::size_t start = prefix_finder.Next(text, k, limit);
            if (start == npos) {
                // Windows k .. limit-1 do not begin with the prefix.
                k = limit;
                progress.Update(static_cast<std::int64_t>(k));
                continue;
            }
            k = start;
            const std::size_t end = std::min(n, k + window);
            if (!nul_searched || (next_nul != npos && next_nul < k)) {
                const void* nul = std::memchr(text.data() + k, '\0', n - k);
                next_nul = nul == nullptr ? npos : static_cast<const char*>(nul) - text.data();
                nul_searched = true;
            }
            const std::size_t text_end = std::min(end, next_nul);  // the window text ends at NUL
            if (k + prefix.size() <= text_end) {
                const std::string_view window_text = text.substr(k, text_end - k);
                bool contains = false;
                if (params.encoding == Encoding::Utf8) {
                    const std::size_t hit = utf8_marker.NextAtOrAfter(k);
                    contains = hit != npos && hit + marker.size() <= text_end;
                } else {
                    contains =
                        FindUpperCasedPattern(window_text, upper_marker, params.encoding) != npos;
                }
                if (contains) {
                    const std::string record = BuildRecord(window_text, marker, params.encoding);
                    if (callbacks.on_record) callbacks.on_record(record);
                    if (callbacks.on_record_at)
                        callbacks.on_record_at(static_cast<std::int64_t>(k), record);
                    ++result.records;  // counts the records that were taken
                }
            }
            ++k;
            progress.Update(static_cast<std::int64_t>(k));
        }
    } catch (const std::exception& e) {
        result.stopped_by_error = true;
        result.error = e.what();
    } catch (...) {
        result.stopped_by_error = true;
        result.error = "unknown error";
    }
    finish();
    return result;
}

std::vector<std::string> CollectRecords(std::string_view text, const ScanParams& params) {
    std::vector<std::string> records;
    ScanCallbacks callbacks;
    callbacks.on_record = [&](std::string_view record) { records.emplace_back(record); };
    ScanRecords(text, params, callbacks);
    return records;
}

}  // namespace quillmere
