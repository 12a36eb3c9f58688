// Reading a file of records to mark as seen in the record library: a plain
// text file (one record a line) or a CSV table that Quillmere exported (the
// result list's 记录, 关键字, 网址, 时间, or the library's 记录, 关键字, 网址,
// 首次时间, 最近时间, 次数). A CSV is known by its header row (after an optional
// UTF-8 byte-order mark); its cells are read the RFC 4180 way, and a cell the
// export wrote after a "'" because it starts a formula gets its text back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

struct ImportLine {
    std::string text;
    std::string keyword;  // empty in a text file
    std::string address;  // empty in a text file
    std::string time;     // the first time as the CSV wrote it (ISO 8601); empty in a text file

    friend bool operator==(const ImportLine&, const ImportLine&) = default;
};

// The records of `bytes`. Lines end with LF or CR LF; blank lines (and rows
// whose record is empty) are skipped; a text file's lines are kept as they
// are otherwise.
std::vector<ImportLine> ReadImportFile(std::string_view bytes);

// The text a CSV cell was written for: without the "'" that CsvField put
// before a cell that starts a formula.
std::string CellText(std::string_view cell);

}  // namespace quillmere
