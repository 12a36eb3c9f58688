// Exact search for a short byte pattern (the record prefix) at memory speed:
// a vectorised filter on two of its rarest bytes, then a full compare of the
// few places that pass.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmere {

class PrefixSearch {
public:
    explicit PrefixSearch(std::string_view pattern);

    // The first start in [from, start_limit) at which the whole pattern lies
    // in data[0, size) and matches it; std::string_view::npos when none.
    std::size_t Find(const char* data, std::size_t size, std::size_t from,
                     std::size_t start_limit) const;

    // How common a byte is in web page markup (higher is more common), for
    // choosing which bytes of a pattern to look for.
    static int ByteCommonness(unsigned char c);

private:
    std::string pattern_;
    std::size_t first_ = 0;   // index of the rarest byte
    std::size_t second_ = 0;  // index of the next rarest byte at another place
    bool avx2_ = false;
};

}  // namespace quillmere
