#include "core/iso_time.h"

#include <cstdio>
#include <cstdlib>

namespace quillmere {

std::string FormatIsoLocalTime(const LocalTime& t) {
    const int offset_minutes = std::abs(t.utc_offset_seconds) / 60;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", t.year,
                  t.month, t.day, t.hour, t.minute, t.second, t.utc_offset_seconds < 0 ? '-' : '+',
                  offset_minutes / 60, offset_minutes % 60);
    return buffer;
}

}  // namespace quillmere
