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

// Whether each output line starts with its input's name.
enum class FileNames { Auto, Always, Never };

struct ExtractOptions {
    // The prefix and marker as given on the command line (the locale's
    // encoding); the caller converts them to `encoding` before scanning.
    std::string prefix = "http://";
    std::string marker = "taobao.com";
    std::int32_t window = 50;
    Encoding encoding = Encoding::Utf8;         // of the page texts
    Encoding output_encoding = Encoding::Utf8;  // of the records printed or saved
    // The length filter, set when both --min and --max were given.
    std::optional<std::int64_t> min_length;
    std::optional<std::int64_t> max_length;
    std::optional<std::string> output;  // -o FILE
    FileNames file_names = FileNames::Auto;
    bool count = false;   // -c: the number of records per input instead of the records
    bool null = false;    // -0: NUL ends every output line instead of a line break
    bool unique = false;  // -u: each distinct record once, the first time it occurs
    bool quiet = false;   // -q: print nothing, stop at the first record
    bool json = false;    // --json: one JSON object a line
    int threads = 0;      // -j: scan threads; 0 means one per processor
    // Page files in order; "-" is standard input. Empty means standard input.
    std::vector<std::string> files;
    bool help = false;
    bool version = false;
};

// Parses the arguments after the program name with getopt_long. Short
// options take their value as the next argument or glued on ("-w50"); long
// ones as the next argument or after "=" ("--window=50"), and may be
// abbreviated while that is unambiguous. Options and files may be mixed;
// "--" ends the options; "-" is a file (standard input). "-h/--help" and
// "-V/--version" stop parsing where they stand. Returns false with a one-line
// `err` (without the program name) for a usage error.
bool ParseExtractOptions(const std::vector<std::string_view>& args, ExtractOptions* options,
                         std::string* err);

// Reads an encoding name: "utf-8"/"utf8", or "gbk", "cp936" and "gb2312" (the
// same rules), in any letter case. Returns false for an unknown name.
bool ParseEncodingOption(std::string_view name, Encoding* out);

// Reads a number argument with the numeric edit's whole-number rules (group
// separators, decimal point, exponent, leading "-" or parentheses, halves to
// even, clamped to 64 bits). Unlike the edit, a text that is not a number at
// all ("", "abc", "12x", "1.2.3") is refused instead of read as 0.
std::optional<std::int64_t> ReadNumberArgument(std::string_view text);
// The same, clamped to 32 bits (the window length).
std::optional<std::int32_t> ReadNumberArgument32(std::string_view text);

// The usage text printed by -h, ending with a line break.
std::string ExtractUsage(std::string_view program);
// The line printed by -V: the program's name and version, with a line break.
std::string ExtractVersion(std::string_view program);

}  // namespace quillmere
