#include "core/window_scan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "core/byte_text.h"
#include "core/prefix_search.h"

namespace quillmere {
namespace {

constexpr auto npos = std::string_view::npos;
// Bytes searched past a short window for its marker or NUL, for the windows
// after it.
constexpr std::size_t kLookAhead = 256;

bool IsLead(char c) {
    return IsGbkLeadByte(static_cast<unsigned char>(c));
}

// What building a record needs, prepared once per scan.
struct RecordRule {
    RecordRule(std::string_view marker_in, Encoding enc_in)
        : marker(marker_in),
          enc(enc_in),
          upper_marker(AsciiUpper(marker_in, enc_in)),
          upper_tag(AsciiUpper("<EM>" + std::string(marker_in) + "</EM>", enc_in)) {}
    std::string_view marker;
    Encoding enc;
    std::string upper_marker;
    std::string upper_tag;
};

// Where the record of a window cuts its text, from the start of the window
// text: the record is `known`'s first `*cut` bytes followed by the marker.
// The record is the text up to the first marker once the tags "<EM>" marker
// "</EM>" are removed (left to right, without overlap, each replaced by the
// marker). Text before the first tag is the same with or without the tags, so
// the cut lies at the window's first marker unless a tag starts before that
// marker ends; then it lies at that tag or at a marker that runs into the
// marker put in the tag's place. Either way the record's bytes before the
// marker are the window text's own, and nothing but a few bytes near a tag is
// copied to decide it.
bool CutFromStart(std::string_view known, bool complete, std::size_t first_marker,
                  const RecordRule& rule, std::size_t* cut, std::int64_t* examined) {
    const std::size_t tag_size = rule.upper_tag.size();
    const std::size_t marker_size = rule.marker.size();
    // Where a tag that starts before the first marker ends, at the latest.
    const std::size_t reach = first_marker + marker_size - 1 + tag_size;
    if (known.size() < reach && !complete) return false;  // such a tag may run past `known`
    const std::string_view searched = known.substr(0, std::min(reach, known.size()));
    *examined += static_cast<std::int64_t>(searched.size());
    const std::size_t tag = ForwardFinder(searched, rule.upper_tag, rule.enc).Next(0);
    if (tag == npos) {
        *cut = first_marker;
        return true;
    }
    // The first marker of the untagged text starts within one marker length
    // before the tag: search the text from a character boundary before that,
    // followed by the marker that takes the tag's place. A byte that is no
    // GBK lead byte ends a character, whichever way the text is walked.
    const std::size_t lowest = tag >= marker_size - 1 ? tag - (marker_size - 1) : 0;
    std::size_t from = lowest;
    if (rule.enc == Encoding::Gbk) {
        constexpr std::size_t kMostBack = 4096;
        while (from > 0 && lowest - from < kMostBack && IsLead(known[from - 1])) --from;
        if (from > 0 && IsLead(known[from - 1])) from = 0;  // a long run of lead bytes
    }
    std::string untagged(known.substr(from, tag - from));
    untagged.append(rule.marker);
    *examined += static_cast<std::int64_t>(untagged.size());
    // The marker in the tag's place matches, so the find succeeds.
    const std::size_t hit = ForwardFinder(untagged, rule.upper_marker, rule.enc).Next(0);
    *cut = hit == npos ? tag : from + hit;
    return true;
}

// Where the upper-cased marker matches the text read from that position on
// (ASCII letters in any case; GBK trail bytes as they are; in UTF-8 not on a
// continuation byte). Whether such a position is a character boundary of a
// given window is the caller's matter. Only positions p with p % stride ==
// parity are kept. Queries come with rising positions; what one query
// searched is not searched again.
class MarkerCandidates {
public:
    MarkerCandidates(std::string_view text, const std::string& upper, Encoding enc,
                     std::size_t stride, std::size_t parity, std::int64_t* examined)
        : text_(text),
          upper_(upper),
          enc_(enc),
          stride_(stride),
          parity_(parity),
          examined_(examined),
          filter_(upper, true),
          cursor_(filter_, text.data(),
                  text.size() >= upper.size() ? text.size() - upper.size() + 1 : 0) {}

    // The first candidate at or after `from` that lies wholly before `end`;
    // npos when there is none.
    std::size_t Next(std::size_t from, std::size_t end = npos) {
        const std::size_t m = upper_.size();
        end = std::min(end, text_.size());
        const std::size_t limit = end >= m ? end - m + 1 : 0;  // candidates start before this
        if (from >= limit) return npos;
        const bool known = lo_ != npos && lo_ <= from;
        if (known && res_ != npos && res_ >= from) return res_ < limit ? res_ : npos;
        std::size_t start = from;
        if (known && res_ == npos && hi_ >= from) {
            // [lo_, hi_) holds none: search only past it.
            if (hi_ >= limit) return npos;
            start = hi_;
        } else {
            lo_ = from;
        }
        // A little further than asked, so that short windows close together
        // do not search a few bytes each.
        const std::size_t last = text_.size() >= m ? text_.size() - m + 1 : 0;
        hi_ = std::min(last, std::max(limit, start + kLookAhead));
        res_ = Search(start, hi_);
        return res_ < limit ? res_ : npos;
    }

    // Whether the marker matches at `start`, which leaves room for it.
    bool MatchesAt(std::size_t start) const {
        if (enc_ == Encoding::Utf8 && (static_cast<unsigned char>(text_[start]) & 0xC0) == 0x80) {
            return false;
        }
        bool trail = false;
        for (std::size_t j = 0; j < upper_.size(); ++j) {
            const char c = text_[start + j];
            if ((trail ? c : AsciiUpperChar(c)) != upper_[j]) return false;
            trail = enc_ == Encoding::Gbk && !trail && IsLead(c);
        }
        return true;
    }

    std::size_t size() const { return upper_.size(); }

private:
    std::size_t Search(std::size_t from, std::size_t limit) {
        for (std::size_t p = from; p < limit; ++p) {
            const std::size_t hit = cursor_.Next(p, limit);
            *examined_ += static_cast<std::int64_t>((hit == npos ? limit : hit) - p);
            if (hit == npos) return npos;
            p = hit;
            *examined_ += static_cast<std::int64_t>(upper_.size());
            if (p % stride_ == parity_ && MatchesAt(p)) return p;
        }
        return npos;
    }

    std::string_view text_;
    const std::string& upper_;
    Encoding enc_;
    std::size_t stride_, parity_;
    std::int64_t* examined_;
    PairFilter filter_;
    PairCursor cursor_;
    // The first candidate in [lo_, hi_) is res_ (npos: none there); when
    // res_ is a position, it is the first candidate at or after lo_.
    std::size_t lo_ = npos, hi_ = 0, res_ = npos;
};

// The first marker of the window that starts at k, for GBK, where character
// boundaries depend on where the window starts. A byte that is no lead byte
// ends every character walk's step, so a position just behind such a byte
// is a boundary for every window that starts before it; from there on all
// windows read the same characters as the walk from the text's start. Only
// inside a run of lead bytes at the window's start do boundaries depend on
// the window: there they are every second byte from k.
class GbkFirstMarker {
public:
    GbkFirstMarker(std::string_view text, const std::string& upper, std::int64_t* examined)
        : text_(text),
          examined_(examined),
          even_(text, upper, Encoding::Gbk, 2, 0, examined),
          odd_(text, upper, Encoding::Gbk, 2, 1, examined),
          any_(text, upper, Encoding::Gbk, 1, 0, examined) {}

    std::size_t First(std::size_t k) {
        const std::size_t sync = NextNonLead(k) + 1;  // boundaries from here on are shared
        if (sync - k <= 64) {
            // A short run (one byte when the window starts with an ASCII
            // byte, the usual case): try its boundaries one by one.
            for (std::size_t c = k; c < sync && c + any_.size() <= text_.size(); c += 2) {
                *examined_ += static_cast<std::int64_t>(any_.size());
                if (any_.MatchesAt(c)) return c;
            }
        } else {
            MarkerCandidates& same = (k % 2 == 0) ? even_ : odd_;
            const std::size_t inside = same.Next(k);
            if (inside != npos && inside < sync) return inside;
        }
        return SharedFrom(sync);
    }

private:
    std::size_t NextNonLead(std::size_t k) {
        if (non_lead_ == npos || non_lead_ < k) {
            std::size_t i = std::max(k, scanned_);
            while (i < text_.size() && IsLead(text_[i])) ++i;
            *examined_ += static_cast<std::int64_t>(i - std::max(k, scanned_));
            scanned_ = i;
            non_lead_ = i;  // text_.size() when there is none
        }
        return non_lead_;
    }

    // The first candidate at or after `from` that the walk from the text's
    // start reaches.
    std::size_t SharedFrom(std::size_t from) {
        if (shared_valid_ && (shared_ == npos || shared_ >= from)) return shared_;
        shared_valid_ = true;
        for (std::size_t c = any_.Next(from); c != npos; c = any_.Next(c + 1)) {
            if (walker_ < c) {
                // Jump to just behind the last byte before c that is no lead
                // byte (a boundary of every walk), then walk the rest.
                std::size_t back = c;
                while (back > walker_ && IsLead(text_[back - 1])) --back;
                walker_ = std::max(walker_, back);
                while (walker_ < c)
                    walker_ += IsLead(text_[walker_]) && walker_ + 1 < text_.size() ? 2 : 1;
                *examined_ += 2 * static_cast<std::int64_t>(c - back + 1);
            }
            if (walker_ == c) return shared_ = c;
        }
        return shared_ = npos;
    }

    std::string_view text_;
    std::int64_t* examined_;
    MarkerCandidates even_, odd_, any_;
    std::size_t non_lead_ = npos;
    std::size_t scanned_ = 0;
    std::size_t walker_ = 0;
    std::size_t shared_ = npos;
    bool shared_valid_ = false;
};

}  // namespace

struct WindowScanner::Impl {
    Impl(std::string_view text_in, bool ends_input_in, const ScanParams& params)
        : text(text_in),
          ends_input(ends_input_in),
          prefix(params.prefix),
          window(params.window),
          enabled(!params.prefix.empty() && !params.marker.empty() && params.window > 0 &&
                  static_cast<std::uint64_t>(params.window) >= params.prefix.size()),
          rule(params.marker, params.encoding),
          prefix_search(params.prefix, text_in.data(), text_in.size()) {
        if (!enabled) return;
        if (params.encoding == Encoding::Utf8) {
            utf8.emplace(text, rule.upper_marker, Encoding::Utf8, 1, 0, &examined);
        } else {
            gbk.emplace(text, rule.upper_marker, &examined);
        }
    }

    // The first NUL at or after k and before `end`; npos when none. Like the
    // marker's candidates, no byte is searched twice.
    std::size_t NextNul(std::size_t k, std::size_t end) {
        const bool known = nul_lo != npos && nul_lo <= k;
        if (known && nul != npos && nul >= k) return nul < end ? nul : npos;
        std::size_t from = k;
        if (known && nul == npos && nul_hi >= k) {
            if (nul_hi >= end) return npos;
            from = nul_hi;
        } else {
            nul_lo = k;
        }
        nul_hi = std::min(text.size(), std::max(end, from + kLookAhead));
        const void* hit =
            from < nul_hi ? std::memchr(text.data() + from, '\0', nul_hi - from) : nullptr;
        nul = hit == nullptr
                  ? npos
                  : static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
        examined += static_cast<std::int64_t>((nul == npos ? nul_hi : nul) - from);
        return nul < end ? nul : npos;
    }

    // The first marker of the window at k; when it lies wholly before `end`.
    std::size_t FirstMarker(std::size_t k, std::size_t end) {
        return utf8 ? utf8->Next(k, end) : gbk->First(k);
    }

    std::size_t Scan(std::size_t from, std::size_t to, Sink& sink) {
        if (!enabled) return to;
        const std::size_t n = text.size();
        const std::size_t p = prefix.size();
        to = std::min(to, n);
        std::size_t k = from;
        while (k < to) {
            const std::size_t start = prefix_search.Find(k, to);
            examined += static_cast<std::int64_t>((start == npos ? to : start) - k);
            if (start == npos) {
                // A prefix that the text's end cuts may go on in the input.
                if (!ends_input) {
                    for (std::size_t q = std::max(k, n >= p ? n - p + 1 : 0); q < to; ++q) {
                        if (prefix.substr(0, n - q) == text.substr(q)) return q;
                    }
                }
                return to;
            }
            k = start;
            // The window text: up to W bytes, to the text's end, to the first NUL.
            std::size_t limit = n;
            bool complete = ends_input;
            if (static_cast<std::uint64_t>(window) <= n - k) {
                limit = k + static_cast<std::size_t>(window);
                complete = true;
            }
            const std::size_t nul_at = NextNul(k, limit);
            if (nul_at != npos) {
                limit = nul_at;
                complete = true;
            }
            if (k + p <= limit) {
                const std::size_t m = FirstMarker(k, limit);
                if (m == npos || m + rule.marker.size() > limit) {
                    if (!complete) return k;  // the marker may come with more bytes
                } else {
                    std::size_t cut = 0;
                    if (!CutFromStart(text.substr(k, limit - k), complete, m - k, rule, &cut,
                                      &examined)) {
                        return k;
                    }
                    sink.Record(k, cut);
                }
            } else if (!complete) {
                return k;
            }
            ++k;
        }
        return to;
    }

    std::string_view text;
    bool ends_input;
    std::string_view prefix;
    std::int64_t window;
    bool enabled;
    RecordRule rule;
    PrefixSearch prefix_search;
    std::optional<MarkerCandidates> utf8;
    std::optional<GbkFirstMarker> gbk;
    // The first NUL in [nul_lo, nul_hi) is nul (npos: none there); when nul
    // is a position, it is the first NUL at or after nul_lo.
    std::size_t nul_lo = npos, nul_hi = 0, nul = npos;
    std::int64_t examined = 0;
};

WindowScanner::WindowScanner(std::string_view text, bool ends_input, const ScanParams& params)
    : impl_(std::make_unique<Impl>(text, ends_input, params)) {}

WindowScanner::~WindowScanner() = default;

std::size_t WindowScanner::Scan(std::size_t from, std::size_t to, Sink& sink) {
    return impl_->Scan(from, to, sink);
}

std::int64_t WindowScanner::bytes_examined() const {
    return impl_->examined;
}

bool BuildRecordFromStart(std::string_view known, bool complete, std::size_t first_marker,
                          std::string_view marker, Encoding enc, std::string* record,
                          std::int64_t* examined) {
    std::size_t cut = 0;
    if (!CutFromStart(known, complete, first_marker, RecordRule(marker, enc), &cut, examined)) {
        return false;
    }
    record->assign(known.substr(0, cut)).append(marker);
    return true;
}

}  // namespace quillmere
