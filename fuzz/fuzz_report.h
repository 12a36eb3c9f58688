// Reporting helpers shared by the fuzz targets.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// `s` as a C string literal, so that a failing input can be pasted into a test.
inline std::string Quoted(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X\"\"", c);
            out += buf;
        }
    }
    return out + "\"";
}
