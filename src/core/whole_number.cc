#include "core/whole_number.h"

#include <algorithm>
#include <limits>
#include <string>

#include "core/length_filter.h"

namespace quillmere {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal number as its significant digits and a power of ten:
// value = digits x 10^exponent.
struct Decimal {
    std::string digits;  // no leading zeros; empty means zero
    std::int64_t exponent = 0;
};

// Parses digits[.digits][(e|E)[+|-]digits] with at least one mantissa digit.
bool ParseUnsignedDecimal(std::string_view s, char decimal_sep, Decimal& out) {
    std::size_t i = 0;
    std::string digits;
    std::int64_t exponent = 0;
    bool any_digit = false;
    while (i < s.size() && IsDigit(s[i])) {
        digits += s[i++];
        any_digit = true;
    }
    if (i < s.size() && s[i] == decimal_sep) {
        ++i;
        while (i < s.size() && IsDigit(s[i])) {
            digits += s[i++];
            --exponent;
            any_digit = true;
        }
    }
    if (!any_digit) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
        if (i == s.size() || !IsDigit(s[i])) return false;
        std::int64_t e = 0;
        while (i < s.size() && IsDigit(s[i])) {
            // Saturate: any exponent this large already decides the result.
            if (e < 1'000'000'000) e = e * 10 + (s[i] - '0');
            ++i;
        }
        exponent += negative ? -e : e;
    }
    if (i != s.size()) return false;
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) {
        digits.clear();
    } else {
        digits.erase(0, first);
        // Trailing zeros move into the exponent so that the digit string stays short.
        const std::size_t last = digits.find_last_not_of('0');
        exponent += static_cast<std::int64_t>(digits.size() - 1 - last);
        digits.erase(last + 1);
    }
    out.digits = std::move(digits);
    out.exponent = exponent;
    return true;
}

constexpr std::uint64_t kMagnitudeLimit = static_cast<std::uint64_t>(1) << 63;

// Rounds |value| to a whole number, halves to even; saturates at 2^63.
std::uint64_t RoundMagnitude(const Decimal& d) {
    if (d.digits.empty()) return 0;
    const auto count = static_cast<std::int64_t>(d.digits.size());
    const std::int64_t int_len = count + d.exponent;  // digits before the decimal point
    if (int_len > 19) return kMagnitudeLimit;
    std::uint64_t whole = 0;
    for (std::int64_t i = 0; i < int_len; ++i) {
        const int digit = i < count ? d.digits[static_cast<std::size_t>(i)] - '0' : 0;
        if (whole > (kMagnitudeLimit - static_cast<std::uint64_t>(digit)) / 10) {
            return kMagnitudeLimit;
        }
        whole = whole * 10 + static_cast<std::uint64_t>(digit);
    }
    // The fraction: digits from int_len on (with leading zeros when int_len < 0).
    if (int_len >= count) return whole;
    int first_fraction_digit = 0;
    bool rest_nonzero = false;
    if (int_len < 0) {
        first_fraction_digit = 0;  // 0.0...
        rest_nonzero = true;       // digits is non-empty and has no zeros at its end
    } else {
        first_fraction_digit = d.digits[static_cast<std::size_t>(int_len)] - '0';
        rest_nonzero = int_len + 1 < count;  // trailing zeros were stripped
    }
    const bool round_up = first_fraction_digit > 5 ||
                          (first_fraction_digit == 5 && (rest_nonzero || (whole & 1) != 0));
    if (round_up && whole < kMagnitudeLimit) ++whole;
    return whole;
}

}  // namespace

std::optional<std::int64_t> TryReadWholeNumber(std::string_view text, NumberFormat format) {
    std::string_view s = TrimControlAndBlank(text);
    bool negative = false;
    if (s.size() >= 2 && s.front() == '(' && s.back() == ')') {
        negative = true;
        s = TrimControlAndBlank(s.substr(1, s.size() - 2));
    }
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        if (s.front() == '-') negative = !negative;
        s.remove_prefix(1);
    }
    std::string cleaned;
    cleaned.reserve(s.size());
    for (char c : s) {
        if (c != format.group_separator) cleaned += c;
    }
    Decimal decimal;
    if (!ParseUnsignedDecimal(cleaned, format.decimal_separator, decimal)) return std::nullopt;
    const std::uint64_t magnitude = RoundMagnitude(decimal);
    if (negative) {
        return magnitude >= kMagnitudeLimit ? std::numeric_limits<std::int64_t>::min()
                                            : -static_cast<std::int64_t>(magnitude);
    }
    return magnitude >= kMagnitudeLimit ? std::numeric_limits<std::int64_t>::max()
                                        : static_cast<std::int64_t>(magnitude);
}

std::int64_t ReadWholeNumber(std::string_view text, NumberFormat format) {
    return TryReadWholeNumber(text, format).value_or(0);
}

std::optional<std::int32_t> TryReadWholeNumber32(std::string_view text, NumberFormat format) {
    const std::optional<std::int64_t> value = TryReadWholeNumber(text, format);
    if (!value) return std::nullopt;
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(*value, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max()));
}

std::int32_t ReadWholeNumber32(std::string_view text, NumberFormat format) {
    return TryReadWholeNumber32(text, format).value_or(0);
}

}  // namespace quillmere
