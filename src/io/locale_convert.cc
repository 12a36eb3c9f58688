#include "io/locale_convert.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstring>

namespace quillmere {
namespace {

std::string Canonical(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (c == '-' || c == '_') continue;
        out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return out;
}

}  // namespace

std::string_view IconvName(Encoding encoding) {
    return encoding == Encoding::Gbk ? "GBK" : "UTF-8";
}

std::string LocaleCodeset() {
    const char* codeset = nl_langinfo(CODESET);
    std::string name = codeset != nullptr ? codeset : "";
    const std::string canonical = Canonical(name);
    if (canonical.empty() || canonical == "ANSIX3.41968" || canonical == "ASCII" ||
        canonical == "USASCII") {
        return "UTF-8";
    }
    return name;
}

ConvertResult ConvertText(std::string_view text, const std::string& from, const std::string& to) {
    ConvertResult result;
    if (Canonical(from) == Canonical(to) || text.empty()) {
        result.ok = true;
        result.bytes = std::string(text);
        return result;
    }
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        result.error = "cannot convert from " + from + " to " + to + ": " + std::strerror(errno);
        return result;
    }
    std::string input(text);
    char* in = input.data();
    std::size_t in_left = input.size();
    std::string output(input.size() * 4 + 16, '\0');
    char* out = output.data();
    std::size_t out_left = output.size();
    // The output buffer is large enough for any conversion between these
    // encodings, so E2BIG does not occur; every other error is the text's.
    std::size_t rc = iconv(cd, &in, &in_left, &out, &out_left);
    if (rc != static_cast<std::size_t>(-1)) rc = iconv(cd, nullptr, nullptr, &out, &out_left);
    const int saved_errno = errno;
    iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1)) {
        result.error = saved_errno == EILSEQ || saved_errno == EINVAL
                           ? "has no " + to + " form (or is not valid " + from + ")"
                           : std::string(std::strerror(saved_errno));
        return result;
    }
    // glibc counts characters it replaced irreversibly in rc; refuse those too.
    if (rc > 0) {
        result.error = "has no exact " + to + " form";
        return result;
    }
    output.resize(output.size() - out_left);
    result.ok = true;
    result.bytes = std::move(output);
    return result;
}

ConvertResult ConvertFromLocale(std::string_view text, Encoding to) {
    return ConvertText(text, LocaleCodeset(), std::string(IconvName(to)));
}

}  // namespace quillmere
