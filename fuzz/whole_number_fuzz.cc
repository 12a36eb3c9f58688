// Fuzz target for the whole-number reading. Any text must read without a crash
// or undefined behaviour; besides that:
// - the 32-bit reading is the 64-bit reading clamped;
// - a plain decimal integer reads as strtoll reads it (which clamps the same way);
// - "(x)" reads as the negation of x;
// - a decimal number (sign, digits, point, exponent, group separators) reads as
//   a plain reference computes it: move the point by the exponent, round the
//   digits behind it half to even, clamp to 64 bits.
//
// Input layout: byte 0 flags (bit 0: a custom format whose separators are
// bytes 1 and 2); the rest is the text.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "core/whole_number.h"
#include "fuzz_report.h"

namespace {

using quillmere::NumberFormat;
using quillmere::ReadWholeNumber;
using quillmere::ReadWholeNumber32;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

[[noreturn]] void Fail(std::string_view text, const std::string& what) {
    std::fprintf(stderr, "whole_number_fuzz: %s\n  text=%s\n", what.c_str(), Quoted(text).c_str());
    std::abort();
}

// Blanks and control bytes, which surround a number without changing it.
bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

struct Reference {
    enum Kind { kNotANumber, kTooLarge, kValue } kind = kNotANumber;
    std::int64_t value = 0;
};

// Reads the text with the default format when it is a plain decimal number
// (no parentheses). Exponents of more than four digits are left to the other
// checks (kTooLarge).
Reference ReferenceReading(std::string_view text) {
    std::string_view s = Trim(text);
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    std::string t;
    for (char c : s) {
        if (c != ',') t += c;
    }
    // int_part [. frac_part] [e|E [sign] exp_digits]
    std::size_t i = 0;
    std::string int_part, frac_part;
    while (i < t.size() && IsDigit(t[i])) int_part += t[i++];
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && IsDigit(t[i])) frac_part += t[i++];
    }
    if (int_part.empty() && frac_part.empty()) return {};
    long exponent = 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool exp_negative = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) exp_negative = t[i++] == '-';
        if (i == t.size()) return {};
        std::string exp_digits;
        while (i < t.size() && IsDigit(t[i])) exp_digits += t[i++];
        if (exp_digits.empty()) return {};
        const std::size_t nz = exp_digits.find_first_not_of('0');
        if (nz != std::string::npos && exp_digits.size() - nz > 4) return {Reference::kTooLarge};
        exponent = std::strtol(exp_digits.c_str(), nullptr, 10);
        if (exp_negative) exponent = -exponent;
    }
    if (i != t.size()) return {};

    // Move the decimal point by the exponent.
    std::string all = int_part + frac_part;
    long point = static_cast<long>(int_part.size()) + exponent;
    if (point < 0) {
        all.insert(0, static_cast<std::size_t>(-point), '0');
        point = 0;
    }
    if (point > static_cast<long>(all.size())) all.append(point - all.size(), '0');
    const std::string whole_digits = all.substr(0, static_cast<std::size_t>(point));
    const std::string fraction = all.substr(static_cast<std::size_t>(point));

    // The whole part, saturating just above 2^63.
    const unsigned __int128 cap = (static_cast<unsigned __int128>(1) << 63) + 1;
    unsigned __int128 magnitude = 0;
    for (char d : whole_digits) {
        magnitude = magnitude * 10 + static_cast<unsigned>(d - '0');
        if (magnitude > cap) magnitude = cap;
    }
    // Half to even.
    if (!fraction.empty()) {
        const int first = fraction[0] - '0';
        const bool rest_nonzero = fraction.find_first_not_of('0', 1) != std::string::npos;
        const bool odd = (magnitude & 1) != 0;
        if (first > 5 || (first == 5 && (rest_nonzero || odd))) magnitude += 1;
        if (magnitude > cap) magnitude = cap;
    }
    if (negative) {
        if (magnitude >= (static_cast<unsigned __int128>(1) << 63))
            return {Reference::kValue, kMin};
        return {Reference::kValue, -static_cast<std::int64_t>(magnitude)};
    }
    if (magnitude > static_cast<unsigned __int128>(kMax)) return {Reference::kValue, kMax};
    return {Reference::kValue, static_cast<std::int64_t>(magnitude)};
}

bool IsPlainInteger(std::string_view s) {
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
    if (s.empty()) return false;
    for (char c : s) {
        if (!IsDigit(c)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t flags = data[0];
    ++data;
    --size;
    NumberFormat format;
    const bool custom = (flags & 1) != 0 && size >= 2;
    if (custom) {
        format.decimal_separator = static_cast<char>(data[0]);
        format.group_separator = static_cast<char>(data[1]);
        data += 2;
        size -= 2;
    }
    // An exactly sized heap copy, so that a read past the end is caught.
    auto buffer = std::make_unique<char[]>(size);
    if (size > 0) std::memcpy(buffer.get(), data, size);
    const std::string_view text(buffer.get(), size);
    const std::string owned(text);

    const std::int64_t value = ReadWholeNumber(text, format);
    const std::int32_t value32 = ReadWholeNumber32(text, format);
    const std::int64_t clamped = value > std::numeric_limits<std::int32_t>::max()
                                     ? std::numeric_limits<std::int32_t>::max()
                                 : value < std::numeric_limits<std::int32_t>::min()
                                     ? std::numeric_limits<std::int32_t>::min()
                                     : value;
    if (value32 != clamped) {
        Fail(text, "32-bit reading " + std::to_string(value32) + " is not the 64-bit reading " +
                       std::to_string(value) + " clamped");
    }
    if (custom) return 0;

    if (IsPlainInteger(text) && owned.find('\0') == std::string::npos) {
        errno = 0;
        const long long expected = std::strtoll(owned.c_str(), nullptr, 10);
        if (value != expected) {
            Fail(text, "reads as " + std::to_string(value) + ", strtoll reads " +
                           std::to_string(expected));
        }
    }

    // "(x)" is the negation of x, for x that does not open with a parenthesis itself.
    const std::string_view trimmed = Trim(text);
    if (trimmed.empty() || trimmed.front() != '(') {
        const std::int64_t negated = ReadWholeNumber("(" + owned + ")");
        bool ok = false;
        if (value == kMax) {
            ok = negated == -kMax || negated == kMin;  // 2^63 - 1 or more
        } else if (value == kMin) {
            ok = negated == kMax;
        } else {
            ok = negated == -value;
        }
        if (!ok) {
            Fail(text, "(x) reads as " + std::to_string(negated) + ", x reads as " +
                           std::to_string(value));
        }
    }

    const Reference expected = ReferenceReading(text);
    if (expected.kind == Reference::kValue && value != expected.value) {
        Fail(text, "reads as " + std::to_string(value) + ", the plain reference gives " +
                       std::to_string(expected.value));
    }
    if (expected.kind == Reference::kNotANumber && value != 0 &&
        (trimmed.empty() || trimmed.front() != '(')) {
        // Not a number (and no parentheses): the reading falls back to 0.
        Fail(text, "a text that is no number reads as " + std::to_string(value));
    }
    return 0;
}
