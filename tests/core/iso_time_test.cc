#include "core/iso_time.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

TEST(IsoTimeTest, OffsetAlwaysWritten) {
    struct Case {
        LocalTime time;
        const char* expected;
    };
    const Case cases[] = {
        {{2026, 12, 13, 16, 40, 5, 8 * 3600}, "2026-12-13T16:40:05+08:00"},
        {{2026, 1, 2, 3, 4, 5, 0}, "2026-01-02T03:04:05+00:00"},
        {{2026, 7, 1, 23, 59, 59, -(9 * 3600 + 30 * 60)}, "2026-07-01T23:59:59-09:30"},
        {{2026, 7, 1, 0, 0, 0, 5 * 3600 + 45 * 60 + 7}, "2026-07-01T00:00:00+05:45"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatIsoLocalTime(c.time), c.expected);
}

}  // namespace
}  // namespace quillmere
