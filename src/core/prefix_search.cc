#include "core/prefix_search.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/byte_text.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUILLMERE_X86 1
#endif

namespace quillmere {
namespace {

constexpr auto npos = std::string_view::npos;

#ifdef QUILLMERE_X86
__attribute__((target("avx2"))) std::size_t NextAvx2(const char* data, std::size_t from,
                                                     std::size_t end, std::size_t a, std::size_t b,
                                                     const char* value, const char* fold,
                                                     std::size_t* stop) {
    const __m256i va = _mm256_set1_epi8(value[0]), vb = _mm256_set1_epi8(value[1]);
    const __m256i fa = _mm256_set1_epi8(fold[0]), fb = _mm256_set1_epi8(fold[1]);
    std::size_t p = from;
    for (; p + 32 <= end; p += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + p + a));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + p + b));
        const auto mask = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(x, fa), va),
                                                  _mm256_cmpeq_epi8(_mm256_or_si256(y, fb), vb))));
        if (mask != 0) return p + static_cast<std::size_t>(__builtin_ctz(mask));
    }
    *stop = p;
    return npos;
}

std::size_t NextSse2(const char* data, std::size_t from, std::size_t end, std::size_t a,
                     std::size_t b, const char* value, const char* fold, std::size_t* stop) {
    const __m128i va = _mm_set1_epi8(value[0]), vb = _mm_set1_epi8(value[1]);
    const __m128i fa = _mm_set1_epi8(fold[0]), fb = _mm_set1_epi8(fold[1]);
    std::size_t p = from;
    for (; p + 16 <= end; p += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p + a));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p + b));
        const auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_and_si128(
            _mm_cmpeq_epi8(_mm_or_si128(x, fa), va), _mm_cmpeq_epi8(_mm_or_si128(y, fb), vb))));
        if (mask != 0) return p + static_cast<std::size_t>(__builtin_ctz(mask));
    }
    *stop = p;
    return npos;
}
#endif

}  // namespace

int PairFilter::ByteCommonness(unsigned char c) {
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

PairFilter::PairFilter(std::string_view pattern, bool fold_letters) {
    if (pattern.empty()) return;
    const auto folded = [&](std::size_t i) {
        const char c = pattern[i];
        return fold_letters && IsAsciiLetter(c) ? static_cast<char>(c | 0x20) : c;
    };
    // A folded letter is as common as both its cases.
    const auto commonness = [&](std::size_t i) {
        return ByteCommonness(static_cast<unsigned char>(folded(i)));
    };
    for (std::size_t i = 1; i < pattern.size(); ++i) {
        if (commonness(i) < commonness(first_)) first_ = i;
    }
    second_ = first_;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // A second byte equal to the first tells the filter nothing new.
        if (i == first_ || folded(i) == folded(first_)) continue;
        if (second_ == first_ || commonness(i) < commonness(second_)) second_ = i;
    }
    const std::size_t at[2] = {first_, second_};
    for (int j = 0; j < 2; ++j) {
        value_[j] = folded(at[j]);
        fold_[j] = fold_letters && IsAsciiLetter(pattern[at[j]]) ? 0x20 : 0;
    }
#ifdef QUILLMERE_X86
    avx2_ = __builtin_cpu_supports("avx2");
#endif
}

std::size_t PairFilter::Next(const char* data, std::size_t from, std::size_t end) const {
    std::size_t p = from;
#ifdef QUILLMERE_X86
    std::size_t stop = p;
    const std::size_t hit = avx2_ ? NextAvx2(data, p, end, first_, second_, value_, fold_, &stop)
                                  : NextSse2(data, p, end, first_, second_, value_, fold_, &stop);
    if (hit != npos) return hit;
    p = stop;
#endif
    for (; p < end; ++p) {
        if (static_cast<char>(data[p + first_] | fold_[0]) == value_[0] &&
            static_cast<char>(data[p + second_] | fold_[1]) == value_[1]) {
            return p;
        }
    }
    return npos;
}

std::size_t PrefixSearch::Find(const char* data, std::size_t size, std::size_t from,
                               std::size_t start_limit) const {
    const std::size_t m = pattern_.size();
    if (m == 0 || m > size) return npos;
    const std::size_t end = std::min(start_limit, size - m + 1);
    if (m == 1) {
        if (from >= end) return npos;
        const void* hit = std::memchr(data + from, pattern_[0], end - from);
        return hit == nullptr ? npos
                              : static_cast<std::size_t>(static_cast<const char*>(hit) - data);
    }
    for (std::size_t p = from; p < end; ++p) {
        p = filter_.Next(data, p, end);
        if (p == npos) return npos;
        if (std::memcmp(data + p, pattern_.data(), m) == 0) return p;
    }
    return npos;
}

}  // namespace quillmere
