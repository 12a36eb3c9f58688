// Command-line options of quillmere-extract: argv in, an options value or a
// usage error out. Pure: no I/O, no exit, no printing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_text.h"

namespace quillmere {

struct ExtractOptions {
    // The prefix and marker as given on the command line (the locale's
    // encoding); the caller converts them to `encoding` before scanning.
    std::string prefix = "http://";
    std::string marker = "taobao.com";
    std::int32_t window = 50;
    Encoding encoding = Encoding::Utf8;
    // The length filter, set when both --min and --max were given.
    std::optional<std::int64_t> min_length;
    std::optional<std::int64_t> max_length;
    std::optional<std::string> output;  // -o FILE
    // Page files in order; "-" is standard input. Empty means standard input.
    std::vector<std::string> files;
    bool help = false;
};

struct ExtractOptionsResult {
    bool ok = false;
    ExtractOptions options;
    std::string error;  // one line, without the program name, when !ok
};

// Parses the arguments after the program name. Short options take their value
// as the next argument or glued on ("-w50"); long ones as the next argument or
// after "=" ("--window=50"). "--" ends the options; "-" is a file. "-h" or
// "--help" anywhere before an error gives `help` and stops parsing.
ExtractOptionsResult ParseExtractOptions(const std::vector<std::string_view>& args);

// Reads a number argument with the numeric edit's whole-number rules (group
// separators, decimal point, exponent, leading "-" or parentheses, halves to
// even, clamped to 64 bits). Unlike the edit, a text that is not a number at
// all ("", "abc", "12x", "1.2.3") is refused instead of read as 0.
std::optional<std::int64_t> ReadNumberArgument(std::string_view text);
// The same, clamped to 32 bits (the window length).
std::optional<std::int32_t> ReadNumberArgument32(std::string_view text);

// The usage text printed by -h, ending with a line break.
std::string ExtractUsage(std::string_view program);

}  // namespace quillmere
