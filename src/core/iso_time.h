// Local times written as ISO 8601 text.
#pragma once

#include <string>

namespace quillmere {

struct LocalTime {
    int year = 1970;
    int month = 1;  // 1-12
    int day = 1;    // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int utc_offset_seconds = 0;  // local time minus UTC
};

// "YYYY-MM-DDThh:mm:ss+hh:mm" (the offset's sign always written, "+00:00" for
// UTC; an offset's odd seconds are dropped).
std::string FormatIsoLocalTime(const LocalTime& time);

}  // namespace quillmere
