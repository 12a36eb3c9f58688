// Recognising an engine's security check by the address of the page it shows
// (and by the page's title), from the patterns of the engine's file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// Why `pattern` can't be a security-check pattern; empty when it can. A
// pattern is a host ("wappass.baidu.com"), optionally followed by the
// beginning of a path ("google.com/sorry/"): no scheme, port, user, query,
// fragment, blanks or control bytes.
std::string CheckPatternProblem(std::string_view pattern);

// True when `address` (an absolute address, as a browser gives it) is on the
// pattern's host or one of its subdomains ("google.com" takes
// "www.google.com", not "xgoogle.com") and, when the pattern has a path, its
// path begins with the pattern's. Letter case is ignored; the port, the user,
// the query and the fragment play no part.
bool AddressMatchesCheckPattern(std::string_view address, std::string_view pattern);

// True when `address` matches one of `patterns`, or `title` contains one of
// `titles` (byte for byte).
bool IsCheckPage(std::string_view address, std::string_view title,
                 const std::vector<std::string>& patterns, const std::vector<std::string>& titles);

}  // namespace quillmere
