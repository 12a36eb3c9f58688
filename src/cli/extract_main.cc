// quillmere-extract: the record scan over page files, from the command line.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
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
    return 2;
}

std::string DisplayName(const std::string& name) {
    return name == "-" ? std::string("standard input") : name;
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

std::int64_t KnownInputSize(const std::vector<std::string>& files) {
    std::int64_t total = 0;
    for (const std::string& name : files) {
        struct stat st {};
        const int rc = name == "-" ? ::fstat(STDIN_FILENO, &st) : ::stat(name.c_str(), &st);
        if (rc == 0 && S_ISREG(st.st_mode)) total += st.st_size;
    }
    return total;
}

int Run(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    const quillmere::ExtractOptionsResult parsed = quillmere::ParseExtractOptions(args);
    if (!parsed.ok) return UsageError(parsed.error);
    ExtractOptions options = parsed.options;
    if (options.help) {
        const std::string usage = quillmere::ExtractUsage(kProgram);
        std::fwrite(usage.data(), 1, usage.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    const quillmere::ConvertResult prefix =
        quillmere::ConvertFromLocale(options.prefix, options.encoding);
    if (!prefix.ok) return UsageError("the prefix " + prefix.error);
    const quillmere::ConvertResult marker =
        quillmere::ConvertFromLocale(options.marker, options.encoding);
    if (!marker.ok) return UsageError("the marker " + marker.error);
    if (options.files.empty()) options.files.emplace_back("-");

    const quillmere::ScanParams params{prefix.bytes, marker.bytes, options.window,
                                       options.encoding};
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    const std::int64_t known_size = terminal ? KnownInputSize(options.files) : 0;

    quillmere::RecordSink sink(quillmere::RecordSink::Settings{
        options.min_length, options.max_length, options.output, STDOUT_FILENO});
    ProgressLine progress;
    int status = 0;
    for (std::size_t i = 0; i < options.files.size(); ++i) {
        const std::string& name = options.files[i];
        std::function<void(int)> on_progress;
        if (terminal && known_size > kProgressThreshold) {
            on_progress = [&](int percent) {
                progress.Show(name, i, options.files.size(), percent);
            };
        }
        const quillmere::PageFileScan outcome = quillmere::ScanPageFile(
            name, params, [&sink](std::string_view record) { sink.Add(record); }, on_progress);
        if (outcome.scan_failed) {
            progress.Clear();
            PrintError(outcome.scan_error);
            return 1;
        }
        if (outcome.read_error != 0) {
            // Records found before a read that failed part-way are kept.
            progress.Clear();
            PrintError(DisplayName(name) + ": " + std::strerror(outcome.read_error));
            status = 1;
        }
    }
    progress.Clear();
    if (const std::string error = sink.Finish(); !error.empty()) {
        PrintError(error);
        return 1;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_CTYPE, "");
    return Run(argc, argv);
}
