// Fuzz target for quillmere-extract's option parsing. The input split at NUL
// bytes is the argument list. Any list must parse without a crash; a failed
// parse has an error text; a successful one, written back out as arguments,
// parses to the same options. Number arguments are also checked against the
// whole-number reading they follow.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/extract_options.h"
#include "core/whole_number.h"
#include "fuzz_report.h"

namespace {

using quillmere::ExtractOptions;

[[noreturn]] void Fail(const std::vector<std::string_view>& args, const std::string& what) {
    std::string list;
    for (std::string_view a : args) list += (list.empty() ? "" : ", ") + Quoted(a);
    std::fprintf(stderr, "extract_options_fuzz: %s\n  args={%s}\n", what.c_str(), list.c_str());
    std::abort();
}

// The arguments that give `o` again.
std::vector<std::string> Render(const ExtractOptions& o) {
    std::vector<std::string> args = {"-p",     o.prefix, "--marker",
                                     o.marker, "-w",     std::to_string(o.window)};
    args.push_back(o.encoding == quillmere::Encoding::Gbk ? "--encoding=gbk" : "--encoding=UTF-8");
    args.push_back(o.output_encoding == quillmere::Encoding::Gbk ? "--output-encoding=cp936"
                                                                 : "--output-encoding=utf8");
    if (o.file_names == quillmere::FileNames::Always) args.push_back("-H");
    if (o.file_names == quillmere::FileNames::Never) args.push_back("--no-filename");
    if (o.count) args.push_back("--count");
    if (o.null) args.push_back("-0");
    if (o.unique) args.push_back("-u");
    if (o.quiet) args.push_back("--quiet");
    if (o.json) args.push_back("--json");
    args.push_back("-j" + std::to_string(o.threads));
    if (o.min_length) args.push_back("--min=" + std::to_string(*o.min_length));
    if (o.max_length) {
        args.push_back("--max");
        args.push_back(std::to_string(*o.max_length));
    }
    if (o.output) args.push_back("-o" + *o.output);
    if (o.help) args.push_back("--help");
    if (o.version) args.push_back("-V");
    args.push_back("--");
    args.insert(args.end(), o.files.begin(), o.files.end());
    return args;
}

bool Same(const ExtractOptions& a, const ExtractOptions& b) {
    return a.prefix == b.prefix && a.marker == b.marker && a.window == b.window &&
           a.encoding == b.encoding && a.min_length == b.min_length &&
           a.max_length == b.max_length && a.output == b.output && a.help == b.help &&
           a.version == b.version && a.output_encoding == b.output_encoding &&
           a.file_names == b.file_names && a.count == b.count && a.null == b.null &&
           a.unique == b.unique && a.quiet == b.quiet && a.json == b.json &&
           a.threads == b.threads && (a.help || a.version || a.files == b.files);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Each argument gets its own exactly sized heap buffer, so that a read
    // past its end is caught.
    std::vector<std::unique_ptr<char[]>> buffers;
    std::vector<std::string_view> args;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= size; ++i) {
        if (i < size && data[i] != 0) continue;
        const std::size_t n = i - start;
        buffers.push_back(std::make_unique<char[]>(n));
        if (n > 0) std::memcpy(buffers.back().get(), data + start, n);
        args.emplace_back(buffers.back().get(), n);
        start = i + 1;
    }
    if (size == 0) args.clear();  // no input: no arguments at all

    ExtractOptions o;
    std::string error;
    if (!quillmere::ParseExtractOptions(args, &o, &error)) {
        if (error.empty()) Fail(args, "a failed parse without an error text");
    } else {
        if (o.min_length.has_value() != o.max_length.has_value() && !o.help && !o.version) {
            Fail(args, "only one of --min and --max is set");
        }
        if (o.output && o.output->empty()) Fail(args, "an empty output file name was accepted");
        const std::vector<std::string> rendered = Render(o);
        const std::vector<std::string_view> again_args(rendered.begin(), rendered.end());
        ExtractOptions again;
        if (!quillmere::ParseExtractOptions(again_args, &again, &error)) {
            Fail(args, "the options written back out do not parse: " + error);
        }
        if (!Same(o, again)) Fail(args, "the options written back out parse differently");
    }

    // Every argument as a number argument: refused, or the edit's reading.
    for (std::string_view a : args) {
        const auto n = quillmere::ReadNumberArgument(a);
        const auto n32 = quillmere::ReadNumberArgument32(a);
        if (n.has_value() != n32.has_value()) Fail(args, "64/32-bit number arguments disagree");
        if (n && *n != quillmere::ReadWholeNumber(a)) {
            Fail(args, "a number argument reads differently from the edit: " + Quoted(a));
        }
        if (n32 && *n32 != quillmere::ReadWholeNumber32(a)) {
            Fail(args, "a 32-bit number argument reads differently from the edit: " + Quoted(a));
        }
    }
    return 0;
}
