// Where quillmere-extract's records go: standard output, one per line, or the
// list text of a saved file (-o); through the length filter when one is set.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quillmere {

// Writing the output failed; thrown by RecordSink::Add so that the scan stops.
struct OutputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class RecordSink {
public:
    struct Settings {
        std::optional<std::int64_t> min_length;  // the filter, when both are set
        std::optional<std::int64_t> max_length;
        std::optional<std::string> output;  // save to this file instead of `fd`
        int fd = 1;                         // where lines go without `output`
    };

    explicit RecordSink(Settings settings);
    RecordSink(const RecordSink&) = delete;
    RecordSink& operator=(const RecordSink&) = delete;

    // Adds one record. Throws OutputError when writing fails.
    void Add(std::string_view record);
    // Writes what is left (and saves the file for -o). Returns the error
    // message, empty on success.
    std::string Finish();

private:
    void Emit(std::string_view line);
    void DrainFilter();
    void Flush();

    Settings settings_;
    std::string out_;      // lines not yet written to `fd`
    std::string list_;     // the list text for -o
    std::string pending_;  // records waiting for the filter, as list text
};

}  // namespace quillmere
