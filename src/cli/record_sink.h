// Where quillmere-extract's records go: standard output or the text saved by
// -o, line by line in the chosen form (plain, counts or JSON), through the
// length filter, the de-duplication and the conversion to UTF-8 when set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "io/locale_convert.h"

namespace quillmere {

class RecordSink {
public:
    struct Settings {
        std::optional<std::int64_t> min_length;  // the filter, when both are set
        std::optional<std::int64_t> max_length;
        std::optional<std::string> output;  // save to this file instead of `fd`
        int fd = 1;                         // where lines go without `output`
        bool file_names = false;            // start each line with the input's name
        bool count = false;
        bool null = false;
        bool unique = false;
        bool quiet = false;
        bool json = false;
        bool gbk_to_utf8 = false;  // convert records from GBK to UTF-8
    };

    explicit RecordSink(Settings settings);
    RecordSink(const RecordSink&) = delete;
    RecordSink& operator=(const RecordSink&) = delete;

    // The next input starts; `name` is how lines name it.
    void BeginInput(std::string name);
    // Adds one record of the current input, found at byte `offset` of it.
    // Returns false when the scan should stop: the output failed, or -q has
    // its answer.
    bool Add(std::int64_t offset, std::string_view record);
    // The current input is done (its count is printed with -c).
    void EndInput();
    // Writes what is left, and saves the file for -o when `save` is set.
    // Returns false with `err` set when writing or saving failed.
    bool Finish(bool save, std::string* err);

    // Writing the output failed; Finish tells why.
    bool failed() const { return failed_; }
    // A record was kept (after the filter and the de-duplication).
    bool found() const { return found_; }
    // Byte sequences that were not GBK and became U+FFFD.
    std::int64_t replaced() const { return replaced_; }

private:
    void Keep(std::int64_t offset, std::string_view line);
    // Appends a record in its output form (converted from GBK, escaped for
    // JSON); a long one in pieces, written out as they come.
    void AppendRecord(std::string_view record);
    void EndLine();
    void Flush();
    void Write(std::string_view bytes);

    Settings settings_;
    std::string terminator_;
    std::string name_;
    std::string out_;   // lines not yet written to `fd`, or the whole text for -o
    std::string line_;  // a converted piece of a record, for JSON
    std::unordered_set<std::string> seen_;
    GbkToUtf8 converter_;
    std::int64_t input_count_ = 0;
    std::int64_t replaced_ = 0;
    bool found_ = false;
    bool failed_ = false;
    std::string error_;
};

}  // namespace quillmere
