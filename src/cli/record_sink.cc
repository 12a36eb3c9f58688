#include "cli/record_sink.h"

#include <utility>
#include <vector>

#include "core/length_filter.h"
#include "io/text_file_save.h"
#include "io/write_all.h"

namespace quillmere {
namespace {

// Lines are written in blocks of about this size, one write call each.
constexpr std::size_t kFlushSize = 1 << 20;
// Records wait for the length filter in lists of about this size.
constexpr std::size_t kFilterChunk = 4 << 20;

}  // namespace

RecordSink::RecordSink(Settings settings) : settings_(std::move(settings)) {
    if (!settings_.output) out_.reserve(kFlushSize + 4096);
}

void RecordSink::Add(std::string_view record) {
    if (settings_.min_length && settings_.max_length) {
        // The filter works on the list's lines: a record holding CR LF is more
        // than one line of the list, as it is in the program's result list.
        // Every record ends with CR LF there, so records can be filtered in
        // groups without changing any line.
        pending_.append(record);
        pending_ += "\r\n";
        if (pending_.size() >= kFilterChunk) DrainFilter();
    } else {
        Emit(record);
    }
}

std::string RecordSink::Finish() {
    try {
        DrainFilter();
        if (!settings_.output) {
            Flush();
            return {};
        }
    } catch (const OutputError& e) {
        return e.what();
    }
    std::string err;
    return SaveTextFile(*settings_.output, list_, &err) ? std::string() : err;
}

void RecordSink::Emit(std::string_view line) {
    if (settings_.output) {
        list_.append(line);
        list_ += "\r\n";
        return;
    }
    out_.append(line);
    out_ += '\n';
    if (out_.size() >= kFlushSize) Flush();
}

void RecordSink::DrainFilter() {
    if (pending_.empty()) return;
    const std::vector<std::string> kept =
        FilterByLength(pending_, *settings_.min_length, *settings_.max_length);
    pending_.clear();
    for (const std::string& line : kept) Emit(line);
}

void RecordSink::Flush() {
    std::string err;
    const bool written = WriteAll(settings_.fd, out_, &err);
    out_.clear();
    if (!written) throw OutputError("standard output: " + err);
}

}  // namespace quillmere
