#include "core/record_scan.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "core/progress_steps.h"
#include "core/window_scan.h"

namespace quillmere {

std::string BuildRecord(std::string_view window_text, std::string_view marker, Encoding enc) {
    std::string record;
    std::int64_t examined = 0;
    const std::size_t first = FindCaseInsensitive(window_text, marker, enc);
    if (first == std::string_view::npos) return std::string(marker);  // no marker, no tag
    BuildRecordFromStart(window_text, /*complete=*/true, first, marker, enc, &record, &examined);
    return record;
}

ScanResult ScanRecords(std::string_view text, const ScanParams& params,
                       const ScanCallbacks& callbacks) {
    ScanResult result;
    const auto total = static_cast<std::int64_t>(text.size());
    ProgressSteps progress(callbacks.on_progress, total);
    std::optional<WindowScanner> scanner;
    auto finish = [&] {
        if (scanner) result.bytes_examined = scanner->bytes_examined();
        try {
            progress.Report(0);
        } catch (...) {
            // The closing 0 is best effort; the records are what matters.
        }
    };
    try {
        progress.Report(0);
        if (params.prefix.empty() || params.marker.empty() || params.window <= 0 || total == 0) {
            finish();
            return result;
        }
        struct Sink : WindowScanner::Sink {
            const ScanCallbacks& callbacks;
            ScanResult& result;
            std::string_view text;
            std::string_view marker;
            std::string record;
            Sink(const ScanCallbacks& c, ScanResult& r, std::string_view t, std::string_view m)
                : callbacks(c), result(r), text(t), marker(m) {}
            void Record(std::size_t start, std::size_t head) override {
                record.assign(text.substr(start, head)).append(marker);
                if (callbacks.on_record) callbacks.on_record(record);
                if (callbacks.on_record_at) {
                    callbacks.on_record_at(static_cast<std::int64_t>(start), record);
                }
                ++result.records;  // counts the records that were taken
            }
        } sink(callbacks, result, text, params.marker);
        scanner.emplace(text, /*ends_input=*/true, params);
        const std::size_t n = text.size();
        std::size_t k = 0;
        while (k < n) {
            const auto step = static_cast<std::size_t>(progress.NextStep());
            k = scanner->Scan(k, std::min(n, std::max(step, k + 1)), sink);
            progress.Update(static_cast<std::int64_t>(k));
        }
    } catch (const std::exception& e) {
        result.stopped_by_error = true;
        result.error = e.what();
    } catch (...) {
        result.stopped_by_error = true;
        result.error = kUnknownScanError;
    }
    finish();
    return result;
}

std::vector<std::string> CollectRecords(std::string_view text, const ScanParams& params) {
    std::vector<std::string> records;
    ScanCallbacks callbacks;
    callbacks.on_record = [&](std::string_view record) { records.emplace_back(record); };
    ScanRecords(text, params, callbacks);
    return records;
}

}  // namespace quillmere
