#include "core/import_records.h"

#include "core/csv_table.h"

namespace quillmere {

namespace {

// The rows of a CSV text, each a list of its cells (RFC 4180: quoted cells
// may hold commas, quotes doubled, CR and LF).
std::vector<std::vector<std::string>> CsvRows(std::string_view text) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string cell;
    bool quoted = false;
    bool rowStarted = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    cell += '"';
                    i += 2;
                    continue;
                }
                quoted = false;
            } else {
                cell += c;
            }
            ++i;
            continue;
        }
        if (c == '"' && cell.empty()) {
            quoted = true;
            rowStarted = true;
        } else if (c == ',') {
            row.push_back(std::move(cell));
            cell.clear();
            rowStarted = true;
        } else if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            if (rowStarted || !cell.empty()) {
                row.push_back(std::move(cell));
                rows.push_back(std::move(row));
            }
            cell.clear();
            row.clear();
            rowStarted = false;
            if (c == '\r') ++i;
        } else {
            cell += c;
            rowStarted = true;
        }
        ++i;
    }
    if (rowStarted || !cell.empty()) {
        row.push_back(std::move(cell));
        rows.push_back(std::move(row));
    }
    return rows;
}

bool IsHeader(const std::vector<std::string>& row) {
    if (row.size() == 4) {
        return row[0] == "记录" && row[1] == "关键字" && row[2] == "网址" && row[3] == "时间";
    }
    if (row.size() == 5) {
        return row[0] == "记录" && row[1] == "关键字" && row[2] == "网址" && row[3] == "时间" &&
               row[4] == "引擎";
    }
    if (row.size() == 6) {
        return row[0] == "记录" && row[1] == "关键字" && row[2] == "网址" && row[3] == "首次时间" &&
               row[4] == "最近时间" && row[5] == "次数";
    }
    return false;
}

}  // namespace

std::string CellText(std::string_view cell) {
    if (cell.size() >= 2 && cell.front() == '\'' && CsvFieldStartsFormula(cell.substr(1))) {
        return std::string(cell.substr(1));
    }
    return std::string(cell);
}

std::vector<ImportLine> ReadImportFile(std::string_view bytes) {
    if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) bytes.remove_prefix(kUtf8Bom.size());
    std::vector<ImportLine> out;
    const std::size_t firstEnd = bytes.find('\n');
    std::string_view first = bytes.substr(0, firstEnd);
    if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
    const auto header = CsvRows(first);
    if (header.size() == 1 && IsHeader(header.front())) {
        auto rows = CsvRows(bytes);
        for (std::size_t r = 1; r < rows.size(); ++r) {
            auto& row = rows[r];
            if (row.empty() || row[0].empty()) continue;
            ImportLine line;
            line.text = CellText(row[0]);
            if (row.size() > 1) line.keyword = CellText(row[1]);
            if (row.size() > 2) line.address = CellText(row[2]);
            if (row.size() > 3) line.time = row[3];
            out.push_back(std::move(line));
        }
        return out;
    }
    std::size_t start = 0;
    while (start <= bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) out.push_back({std::string(line), {}, {}, {}});
        if (end == bytes.size()) break;
        start = end + 1;
    }
    return out;
}

}  // namespace quillmere
