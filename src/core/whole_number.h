// Whole-number reading of a numeric edit's text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quillmere {

struct NumberFormat {
    char decimal_separator = '.';
    char group_separator = ',';
};

// Reads the text as a number (digits, the decimal separator and an exponent;
// group separators, and blanks and control bytes around it, ignored; a leading "-" or enclosing
// parentheses make it negative; a leading "+" is allowed), rounds it to the
// nearest whole number with halves going to the even neighbour, and clamps it
// to the signed 64-bit range. Empty or unreadable text reads as 0.
std::int64_t ReadWholeNumber(std::string_view text, NumberFormat format = {});

// The same reading, but nullopt where the text holds no readable number
// (where ReadWholeNumber falls back to 0).
std::optional<std::int64_t> TryReadWholeNumber(std::string_view text, NumberFormat format = {});

// The same reading clamped to the signed 32-bit range (the window length).
std::int32_t ReadWholeNumber32(std::string_view text, NumberFormat format = {});
std::optional<std::int32_t> TryReadWholeNumber32(std::string_view text, NumberFormat format = {});

}  // namespace quillmere
