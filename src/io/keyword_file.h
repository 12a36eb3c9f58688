// Reading a keyword-list file written in UTF-8 or in GBK.
#pragma once

#include <string>
#include <string_view>

namespace quillmere {

// The largest keyword file read; a longer file is refused rather than loaded.
inline constexpr std::size_t kMaxKeywordFileBytes = 16 * 1024 * 1024;

// The file's text as UTF-8: well-formed UTF-8 is taken as it is (a leading
// byte-order mark dropped), anything else is read as GBK. False, with the
// reason in `err`, when the bytes are neither.
bool DecodeKeywordBytes(std::string_view bytes, std::string* utf8, std::string* err);

// Reads the file at `path` and decodes it as above. False, with the path and
// the reason in `err`, when it cannot be read, is too long or decodes as neither.
bool ReadKeywordFile(const std::string& path, std::string* utf8, std::string* err);

}  // namespace quillmere
