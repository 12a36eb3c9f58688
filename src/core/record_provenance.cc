#include "core/record_provenance.h"

#include "core/csv_table.h"
#include "core/length_filter.h"
#include "core/line_list.h"

namespace quillmere {

void ProvenanceBook::Remember(std::string_view record,
                              const std::shared_ptr<const Provenance>& capture) {
    by_text_.try_emplace(std::string(TrimControlAndBlank(record)), capture);
}

const Provenance* ProvenanceBook::Find(std::string_view line) const {
    const auto it = by_text_.find(std::string(TrimControlAndBlank(line)));
    return it == by_text_.end() ? nullptr : it->second.get();
}

std::string BuildRecordCsv(std::string_view list_text, const ProvenanceBook& book) {
    std::string csv(kUtf8Bom);
    AppendCsvRow(csv, {kCsvHeaderRecord, kCsvHeaderKeyword, kCsvHeaderAddress, kCsvHeaderTime});
    for (std::string_view line : Lines(list_text)) {
        const Provenance* from = book.Find(line);
        if (from) {
            AppendCsvRow(csv, {line, from->keyword, from->address, from->time});
        } else {
            AppendCsvRow(csv, {line, "", "", ""});
        }
    }
    return csv;
}

}  // namespace quillmere
