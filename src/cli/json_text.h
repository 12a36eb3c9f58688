// JSON strings for any byte text, without losing a byte.
#pragma once

#include <string>
#include <string_view>

namespace quillmere {

// Appends `bytes` to `out` as a JSON string, quotes included. Valid UTF-8
// characters are copied; '"', '\\' and control characters are escaped. A
// byte that is not part of a valid UTF-8 character (a stray continuation
// byte, a cut or overlong sequence, an encoded surrogate, a value above
// U+10FFFF, 0xC0, 0xC1, 0xF5-0xFF) is written as "\udcXX", XX its value in
// hex: a lone low surrogate U+DC80-U+DCFF, which no valid UTF-8 text holds,
// so a reader maps those back to the bytes and gets the exact input.
void AppendJsonString(std::string_view bytes, std::string* out);

// The same without the quotes: the inside of a JSON string. A text cut where
// no valid UTF-8 character spans the cut (before a byte that is no
// continuation byte) gives, piece by piece, the same as the whole.
void AppendJsonText(std::string_view bytes, std::string* out);

}  // namespace quillmere
