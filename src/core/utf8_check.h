// Telling UTF-8 text from text in another encoding.
#pragma once

#include <string_view>

namespace quillmere {

// True when `bytes` is well-formed UTF-8: shortest forms only, no surrogates,
// nothing above U+10FFFF, no sequence cut short at the end.
bool IsValidUtf8(std::string_view bytes);

}  // namespace quillmere
