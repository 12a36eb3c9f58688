#include "core/whole_number.h"

#include <gtest/gtest.h>

#include <limits>

namespace quillmere {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(WholeNumberTest, Readings) {
    struct Case {
        const char* text;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"50", 50},
        {"", 0},
        {"   ", 0},
        {"abc", 0},
        {"12abc", 0},
        {"-", 0},
        {"()", 0},
        {"1,234", 1234},
        {"1,234,567", 1234567},
        {"(5)", -5},
        {"(1,000)", -1000},
        {"-7", -7},
        {"+7", 7},
        {" 42 ", 42},
        {"\t\v42\r\n", 42},  // control bytes around the number count as blanks
        {"( \f5 )", -5},
        {"2.5", 2},  // halves go to the even neighbour
        {"3.5", 4},
        {"-2.5", -2},
        {"0.5", 0},
        {"1.5", 2},
        {"2.5000000000000000001", 3},  // just above a half
        {"2.4999999999999999999", 2},
        {"1e10", 10000000000},
        {"1E3", 1000},
        {"2.5e1", 25},
        {"25e-1", 2},
        {"1e-400", 0},
        {"1e", 0},
        {".5", 0},
        {"5.", 5},
        {"9223372036854775807", kMax},
        {"9223372036854775808", kMax},
        {"99999999999999999999", kMax},
        {"-9223372036854775808", kMin},
        {"-99999999999999999999", kMin},
        {"1e999999999999", kMax},
        {"0000000000000000000000042", 42},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadWholeNumber(c.text), c.expected) << c.text;
}

TEST(WholeNumberTest, TryReadingTellsUnreadableFromZero) {
    EXPECT_EQ(TryReadWholeNumber("0"), 0);
    EXPECT_EQ(TryReadWholeNumber("(1,000)"), -1000);
    for (const char* text : {"", "abc", "12x", "1.2.3", "1e", "-", "()"}) {
        EXPECT_EQ(TryReadWholeNumber(text), std::nullopt) << text;
        EXPECT_EQ(TryReadWholeNumber32(text), std::nullopt) << text;
    }
    EXPECT_EQ(TryReadWholeNumber32("1e10"), std::numeric_limits<std::int32_t>::max());
}

TEST(WholeNumberTest, SeparatorsFollowTheFormat) {
    const NumberFormat german{',', '.'};
    EXPECT_EQ(ReadWholeNumber("1.234,5", german), 1234);
    EXPECT_EQ(ReadWholeNumber("1.235,5", german), 1236);
}

TEST(WholeNumberTest, WindowLengthClampsToThirtyTwoBits) {
    EXPECT_EQ(ReadWholeNumber32("50"), 50);
    EXPECT_EQ(ReadWholeNumber32("1e10"), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(ReadWholeNumber32("99999999999999999999"), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(ReadWholeNumber32("(99999999999)"), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(ReadWholeNumber32("abc"), 0);
}

}  // namespace
}  // namespace quillmere
