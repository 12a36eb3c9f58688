// quillmere-extract: the record scan over page files, from the command line.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli/extract_options.h"
#include "cli/record_sink.h"
#include "core/record_scan.h"
#include "io/locale_convert.h"
#include "io/page_file_scan.h"

namespace {

using quillmere::ExtractOptions;

constexpr std::string_view kProgram = "quillmere-extract";
constexpr std::int64_t kProgressThreshold = 16 * 1024 * 1024;

// Exit statuses, as grep has them.
constexpr int kFound = 0;
constexpr int kNoneFound = 1;
constexpr int kTrouble = 2;

void PrintError(const std::string& message) {
    const std::string line = std::string(kProgram) + ": " + message + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

int UsageError(const std::string& message) {
    PrintError(message);
    const std::string usage = quillmere::ExtractUsage(kProgram);
    const std::string text = usage.substr(0, usage.find('\n') + 1) + "Try '" +
                             std::string(kProgram) + " --help' for more information.\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    return kTrouble;
}

int PrintText(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        PrintError(std::string("standard output: ") + std::strerror(errno));
        return kTrouble;
    }
    return kFound;
}

std::string DisplayName(const std::string& name) {
    return name == "-" ? std::string("(standard input)") : name;
}

// A "\r"-updated progress line on the terminal.
class ProgressLine {
public:
    void Show(const std::string& name, std::size_t index, std::size_t count, int percent) {
        std::string line = "\r" + std::string(kProgram) + ": " + DisplayName(name);
        if (count > 1) line += " (" + std::to_string(index + 1) + "/" + std::to_string(count) + ")";
        line += " " + std::to_string(percent) + "%\033[K";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        shown_ = true;
    }
    void Clear() {
        if (!shown_) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        shown_ = false;
    }

private:
    bool shown_ = false;
};

std::optional<struct stat> StatInput(const std::string& name) {
    struct stat st {};
    const int rc = name == "-" ? ::fstat(STDIN_FILENO, &st) : ::stat(name.c_str(), &st);
    if (rc != 0) return std::nullopt;
    return st;
}

std::int64_t KnownInputSize(const std::vector<std::string>& files) {
    std::int64_t total = 0;
    for (const std::string& name : files) {
        const auto st = StatInput(name);
        if (st && S_ISREG(st->st_mode)) total += st->st_size;
    }
    return total;
}

// The input that is the same regular file as the output (the -o file, or
// standard output without -o), if any: reading it while it is written would
// lose the input or feed the output back in. With -q nothing is written.
std::optional<std::string> InputThatIsTheOutput(const ExtractOptions& options) {
    if (options.quiet) return std::nullopt;  // nothing is written
    struct stat out {};
    const int rc =
        options.output ? ::stat(options.output->c_str(), &out) : ::fstat(STDOUT_FILENO, &out);
    if (rc != 0 || !S_ISREG(out.st_mode)) return std::nullopt;
    for (const std::string& name : options.files) {
        const auto in = StatInput(name);
        if (in && in->st_dev == out.st_dev && in->st_ino == out.st_ino) return name;
    }
    return std::nullopt;
}

int Run(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    ExtractOptions options;
    std::string err;
    if (!quillmere::ParseExtractOptions(args, &options, &err)) return UsageError(err);
    if (options.help) return PrintText(quillmere::ExtractUsage(kProgram));
    if (options.version) return PrintText(quillmere::ExtractVersion(kProgram));

    const quillmere::ConvertResult prefix =
        quillmere::ConvertFromLocale(options.prefix, options.encoding);
    if (!prefix.ok) return UsageError("the prefix " + prefix.error.Describe());
    const quillmere::ConvertResult marker =
        quillmere::ConvertFromLocale(options.marker, options.encoding);
    if (!marker.ok) return UsageError("the marker " + marker.error.Describe());
    // Empty texts find nothing (as in the window); say so, since a shell
    // variable that was not set gives the same silence as a page without records.
    if (options.prefix.empty() || options.marker.empty()) {
        const std::string what = options.prefix.empty() && options.marker.empty()
                                     ? "the prefix and the marker are empty"
                                 : options.prefix.empty() ? "the prefix is empty"
                                                          : "the marker is empty";
        PrintError("warning: " + what + ", so no record can be found");
    }
    if (options.files.empty()) options.files.emplace_back("-");
    if (const auto same = InputThatIsTheOutput(options)) {
        return UsageError("input file '" + DisplayName(*same) + "' is also the output");
    }

    const quillmere::ScanParams params{prefix.bytes, marker.bytes, options.window,
                                       options.encoding};
    int threads = options.threads;
    if (threads == 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    const std::int64_t known_size = terminal ? KnownInputSize(options.files) : 0;

    quillmere::RecordSink::Settings settings;
    settings.min_length = options.min_length;
    settings.max_length = options.max_length;
    settings.output = options.output;
    settings.fd = STDOUT_FILENO;
    settings.file_names =
        options.file_names == quillmere::FileNames::Always ||
        (options.file_names == quillmere::FileNames::Auto && options.files.size() > 1);
    settings.count = options.count;
    settings.null = options.null;
    settings.unique = options.unique;
    settings.quiet = options.quiet;
    settings.json = options.json;
    settings.gbk_to_utf8 = options.encoding == quillmere::Encoding::Gbk &&
                           options.output_encoding == quillmere::Encoding::Utf8;
    quillmere::RecordSink sink(settings);

    quillmere::PageFileScanner scanner(params, threads);
    ProgressLine progress;
    bool trouble = false;
    bool any_read = false;
    for (std::size_t i = 0; i < options.files.size(); ++i) {
        const std::string& name = options.files[i];
        std::function<void(int)> on_progress;
        if (terminal && known_size > kProgressThreshold) {
            on_progress = [&](int percent) {
                progress.Show(name, i, options.files.size(), percent);
            };
        }
        sink.BeginInput(DisplayName(name));
        const quillmere::PageFileScan outcome = scanner.Scan(
            name,
            [&sink](std::int64_t offset, std::string_view record) {
                return sink.Add(offset, record);
            },
            on_progress);
        any_read = any_read || outcome.opened;
        if (outcome.error) {
            // Records found before a read that failed part-way are kept.
            progress.Clear();
            PrintError(DisplayName(name) + ": " + outcome.error.DescribeReason());
            trouble = true;
        }
        if (sink.failed() || (options.quiet && sink.found())) break;
        if (outcome.opened) sink.EndInput();
    }
    progress.Clear();
    // Without any input read there is no list to save: an earlier file stays.
    const bool save = any_read;
    if (!sink.Finish(save, &err)) {
        PrintError(err);
        return kTrouble;
    }
    if (options.output && !save) {
        PrintError("no input could be read; " + *options.output + " is left as it was");
    }
    if (sink.replaced() > 0) {
        PrintError("warning: " + std::to_string(sink.replaced()) +
                   " byte sequence(s) that are not GBK were replaced with U+FFFD");
    }
    if (options.quiet && sink.found()) return kFound;
    if (trouble) return kTrouble;
    return sink.found() ? kFound : kNoneFound;
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_CTYPE, "");
    return Run(argc, argv);
}
