#include "core/csv_table.h"

namespace quillmere {

bool CsvFieldStartsFormula(std::string_view field) {
    return !field.empty() &&
           std::string_view("=+-@\t\r").find(field.front()) != std::string_view::npos;
}

std::string CsvField(std::string_view field) {
    const bool formula = CsvFieldStartsFormula(field);
    const bool quote = field.find_first_of(",\"\r\n") != std::string_view::npos;
    if (!formula && !quote) return std::string(field);
    std::string cell;
    cell.reserve(field.size() + 3);
    if (quote) cell += '"';
    if (formula) cell += '\'';
    for (char c : field) {
        if (c == '"') cell += '"';
        cell += c;
    }
    if (quote) cell += '"';
    return cell;
}

void AppendCsvRow(std::string& out, std::initializer_list<std::string_view> fields) {
    bool first = true;
    for (std::string_view field : fields) {
        if (!first) out += ',';
        first = false;
        out += CsvField(field);
    }
    out += "\r\n";
}

}  // namespace quillmere
