// A list of searches, one a line, as typed into the keyword-list box or read from a file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// The searches of `text` in order: each line trimmed of blanks and control
// bytes (LF, CR LF or CR between lines); blank lines and lines that repeat an
// earlier one are skipped. A "+" inside a line stays: it joins words.
std::vector<std::string> ParseKeywordList(std::string_view text);

}  // namespace quillmere
