#include "cli/record_sink.h"

#include <algorithm>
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

// Where a long record may be cut near `at` so that converting or escaping it
// piece by piece gives the same bytes as the whole: after a byte below 0x40
// for the GBK conversion (such a byte ends every GBK sequence, and the
// conversion goes from one to the next), before a byte that is no UTF-8
// continuation byte for JSON (no valid character spans that cut; after three
// continuation bytes in a row none can either). `record.size()` when there is
// no such place.
std::size_t CutNear(std::string_view record, std::size_t at, bool gbk, bool json) {
    if (gbk) {
        for (std::size_t i = at; i < record.size(); ++i) {
            if (static_cast<unsigned char>(record[i]) < 0x40) return i + 1;
        }
        return record.size();
    }
    if (json) {
        for (std::size_t i = at; i < record.size() && i < at + 3; ++i) {
            if ((static_cast<unsigned char>(record[i]) & 0xC0) != 0x80) return i;
        }
        return std::min(record.size(), at + 3);
    }
    return at;
}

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
    if (settings_.json) {
        out_ += "{\"file\":";
        AppendJsonString(name_, &out_);
        out_ += ",\"offset\":";
        out_ += std::to_string(offset);
        out_ += ",\"record\":\"";
        AppendRecord(line);
        out_ += "\"}";
    } else {
        if (settings_.file_names) {
            out_ += name_;
            out_ += ':';
        }
        AppendRecord(line);
    }
    EndLine();
}

void RecordSink::AppendRecord(std::string_view record) {
    // Standard output takes a long record a piece at a time, so that it is
    // never copied whole (the -o file's text is kept whole anyway).
    const bool in_pieces = !settings_.output && record.size() > kFlushSize;
    std::size_t at = 0;
    while (at < record.size() && !failed_) {
        const std::size_t end =
            in_pieces ? CutNear(record, at + kFlushSize, settings_.gbk_to_utf8, settings_.json)
                      : record.size();
        const std::string_view piece = record.substr(at, end - at);
        at = end;
        if (settings_.gbk_to_utf8) {
            std::string* const to = settings_.json ? &line_ : &out_;
            if (settings_.json) line_.clear();
            replaced_ += static_cast<std::int64_t>(converter_.Append(piece, to));
            if (settings_.json) AppendJsonText(line_, &out_);
        } else if (settings_.json) {
            AppendJsonText(piece, &out_);
        } else if (in_pieces) {
            // The page's bytes as they are: straight from the scan's text.
            Flush();
            Write(piece);
            continue;
        } else {
            out_.append(piece);
        }
        if (in_pieces && out_.size() >= kFlushSize) Flush();
    }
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
    IoError saved;
    if (SaveTextFile(*settings_.output, out_, &saved)) return true;
    *err = saved.Describe();
    return false;
}

void RecordSink::Flush() {
    Write(out_);
    out_.clear();
}

void RecordSink::Write(std::string_view bytes) {
    if (failed_ || bytes.empty()) return;
    IoError err;
    if (!WriteAll(settings_.fd, bytes, &err)) {
        failed_ = true;
        error_ = "standard output: " + err.Describe();
    }
}

}  // namespace quillmere
