// Tables as CSV text: fields quoted where RFC 4180 asks, CR LF after every row,
// and cells that a spreadsheet would take for a formula written as text.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace quillmere {

// The byte-order mark that tells spreadsheet programs a CSV file is UTF-8.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Whether a spreadsheet would evaluate a cell that starts like `field`: it
// starts with "=", "+", "-", "@", a tab or a CR (also inside quotes).
bool CsvFieldStartsFormula(std::string_view field);

// `field` as a CSV cell. A field that starts a formula gets a leading "'",
// so that spreadsheets show it as text instead of evaluating it (records and
// keywords come from web pages). Then the cell stands as it is, or in double
// quotes with its quotes doubled when it holds a comma, a double quote, a CR
// or an LF.
std::string CsvField(std::string_view field);

// Appends the fields separated by commas, then CR LF.
void AppendCsvRow(std::string& out, std::initializer_list<std::string_view> fields);

}  // namespace quillmere
