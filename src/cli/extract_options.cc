#include "cli/extract_options.h"

#include "core/whole_number.h"

namespace quillmere {
namespace {

enum class OptionId { Prefix, Marker, Window, Encoding, Min, Max, Output, Help };

struct OptionSpec {
    OptionId id;
    char short_name;  // 0 when there is none
    std::string_view long_name;
    bool takes_value;
};

constexpr OptionSpec kOptions[] = {
    {OptionId::Prefix, 'p', "prefix", true}, {OptionId::Marker, 'm', "marker", true},
    {OptionId::Window, 'w', "window", true}, {OptionId::Encoding, 0, "encoding", true},
    {OptionId::Min, 0, "min", true},         {OptionId::Max, 0, "max", true},
    {OptionId::Output, 'o', "output", true}, {OptionId::Help, 'h', "help", false},
};

const OptionSpec* FindShort(char c) {
    for (const auto& spec : kOptions) {
        if (spec.short_name != 0 && spec.short_name == c) return &spec;
    }
    return nullptr;
}

const OptionSpec* FindLong(std::string_view name) {
    for (const auto& spec : kOptions) {
        if (spec.long_name == name) return &spec;
    }
    return nullptr;
}

std::string OptionName(const OptionSpec& spec) {
    return spec.short_name != 0
               ? "-" + std::string(1, spec.short_name) + "/--" + std::string(spec.long_name)
               : "--" + std::string(spec.long_name);
}

// Applies one option with its value; returns an error text, empty on success.
std::string Apply(const OptionSpec& spec, std::string_view value, ExtractOptions& options) {
    switch (spec.id) {
        case OptionId::Prefix:
            options.prefix = std::string(value);
            return {};
        case OptionId::Marker:
            options.marker = std::string(value);
            return {};
        case OptionId::Window: {
            const auto n = ReadNumberArgument32(value);
            if (!n) return "invalid window length '" + std::string(value) + "': not a number";
            options.window = *n;
            return {};
        }
        case OptionId::Encoding:
            if (!ParseEncodingName(value, options.encoding)) {
                return "unknown encoding '" + std::string(value) + "' (use utf-8 or gbk)";
            }
            return {};
        case OptionId::Min:
        case OptionId::Max: {
            const auto n = ReadNumberArgument(value);
            if (!n) {
                return "invalid length bound for " + OptionName(spec) + " '" + std::string(value) +
                       "': not a number";
            }
            (spec.id == OptionId::Min ? options.min_length : options.max_length) = *n;
            return {};
        }
        case OptionId::Output:
            if (value.empty()) return "empty file name for -o/--output";
            options.output = std::string(value);
            return {};
        case OptionId::Help:
            options.help = true;
            return {};
    }
    return {};
}

ExtractOptionsResult Fail(std::string error) {
    ExtractOptionsResult result;
    result.error = std::move(error);
    return result;
}

}  // namespace

std::optional<std::int64_t> ReadNumberArgument(std::string_view text) {
    return TryReadWholeNumber(text);
}

std::optional<std::int32_t> ReadNumberArgument32(std::string_view text) {
    return TryReadWholeNumber32(text);
}

ExtractOptionsResult ParseExtractOptions(const std::vector<std::string_view>& args) {
    ExtractOptions options;
    bool only_files = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (only_files || arg == "-" || arg.empty() || arg.front() != '-') {
            options.files.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            only_files = true;
            continue;
        }
        const OptionSpec* spec = nullptr;
        std::optional<std::string_view> value;
        if (arg.starts_with("--")) {
            std::string_view name = arg.substr(2);
            const std::size_t eq = name.find('=');
            if (eq != std::string_view::npos) {
                value = name.substr(eq + 1);
                name = name.substr(0, eq);
            }
            spec = FindLong(name);
            if (spec == nullptr) return Fail("unknown option '--" + std::string(name) + "'");
            if (!spec->takes_value && value) {
                return Fail("option '--" + std::string(name) + "' takes no value");
            }
        } else {
            spec = FindShort(arg[1]);
            if (spec == nullptr) return Fail("unknown option '-" + std::string(1, arg[1]) + "'");
            if (arg.size() > 2) {
                if (!spec->takes_value) return Fail("unknown option '" + std::string(arg) + "'");
                value = arg.substr(2);
            }
        }
        if (spec->takes_value && !value) {
            if (i + 1 >= args.size()) return Fail("option " + OptionName(*spec) + " needs a value");
            value = args[++i];
        }
        std::string error = Apply(*spec, value.value_or(std::string_view{}), options);
        if (!error.empty()) return Fail(std::move(error));
        if (options.help) break;
    }
    if (!options.help && options.min_length.has_value() != options.max_length.has_value()) {
        return Fail(options.min_length ? "--min needs --max as well" : "--max needs --min as well");
    }
    ExtractOptionsResult result;
    result.ok = true;
    result.options = std::move(options);
    return result;
}

std::string ExtractUsage(std::string_view program) {
    std::string usage = "Usage: " + std::string(program);
    usage += R"( [OPTION]... [FILE]...
Extract records from page texts: every place where PREFIX begins and MARKER
follows within the window length yields the text from PREFIX up to and
including MARKER. Each FILE is one page text of raw bytes; with no FILE, or
when FILE is -, standard input is read. Records are written one per line.

  -p, --prefix TEXT    what a record begins with (default "http://")
  -m, --marker TEXT    what a record contains and ends with, in any letter
                       case (default "taobao.com")
  -w, --window N       window length in bytes (default 50; 0 or less finds
                       nothing)
      --encoding ENC   encoding of the page texts: utf-8 (default) or gbk;
                       PREFIX and MARKER are converted to it from the
                       locale's encoding
      --min N --max N  keep only records whose length, with control bytes and
                       blanks trimmed from both ends, lies strictly between N
                       and the --max value (both must be given)
  -o, --output FILE    save the records to FILE, each followed by CR LF,
                       replacing it as a whole, instead of writing them to
                       standard output
  -h, --help           show this help and exit

Numbers may use group separators, a decimal point and an exponent; they are
rounded to whole numbers (halves to even).

Exit status: 0 on success, 1 when a file could not be read or the output
could not be written, 2 for an invalid option or value.
)";
    return usage;
}

}  // namespace quillmere
