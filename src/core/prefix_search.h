// Searches for short byte patterns (the record prefix, the record marker) at
// memory speed: a vectorised filter on two of the pattern's rarest bytes
// finds the few places worth a full compare.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillmere {

// The places where two chosen bytes of a pattern stand as in the pattern;
// with `fold_letters` an ASCII letter also matches in the other case.
class PairFilter {
public:
    PairFilter(std::string_view pattern, bool fold_letters);

    // The first block [p, p + 32) with p = from + 32 i < end that holds a
    // place where data[p + first] and data[p + second] pass; npos when none.
    // `*mask` gets a bit for each such place of the block (bit i: p + i),
    // counting only places before `valid_end`, the end of the places whose
    // bytes are all readable (valid_end >= end).
    std::size_t NextBlock(const char* data, std::size_t from, std::size_t end,
                          std::size_t valid_end, std::uint32_t* mask) const;

    // How common a byte is in web page markup (higher is more common), for
    // choosing which bytes of a pattern to look for.
    static int ByteCommonness(unsigned char c);

private:
    std::size_t first_ = 0, second_ = 0;  // offsets in the pattern
    char value_[2] = {0, 0};              // the byte looked for, lower-cased when folded
    char fold_[2] = {0, 0};               // 0x20 for a folded letter, else 0
    bool avx2_ = false;
};

// The places that pass a filter, at rising positions, one block of 32 at a
// time: a block found once serves the queries that fall into it.
class PairCursor {
public:
    // Places p < valid_end have all their bytes in `data`.
    PairCursor(const PairFilter& filter, const char* data, std::size_t valid_end)
        : filter_(filter), data_(data), valid_end_(valid_end) {}

    // The first place in [from, end) that passes; npos when none.
    std::size_t Next(std::size_t from, std::size_t end) {
        while (from < end) {
            if (block_ == kNone || from < block_ || from - block_ >= 32) {
                block_ = filter_.NextBlock(data_, from, end, valid_end_, &mask_);
                if (block_ == kNone) return kNone;
                from = std::max(from, block_);
            }
            const std::size_t skip = from - block_;
            const std::uint32_t rest = mask_ & (~std::uint32_t{0} << skip);
            if (rest != 0) {
                const std::size_t at = block_ + static_cast<std::size_t>(__builtin_ctz(rest));
                return at < end ? at : kNone;
            }
            from = block_ + 32;
        }
        return kNone;
    }

private:
    static constexpr std::size_t kNone = std::string_view::npos;
    const PairFilter& filter_;
    const char* data_;
    std::size_t valid_end_;
    std::size_t block_ = kNone;
    std::uint32_t mask_ = 0;
};

// Exact search for a pattern.
class PrefixSearch {
public:
    // Searches data[0, size), which must outlive the search.
    PrefixSearch(std::string_view pattern, const char* data, std::size_t size)
        : pattern_(pattern),
          data_(data),
          size_(size),
          filter_(pattern, false),
          cursor_(filter_, data, size >= pattern.size() ? size - pattern.size() + 1 : 0) {}

    // The first start in [from, start_limit) at which the whole pattern lies
    // in the data and matches it; std::string_view::npos when none. `from`
    // does not decrease from call to call.
    std::size_t Find(std::size_t from, std::size_t start_limit);

private:
    std::string pattern_;
    const char* data_;
    std::size_t size_;
    PairFilter filter_;
    PairCursor cursor_;
};

}  // namespace quillmere
