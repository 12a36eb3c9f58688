#include "core/prefix_search.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUILLMERE_X86 1
#endif

namespace quillmere {
namespace {

constexpr auto npos = std::string_view::npos;

#ifdef QUILLMERE_X86
// Positions p in [from, end) where data[p + a] == ca and data[p + b] == cb,
// tested 32 at a time; each is checked against the whole pattern. Returns
// the first match, or the position where the vector loop stopped in `*stop`.
__attribute__((target("avx2"))) std::size_t FindAvx2(const char* data, std::size_t from,
                                                     std::size_t end, const std::string& pattern,
                                                     std::size_t a, std::size_t b,
                                                     std::size_t* stop) {
    const __m256i va = _mm256_set1_epi8(pattern[a]);
    const __m256i vb = _mm256_set1_epi8(pattern[b]);
    std::size_t p = from;
    for (; p + 32 <= end; p += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + p + a));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + p + b));
        auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_cmpeq_epi8(x, va), _mm256_cmpeq_epi8(y, vb))));
        while (mask != 0) {
            const std::size_t at = p + static_cast<std::size_t>(__builtin_ctz(mask));
            if (std::memcmp(data + at, pattern.data(), pattern.size()) == 0) return at;
            mask &= mask - 1;
        }
    }
    *stop = p;
    return npos;
}

std::size_t FindSse2(const char* data, std::size_t from, std::size_t end,
                     const std::string& pattern, std::size_t a, std::size_t b, std::size_t* stop) {
    const __m128i va = _mm_set1_epi8(pattern[a]);
    const __m128i vb = _mm_set1_epi8(pattern[b]);
    std::size_t p = from;
    for (; p + 16 <= end; p += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p + a));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p + b));
        auto mask = static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(y, vb))));
        while (mask != 0) {
            const std::size_t at = p + static_cast<std::size_t>(__builtin_ctz(mask));
            if (std::memcmp(data + at, pattern.data(), pattern.size()) == 0) return at;
            mask &= mask - 1;
        }
    }
    *stop = p;
    return npos;
}
#endif

}  // namespace

int PrefixSearch::ByteCommonness(unsigned char c) {
    if (c == ' ' || c == '<' || c == '>' || c == '"' || c == '=' || c == '/') return 250;
    if (c != 0 && std::strchr("etaoinsrlcdh", c) != nullptr) return 220;
    if (c >= 'a' && c <= 'z') return 180;
    if (c == '.' || c == '-' || c == '_' || c == '\n' || c == '\t' || c == '\r') return 170;
    if (c >= 0x80) return 160;
    if (c >= '0' && c <= '9') return 140;
    if (c >= 'A' && c <= 'Z') return 100;
    if (c == ':' || c == ';' || c == '&' || c == '#' || c == '?' || c == '%') return 90;
    if (c < 0x20) return 10;
    return 60;
}

PrefixSearch::PrefixSearch(std::string_view pattern) : pattern_(pattern) {
    const auto rarer = [&](std::size_t i, std::size_t j) {
        return ByteCommonness(static_cast<unsigned char>(pattern_[i])) <
               ByteCommonness(static_cast<unsigned char>(pattern_[j]));
    };
    for (std::size_t i = 1; i < pattern_.size(); ++i) {
        if (rarer(i, first_)) first_ = i;
    }
    second_ = first_ == 0 ? 1 : 0;
    for (std::size_t i = 0; i < pattern_.size(); ++i) {
        // A second byte equal to the first tells the filter nothing new.
        if (i == first_ || pattern_[i] == pattern_[first_]) continue;
        if (pattern_[second_] == pattern_[first_] || rarer(i, second_)) second_ = i;
    }
#ifdef QUILLMERE_X86
    avx2_ = __builtin_cpu_supports("avx2");
#endif
}

std::size_t PrefixSearch::Find(const char* data, std::size_t size, std::size_t from,
                               std::size_t start_limit) const {
    const std::size_t m = pattern_.size();
    if (m == 0 || m > size) return npos;
    const std::size_t end = std::min(start_limit, size - m + 1);
    if (from >= end) return npos;
    if (m == 1) {
        const void* hit = std::memchr(data + from, pattern_[0], end - from);
        return hit == nullptr ? npos
                              : static_cast<std::size_t>(static_cast<const char*>(hit) - data);
    }
    std::size_t p = from;
#ifdef QUILLMERE_X86
    std::size_t stop = p;
    const std::size_t hit = avx2_ ? FindAvx2(data, p, end, pattern_, first_, second_, &stop)
                                  : FindSse2(data, p, end, pattern_, first_, second_, &stop);
    if (hit != npos) return hit;
    p = stop;
#endif
    // The rest (or everything without vector instructions): memchr for the
    // rarest byte, then the whole pattern.
    const char anchor = pattern_[first_];
    while (p < end) {
        const void* found = std::memchr(data + p + first_, anchor, end - p);
        if (found == nullptr) return npos;
        const std::size_t at =
            static_cast<std::size_t>(static_cast<const char*>(found) - data) - first_;
        if (std::memcmp(data + at, pattern_.data(), m) == 0) return at;
        p = at + 1;
    }
    return npos;
}

}  // namespace quillmere
