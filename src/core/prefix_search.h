// Searches for short byte patterns (the record prefix, the record marker) at
// memory speed: a vectorised filter on two of the pattern's rarest bytes
// finds the few places worth a full compare.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmere {

// The places where two chosen bytes of a pattern stand as in the pattern;
// with `fold_letters` an ASCII letter also matches in the other case.
class PairFilter {
public:
    PairFilter(std::string_view pattern, bool fold_letters);

    // The first p in [from, end) where data[p + first] and data[p + second]
    // pass; npos when none. data[end - 1 + the larger offset] must be readable.
    std::size_t Next(const char* data, std::size_t from, std::size_t end) const;

    // How common a byte is in web page markup (higher is more common), for
    // choosing which bytes of a pattern to look for.
    static int ByteCommonness(unsigned char c);

private:
    std::size_t first_ = 0, second_ = 0;  // offsets in the pattern
    char value_[2] = {0, 0};              // the byte looked for, lower-cased when folded
    char fold_[2] = {0, 0};               // 0x20 for a folded letter, else 0
    bool avx2_ = false;
};

// Exact search for a pattern.
class PrefixSearch {
public:
    explicit PrefixSearch(std::string_view pattern) : pattern_(pattern), filter_(pattern, false) {}

    // The first start in [from, start_limit) at which the whole pattern lies
    // in data[0, size) and matches it; std::string_view::npos when none.
    std::size_t Find(const char* data, std::size_t size, std::size_t from,
                     std::size_t start_limit) const;

private:
    std::string pattern_;
    PairFilter filter_;
};

}  // namespace quillmere
