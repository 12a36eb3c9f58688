// A keyword as one value of a search address.
#pragma once

#include <string>
#include <string_view>

namespace quillmere {

// A keyword as one value of an address's query, its bytes already in the
// engine's encoding: every byte except A-Z a-z 0-9 - . _ ~ and "+" (the word
// separator users are asked to type, which a form reads as a blank) becomes
// %XX, so "&", "#", "%", "=" and blanks in it never end or change the value.
std::string FormEncodeQueryValue(std::string_view bytes);

}  // namespace quillmere
