// Reading a keyword-list file written in UTF-8 or in GBK.
#pragma once

#include <string>
#include <string_view>

#include "io/io_error.h"

namespace quillmere {

// The largest keyword file read; a longer file is refused rather than loaded.
inline constexpr std::size_t kMaxKeywordFileBytes = 16 * 1024 * 1024;

// The file's text as UTF-8: well-formed UTF-8 is taken as it is (a leading
// byte-order mark dropped), anything else is read as GBK. False, with the
// reason in `err` (kNotText, the conversion's failure its cause), when the
// bytes are neither.
bool DecodeKeywordBytes(std::string_view bytes, std::string* utf8, IoError* err);

// Reads the file at `path` and decodes it as above. False, with `err` set
// (kReadFile with the path: the system's reason, kTooLong or kNotText), when
// it cannot be read, is too long or decodes as neither.
bool ReadKeywordFile(const std::string& path, std::string* utf8, IoError* err);

}  // namespace quillmere
