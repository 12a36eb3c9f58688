#include "cli/record_sink.h"

#include <utility>
#include <vector>

#include "cli/json_text.h"
#include "core/length_filter.h"
#include "io/text_file_save.h"
#include "io/write_all.h"

namespace quillmere {
namespace {

// Lines are written in blocks of about this size, one write call each.
constexpr std::size_t kFlushSize = 1 << 20;

}  // namespace

RecordSink::RecordSink(Settings settings) : settings_(std::move(settings)) {
    terminator_ = settings_.null ? std::string(1, '\0') : settings_.output ? "\r\n" : "\n";
    if (!settings_.output) out_.reserve(kFlushSize + 4096);
}

void RecordSink::BeginInput(std::string name) {
    name_ = std::move(name);
    input_count_ = 0;
}

bool RecordSink::Add(std::int64_t offset, std::string_view record) {
    if (failed_) return false;
    if (settings_.min_length && settings_.max_length) {
        const std::int64_t lo = *settings_.min_length;
        const std::int64_t hi = *settings_.max_length;
        if (record.find('\r') == std::string_view::npos) {
            const std::string_view line = TrimControlAndBlank(record);
            const auto size = static_cast<std::int64_t>(line.size());
            if (lo < size && size < hi) Keep(offset, line);
        } else {
            // The filter works on the lines of the list: a record holding
            // CR LF is more than one line there, as in the window's result
            // list, where every record ends with CR LF.
            std::string list(record);
            list += "\r\n";
            for (const std::string& line : FilterByLength(list, lo, hi)) Keep(offset, line);
        }
    } else {
        Keep(offset, record);
    }
    return !failed_ && !(settings_.quiet && found_);
}

void RecordSink::Keep(std::int64_t offset, std::string_view line) {
    if (settings_.quiet && found_) return;
    if (settings_.unique && !seen_.emplace(line).second) return;
    found_ = true;
    ++input_count_;
    if (settings_.quiet || settings_.count) return;
    if (settings_.gbk_to_utf8) {
        line_.clear();
        replaced_ += static_cast<std::int64_t>(converter_.Append(line, &line_));
        line = line_;
    }
    if (settings_.json) {
        out_ += "{\"file\":";
        AppendJsonString(name_, &out_);
        out_ += ",\"offset\":";
        out_ += std::to_string(offset);
        out_ += ",\"record\":";
        AppendJsonString(line, &out_);
        out_ += '}';
    } else {
        if (settings_.file_names) {
            out_ += name_;
            out_ += ':';
        }
        out_.append(line);
    }
    EndLine();
}

void RecordSink::EndInput() {
    if (!settings_.count || failed_) return;
    if (settings_.file_names) {
        out_ += name_;
        out_ += ':';
    }
    out_ += std::to_string(input_count_);
    EndLine();
}

void RecordSink::EndLine() {
    out_ += terminator_;
    if (!settings_.output && out_.size() >= kFlushSize) Flush();
}

bool RecordSink::Finish(bool save, std::string* err) {
    if (!settings_.output) Flush();
    if (failed_) {
        *err = error_;
        return false;
    }
    if (!settings_.output || !save) return true;
    return SaveTextFile(*settings_.output, out_, err);
}

void RecordSink::Flush() {
    if (failed_ || out_.empty()) return;
    std::string err;
    if (!WriteAll(settings_.fd, out_, &err)) {
        failed_ = true;
        error_ = "standard output: " + err;
    }
    out_.clear();
}

}  // namespace quillmere
