/*
 * Finds an exact byte pattern in two stages: it filters candidate places on two of the pattern's
 * bytes, then confirms each candidate with a full compare. PairFilter picks the two bytes that
 * ByteCommonness scores rarest. NextBlock tests 32 places at a time with AVX2, SSE2 or a byte
 * loop, and returns a block with its bit mask. Find walks the candidates that its cursor takes
 * from those masks.
 */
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
// The masks of the blocks [p, p + 32) from `from` on, while p + 32 <= full_end
// and p < end; returns the first block with a bit set, or the block where it
// stopped in `*stop`.
__attribute__((target("avx2"))) std::size_t BlockAvx2(const char* data, std::size_t from,
                                                      std::size_t end, std::size_t full_end,
                                                      std::size_t a, std::size_t b,
                                                      const char* value, const char* fold,
                                                      std::uint32_t* mask, std::size_t* stop) {
    const __m256i va = _mm256_set1_epi8(value[0]), vb = _mm256_set1_epi8(value[1]);
    const __m256i fa = _mm256_set1_epi8(fold[0]), fb = _mm256_set1_epi8(fold[1]);
    std::size_t p = from;
    for (; p < end && p + 32 <= full_end; p += 32) {
        // Lane i holds data[p + i + a], the byte at pattern offset a for place p + i, so one
        // compare tests all 32 places of the block.
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + p + a));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + p + b));
        *mask = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(x, fa), va),
                                                  _mm256_cmpeq_epi8(_mm256_or_si256(y, fb), vb))));
        // movemask gathers each lane's top bit, which is set only where both bytes matched, so bit
        // i stands for place p + i.
        if (*mask != 0) return p;
    }
    *stop = p;
    return npos;
}

std::size_t BlockSse2(const char* data, std::size_t from, std::size_t end, std::size_t full_end,
                      std::size_t a, std::size_t b, const char* value, const char* fold,
                      std::uint32_t* mask, std::size_t* stop) {
    const __m128i va = _mm_set1_epi8(value[0]), vb = _mm_set1_epi8(value[1]);
    const __m128i fa = _mm_set1_epi8(fold[0]), fb = _mm_set1_epi8(fold[1]);
    std::size_t p = from;
    // Blocks that would read past full_end are left to the caller's byte loop.
    for (; p < end && p + 32 <= full_end; p += 32) {
        std::uint32_t m = 0;
        for (std::size_t half = 0; half < 32; half += 16) {
            const __m128i x =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p + half + a));
            const __m128i y =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p + half + b));
            // The upper half is shifted by 16, which gives the same 32-bit mask layout as the AVX2
            // path.
            m |= static_cast<std::uint32_t>(
                     _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(x, fa), va),
                                                     _mm_cmpeq_epi8(_mm_or_si128(y, fb), vb))))
                 << half;
        }
        *mask = m;
        if (m != 0) return p;
    }
    *stop = p;
    return npos;
}
#endif

}  // namespace

int PairFilter::ByteCommonness(unsigned char c) {
    if (c == ' ' || c == '<' || c == '>' || c == '"' || c == '=' || c == '/') return 250;
    // The c != 0 test is needed because strchr also finds the string's terminating null.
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

// Example: for "<div" the scores are 250, 220, 220, 180, so first_ is 3; 'd' and 'i' tie for
// second, and the strict < keeps the earlier one, so second_ is 1.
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
    // When every byte folds to the same value as the first, second_ stays equal to first_ and one
    // byte is tested twice.
    second_ = first_;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // A second byte equal to the first tells the filter nothing new.
        if (i == first_ || folded(i) == folded(first_)) continue;
        if (second_ == first_ || commonness(i) < commonness(second_)) second_ = i;
    }
    const std::size_t at[2] = {first_, second_};
    for (int j = 0; j < 2; ++j) {
        value_[j] = folded(at[j]);
        // This is 0x20 only where the pattern byte is a letter; OR-ing the data byte with it maps
        // both cases to the lower-case value_, while 0 keeps the compare exact.
        fold_[j] = fold_letters && IsAsciiLetter(pattern[at[j]]) ? 0x20 : 0;
    }
#ifdef QUILLMERE_X86
    avx2_ = __builtin_cpu_supports("avx2");
#endif
}

std::size_t PairFilter::NextBlock(const char* data, std::size_t from, std::size_t end,
                                  std::size_t valid_end, std::uint32_t* mask) const {
    std::size_t p = from;
#ifdef QUILLMERE_X86
    std::size_t stop = p;
    const std::size_t hit =
        avx2_ ? BlockAvx2(data, p, end, valid_end, first_, second_, value_, fold_, mask, &stop)
              : BlockSse2(data, p, end, valid_end, first_, second_, value_, fold_, mask, &stop);
    if (hit != npos) return hit;
    // With no hit, the byte loop resumes where the vector scan stopped, on the same 32-step grid
    // from `from`.
    p = stop;
#endif
    // Blocks that reach past valid_end (or everything without vector
    // instructions), a place at a time.
    for (; p < end; p += 32) {
        std::uint32_t m = 0;
        // Places at or past valid_end get no bit even inside the block, so their bytes are never
        // read.
        const std::size_t stop_at = std::min(p + 32, valid_end);
        for (std::size_t q = p; q < stop_at; ++q) {
            if (static_cast<char>(data[q + first_] | fold_[0]) == value_[0] &&
                static_cast<char>(data[q + second_] | fold_[1]) == value_[1]) {
                m |= std::uint32_t{1} << (q - p);
            }
        }
        if (m != 0) {
            *mask = m;
            return p;
        }
    }
    return npos;
}

std::size_t PrefixSearch::Find(std::size_t from, std::size_t start_limit) {
    const std::size_t m = pattern_.size();
    if (m == 0 || m > size_) return npos;
    // There are size_ - m + 1 starts that leave room for the whole pattern; the check above keeps
    // this from wrapping.
    const std::size_t end = std::min(start_limit, size_ - m + 1);
    // After a failed compare, ++p moves past the candidate, and the cursor answers from the mask
    // it holds while p stays in that block.
    for (std::size_t p = from; p < end; ++p) {
        p = cursor_.Next(p, end);
        if (p == npos) return npos;
        if (std::memcmp(data_ + p, pattern_.data(), m) == 0) return p;
    }
    return npos;
}

}  // namespace quillmere
