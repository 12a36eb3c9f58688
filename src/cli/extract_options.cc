#include "cli/extract_options.h"

#include <getopt.h>

#include <array>
#include <cstring>

#include "core/whole_number.h"
#include "quillmere_version.h"

namespace quillmere {
namespace {

// Values of the options that have no short form.
enum LongOnly : int {
    kEncoding = 256,
    kOutputEncoding,
    kMin,
    kMax,
    kNoFilename,
    kJson,
};

constexpr char kShortOptions[] = ":p:m:w:o:Hc0uqj:hV";

constexpr std::array<option, 19> kLongOptions = {{
    {"prefix", required_argument, nullptr, 'p'},
    {"marker", required_argument, nullptr, 'm'},
    {"window", required_argument, nullptr, 'w'},
    {"encoding", required_argument, nullptr, kEncoding},
    {"output-encoding", required_argument, nullptr, kOutputEncoding},
    {"min", required_argument, nullptr, kMin},
    {"max", required_argument, nullptr, kMax},
    {"output", required_argument, nullptr, 'o'},
    {"with-filename", no_argument, nullptr, 'H'},
    {"no-filename", no_argument, nullptr, kNoFilename},
    {"count", no_argument, nullptr, 'c'},
    {"null", no_argument, nullptr, '0'},
    {"unique", no_argument, nullptr, 'u'},
    {"quiet", no_argument, nullptr, 'q'},
    {"json", no_argument, nullptr, kJson},
    {"threads", required_argument, nullptr, 'j'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
}};

constexpr int kMaxThreads = 1024;

const option* FindOption(int val) {
    for (const option& o : kLongOptions) {
        if (o.name != nullptr && o.val == val) return &o;
    }
    return nullptr;
}

// "-w/--window" or "--min".
std::string OptionName(int val) {
    const option* o = FindOption(val);
    if (o == nullptr) return "-" + std::string(1, static_cast<char>(val));
    std::string name = "--" + std::string(o->name);
    return val < 256 ? "-" + std::string(1, static_cast<char>(val)) + "/" + name : name;
}

// How many long options start with `name`.
int LongMatches(std::string_view name) {
    int matches = 0;
    for (const option& o : kLongOptions) {
        if (o.name != nullptr && std::string_view(o.name).starts_with(name)) ++matches;
    }
    return matches;
}

// Applies one option with its value; false with `err` set for a bad value.
bool Apply(int val, std::string_view value, ExtractOptions* options, std::string* err) {
    switch (val) {
        case 'p':
            options->prefix = std::string(value);
            return true;
        case 'm':
            options->marker = std::string(value);
            return true;
        case 'w': {
            const auto n = ReadNumberArgument32(value);
            if (!n) {
                *err = "invalid window length '" + std::string(value) + "': not a number";
                return false;
            }
            // A record holds at least one byte: a shorter window is a mistake,
            // not a search that finds nothing.
            if (*n < 1) {
                *err = "invalid window length '" + std::string(value) + "': must be at least 1";
                return false;
            }
            options->window = *n;
            return true;
        }
        case kEncoding:
        case kOutputEncoding:
            if (!ParseEncodingOption(
                    value, val == kEncoding ? &options->encoding : &options->output_encoding)) {
                *err = "unknown encoding '" + std::string(value) + "' for " + OptionName(val) +
                       " (use utf-8 or gbk)";
                return false;
            }
            return true;
        case kMin:
        case kMax: {
            const auto n = ReadNumberArgument(value);
            if (!n) {
                *err = "invalid length bound for " + OptionName(val) + " '" + std::string(value) +
                       "': not a number";
                return false;
            }
            (val == kMin ? options->min_length : options->max_length) = *n;
            return true;
        }
        case 'o':
            if (value.empty()) {
                *err = "empty file name for -o/--output";
                return false;
            }
            options->output = std::string(value);
            return true;
        case 'H':
            options->file_names = FileNames::Always;
            return true;
        case kNoFilename:
            options->file_names = FileNames::Never;
            return true;
        case 'c':
            options->count = true;
            return true;
        case '0':
            options->null = true;
            return true;
        case 'u':
            options->unique = true;
            return true;
        case 'q':
            options->quiet = true;
            return true;
        case kJson:
            options->json = true;
            return true;
        case 'j': {
            const auto n = ReadNumberArgument(value);
            if (!n || *n < 0 || *n > kMaxThreads) {
                *err = "invalid thread count '" + std::string(value) + "' (0 to " +
                       std::to_string(kMaxThreads) + "; 0 is one per processor)";
                return false;
            }
            options->threads = static_cast<int>(*n);
            return true;
        }
        case 'h':
            options->help = true;
            return true;
        case 'V':
            options->version = true;
            return true;
        default:
            *err = "unknown option";
            return false;
    }
}

// Checks that the options given together make sense.
bool CheckCombination(const ExtractOptions& o, std::string* err) {
    if (o.min_length.has_value() != o.max_length.has_value()) {
        *err = o.min_length ? "--min needs --max as well" : "--max needs --min as well";
        return false;
    }
    if (o.quiet && o.output) {
        *err = "-q/--quiet writes nothing, so it cannot be used with -o/--output";
        return false;
    }
    if (o.json && o.count) {
        *err = "--json and -c/--count cannot be used together";
        return false;
    }
    if (o.output_encoding == Encoding::Gbk && o.encoding != Encoding::Gbk) {
        *err = "--output-encoding gbk needs --encoding gbk (records keep the bytes of the page)";
        return false;
    }
    return true;
}

}  // namespace

bool ParseEncodingOption(std::string_view name, Encoding* out) {
    if (name.size() == 6 && strncasecmp(name.data(), "gb2312", 6) == 0) {
        *out = Encoding::Gbk;
        return true;
    }
    return ParseEncodingName(name, *out);
}

std::optional<std::int64_t> ReadNumberArgument(std::string_view text) {
    return TryReadWholeNumber(text);
}

std::optional<std::int32_t> ReadNumberArgument32(std::string_view text) {
    return TryReadWholeNumber32(text);
}

bool ParseExtractOptions(const std::vector<std::string_view>& args, ExtractOptions* options,
                         std::string* err) {
    *options = ExtractOptions{};
    // getopt_long wants a writable, NUL-terminated argv; it reorders the
    // pointers so that the files end up last, in their order.
    std::vector<std::string> storage;
    storage.reserve(args.size() + 1);
    storage.emplace_back("quillmere-extract");
    for (std::string_view a : args) storage.emplace_back(a);
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(storage.size());

    optind = 0;  // a full restart of the C library's parser
    opterr = 0;  // errors are reported by the caller, with our wording
    for (;;) {
        const int c = getopt_long(argc, argv.data(), kShortOptions, kLongOptions.data(), nullptr);
        if (c == -1) break;
        // The argument getopt_long stopped at, for long-option errors.
        const std::string_view current =
            optind > 0 && optind <= argc ? std::string_view(argv[optind - 1]) : std::string_view();
        if (c == ':') {
            *err = "option " + OptionName(optopt) + " needs a value";
            return false;
        }
        if (c == '?') {
            if (optopt != 0 && current.starts_with("--")) {
                const std::string_view name = current.substr(0, current.find('='));
                *err = "option '" + std::string(name) + "' takes no value";
            } else if (optopt != 0) {
                *err = "unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'";
            } else {
                const std::string_view name = current.substr(0, current.find('='));
                *err =
                    (LongMatches(name.substr(2)) > 1 ? "ambiguous option '" : "unknown option '") +
                    std::string(name) + "'";
            }
            return false;
        }
        if (!Apply(c, optarg != nullptr ? std::string_view(optarg) : std::string_view(), options,
                   err)) {
            return false;
        }
        if (options->help || options->version) return true;
    }
    for (int i = optind; i < argc; ++i) options->files.emplace_back(argv[i]);
    return CheckCombination(*options, err);
}

std::string ExtractVersion(std::string_view program) {
    return std::string(program) + " " + QUILLMERE_VERSION + "\n";
}

std::string ExtractUsage(std::string_view program) {
    std::string usage = "Usage: " + std::string(program);
    usage += R"TEXT( [OPTION]... [FILE]...
Extract records from page texts: every place where PREFIX begins and MARKER
follows within the window length yields the text from PREFIX up to and
including MARKER. Each FILE is one page text of raw bytes, scanned by itself;
with no FILE, or when FILE is -, standard input is read. Records are written
one per line, in the order found.

Scan:
  -p, --prefix TEXT    what a record begins with (default "http://")
  -m, --marker TEXT    what a record contains and ends with, in any letter
                       case (default "taobao.com"); an empty PREFIX or
                       MARKER finds nothing, and a warning says so
  -w, --window N       window length in bytes, at least 1 (default 50)
      --encoding ENC   encoding of the page texts: utf-8 (default) or gbk
                       (cp936 and gb2312 name the same); PREFIX and MARKER
                       are converted to it from the locale's encoding (the
                       C locale's is read as UTF-8); bytes that are not valid
                       text in the locale's encoding are refused, whatever
                       ENC is (exit status 2)
  -j, --threads N      scan with N threads (default 0: one per processor)

Records:
      --min N --max N  keep only records whose length, with control bytes and
                       blanks trimmed from both ends, lies strictly between N
                       and the --max value (both must be given)
  -u, --unique         print each distinct record once, the first time it
                       occurs in any input
      --output-encoding ENC
                       encoding of the records printed or saved: utf-8
                       (default) or gbk; with --encoding gbk, records are
                       converted to UTF-8 unless this is gbk, which keeps the
                       page's bytes; a byte sequence that is not GBK becomes
                       U+FFFD and is counted in a warning

Output:
  -H, --with-filename  start every line with the input's name and a colon
                       (standard input is "(standard input)"); the default
                       when there is more than one input
      --no-filename    never start a line with the input's name
  -c, --count          print the number of records of each input instead
  -0, --null           end every line with a NUL byte instead of a line break
                       (a record may itself hold line breaks)
      --json           print one JSON object a line: {"file": NAME, "offset":
                       N, "record": TEXT}, N the byte offset of the record's
                       first byte in its input; a byte that is not part of
                       valid UTF-8 is written as \udcXX, XX its value (lone
                       surrogates U+DC80-U+DCFF, which valid UTF-8 never
                       holds), so the bytes can be recovered exactly
  -q, --quiet          print nothing; stop at the first record
  -o, --output FILE    save the lines to FILE instead of standard output,
                       each followed by CR LF (NUL with -0), replacing FILE as
                       a whole through a temporary file in its folder (which
                       must be writable); FILE is left untouched when no input
                       could be read; a FILE that is not a regular file (a
                       device, a pipe, /dev/stdout) is written into, not
                       replaced
  -h, --help           show this help and exit
  -V, --version        show the version and exit

Numbers may use group separators, a decimal point and an exponent; they are
rounded to whole numbers (halves to even).

Exit status: 0 when a record was found, 1 when none was, 2 on any error (an
input that could not be read, the output that could not be written, an
invalid option or value, an output file that is also an input); with -q, 0
whenever a record was found. As with grep, a closed standard output pipe ends
the program by SIGPIPE (status 141 in the shell).
)TEXT";
    return usage;
}

}  // namespace quillmere
