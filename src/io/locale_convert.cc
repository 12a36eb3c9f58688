#include "io/locale_convert.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>

#include "core/utf8_check.h"

namespace quillmere {
namespace {

std::string Canonical(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (c == '-' || c == '_') continue;
        out += AsciiUpperChar(c);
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
        const int error = errno;
        result.error = IoError::Because(IoReason::kNoConversion, {from, to});
        result.error.system_error = error;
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
                           ? IoError::Because(IoReason::kNoForm, {to, from})
                           : IoError::System(IoOperation::kNone, {}, saved_errno);
        return result;
    }
    // glibc counts characters it replaced irreversibly in rc; refuse those too.
    if (rc > 0) {
        result.error = IoError::Because(IoReason::kNoExactForm, {to});
        return result;
    }
    output.resize(output.size() - out_left);
    result.ok = true;
    result.bytes = std::move(output);
    return result;
}

ConvertResult ConvertFromLocale(std::string_view text, Encoding to) {
    const std::string from = LocaleCodeset();
    // Bytes that are not text in the locale's encoding are refused even where
    // no conversion is needed: what they were meant to say is unknown, and a
    // scan would look for something the user did not type.
    const bool valid =
        Canonical(from) == "UTF8" ? IsValidUtf8(text) : ConvertText(text, from, "UTF-8").ok;
    if (!valid) {
        ConvertResult result;
        result.error = IoError::Because(IoReason::kNotLocaleText, {from});
        return result;
    }
    return ConvertText(text, from, std::string(IconvName(to)));
}

GbkToUtf8::GbkToUtf8() : cd_(iconv_open("UTF-8", "GBK")) {
    ok_ = cd_ != reinterpret_cast<void*>(-1);
    if (!ok_) {
        const int error = errno;
        error_ = IoError::Because(IoReason::kNoConversion, {"GBK", "UTF-8"});
        error_.system_error = error;
    }
}

GbkToUtf8::~GbkToUtf8() {
    if (ok_) iconv_close(static_cast<iconv_t>(cd_));
}

std::size_t GbkToUtf8::Append(std::string_view gbk, std::string* out) {
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
    std::size_t replaced = 0;
    std::size_t i = 0;
    while (i < gbk.size()) {
        // ASCII is the same in both.
        std::size_t ascii = i;
        while (ascii < gbk.size() && static_cast<unsigned char>(gbk[ascii]) < 0x80) ++ascii;
        out->append(gbk.substr(i, ascii - i));
        i = ascii;
        if (i == gbk.size()) break;
        // The run up to the next ASCII byte that cannot be a trail byte.
        std::size_t end = i;
        while (end < gbk.size() && static_cast<unsigned char>(gbk[end]) >= 0x40) ++end;
        if (!ok_) {
            out->append(gbk.substr(i, end - i));
            i = end;
            continue;
        }
        auto* cd = static_cast<iconv_t>(cd_);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(gbk.data() + i);
        std::size_t in_left = end - i;
        const std::size_t old_size = out->size();
        out->resize(old_size + in_left * 3 + 8);  // at most 3 bytes for each byte
        char* o = out->data() + old_size;
        std::size_t out_left = out->size() - old_size;
        const std::size_t rc = iconv(cd, &in, &in_left, &o, &out_left);
        out->resize(out->size() - out_left);
        i = static_cast<std::size_t>(in - gbk.data());
        if (rc != static_cast<std::size_t>(-1)) continue;
        // EILSEQ or EINVAL at gbk[i]: one sequence becomes U+FFFD.
        const auto lead = static_cast<unsigned char>(gbk[i]);
        const auto next = i + 1 < gbk.size() ? static_cast<unsigned char>(gbk[i + 1]) : 0;
        const bool pair = IsGbkLeadByte(lead) && next >= 0x40 && next <= 0xFE && next != 0x7F;
        out->append(kReplacement);
        ++replaced;
        i += pair ? 2 : 1;
    }
    return replaced;
}

}  // namespace quillmere
