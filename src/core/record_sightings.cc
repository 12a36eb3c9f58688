#include "core/record_sightings.h"

namespace quillmere {
namespace {

std::uint64_t Rotate(std::uint64_t x, int bits) {
    return (x << bits) | (x >> (64 - bits));
}

std::uint64_t Mix(std::uint64_t k) {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ULL;
    k ^= k >> 33;
    return k;
}

// Eight bytes as a little-endian number, whatever the machine's order.
std::uint64_t LittleEndian(const unsigned char* p, std::size_t n) {
    std::uint64_t value = 0;
    for (std::size_t i = n; i > 0; --i) value = value << 8 | p[i - 1];
    return value;
}

}  // namespace

RecordKey RecordKeyOf(std::string_view text) {
    constexpr std::uint64_t c1 = 0x87c37b91114253d5ULL;
    constexpr std::uint64_t c2 = 0x4cf5ad432745937fULL;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::uint64_t h1 = 0;
    std::uint64_t h2 = 0;
    const std::size_t blocks = size / 16;
    for (std::size_t i = 0; i < blocks; ++i) {
        std::uint64_t k1 = LittleEndian(bytes + i * 16, 8);
        std::uint64_t k2 = LittleEndian(bytes + i * 16 + 8, 8);
        k1 *= c1;
        k1 = Rotate(k1, 31);
        k1 *= c2;
        h1 ^= k1;
        h1 = Rotate(h1, 27);
        h1 += h2;
        h1 = h1 * 5 + 0x52dce729;
        k2 *= c2;
        k2 = Rotate(k2, 33);
        k2 *= c1;
        h2 ^= k2;
        h2 = Rotate(h2, 31);
        h2 += h1;
        h2 = h2 * 5 + 0x38495ab5;
    }
    const unsigned char* tail = bytes + blocks * 16;
    const std::size_t rest = size % 16;
    if (rest > 8) {
        std::uint64_t k2 = LittleEndian(tail + 8, rest - 8);
        k2 *= c2;
        k2 = Rotate(k2, 33);
        k2 *= c1;
        h2 ^= k2;
    }
    if (rest > 0) {
        std::uint64_t k1 = LittleEndian(tail, rest < 8 ? rest : 8);
        k1 *= c1;
        k1 = Rotate(k1, 31);
        k1 *= c2;
        h1 ^= k1;
    }
    h1 ^= size;
    h2 ^= size;
    h1 += h2;
    h2 += h1;
    h1 = Mix(h1);
    h2 = Mix(h2);
    h1 += h2;
    h2 += h1;
    return RecordKey{h1, h2};
}

SightingDecision DecideSightings(const std::vector<std::string>& texts,
                                 const std::vector<bool>* library_known, bool new_only,
                                 SeenRecords& session) {
    SightingDecision decision;
    decision.is_new.resize(texts.size());
    decision.append.resize(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const bool held =
            library_known != nullptr && i < library_known->size() && (*library_known)[i];
        // Add() is false for a record this session saw on an earlier page or
        // earlier on this one.
        const bool first_sighting = session.Add(texts[i]);
        const bool is_new = first_sighting && !held;
        decision.is_new[i] = is_new;
        decision.append[i] = is_new || !new_only;
        decision.new_count += is_new ? 1 : 0;
        decision.append_count += decision.append[i] ? 1 : 0;
    }
    return decision;
}

}  // namespace quillmere
