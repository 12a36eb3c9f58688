// Converting command-line texts from the locale's encoding to the encoding of
// the page texts, with the C library's iconv.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/byte_text.h"
#include "io/io_error.h"

namespace quillmere {

struct ConvertResult {
    bool ok = false;
    std::string bytes;  // the converted text, when ok
    IoError error;      // why it could not be converted, when !ok
};

// The iconv name of a page encoding ("UTF-8" or "GBK").
std::string_view IconvName(Encoding encoding);

// The encoding of command-line texts: the codeset of the current LC_CTYPE
// locale, except that the plain "C" locale's ASCII is taken as UTF-8 (an ASCII
// text reads the same in both, and bytes above 127 there are most likely UTF-8).
std::string LocaleCodeset();

// Converts `text` from the codeset `from` to `to` (iconv names). A text that
// is not valid in `from` or has no equivalent in `to` is an error. When both
// name the same codeset the bytes are passed through unchanged.
ConvertResult ConvertText(std::string_view text, const std::string& from, const std::string& to);

// Converts a command-line text from the locale's encoding to `to`. A text
// that is not valid in the locale's encoding is an error, also when `to` is
// that encoding.
ConvertResult ConvertFromLocale(std::string_view text, Encoding to);

// Converts GBK texts (records) to UTF-8 without ever failing: a byte sequence
// that is not GBK becomes U+FFFD. A lead byte with a byte of the trail range
// after it is one sequence; any other byte that is not GBK is one by itself.
// Keeps one iconv handle for all the texts.
class GbkToUtf8 {
public:
    GbkToUtf8();
    ~GbkToUtf8();
    GbkToUtf8(const GbkToUtf8&) = delete;
    GbkToUtf8& operator=(const GbkToUtf8&) = delete;

    // False when the C library has no GBK conversion; `error()` says why.
    bool ok() const { return ok_; }
    const IoError& error() const { return error_; }

    // Appends the UTF-8 form of `gbk` to `out`; returns how many sequences
    // became U+FFFD.
    std::size_t Append(std::string_view gbk, std::string* out);

private:
    void* cd_;  // the iconv_t
    bool ok_ = false;
    IoError error_;
};

}  // namespace quillmere
