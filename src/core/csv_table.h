// Tables as CSV text: fields quoted where RFC 4180 asks, CR LF after every row.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace quillmere {

// The byte-order mark that tells spreadsheet programs a CSV file is UTF-8.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// `field` as it stands, or in double quotes with its quotes doubled when it
// holds a comma, a double quote, a CR or an LF.
std::string CsvField(std::string_view field);

// Appends the fields separated by commas, then CR LF.
void AppendCsvRow(std::string& out, std::initializer_list<std::string_view> fields);

}  // namespace quillmere
