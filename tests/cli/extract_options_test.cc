#include "cli/extract_options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {
namespace {

ExtractOptionsResult Parse(std::vector<std::string_view> args) {
    return ParseExtractOptions(args);
}

TEST(ExtractOptions, DefaultsAreThoseOfTheWindow) {
    const ExtractOptionsResult r = Parse({});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.prefix, "http://");
    EXPECT_EQ(r.options.marker, "taobao.com");
    EXPECT_EQ(r.options.window, 50);
    EXPECT_EQ(r.options.encoding, Encoding::Utf8);
    EXPECT_FALSE(r.options.min_length.has_value());
    EXPECT_FALSE(r.options.output.has_value());
    EXPECT_TRUE(r.options.files.empty());
    EXPECT_FALSE(r.options.help);
}

TEST(ExtractOptions, ValueForms) {
    struct Case {
        std::vector<std::string_view> args;
        std::string prefix, marker;
        std::int32_t window;
    };
    const Case cases[] = {
        {{"-p", "ftp://", "-m", "x.org", "-w", "20"}, "ftp://", "x.org", 20},
        {{"-pftp://", "-mx.org", "-w20"}, "ftp://", "x.org", 20},
        {{"--prefix", "ftp://", "--marker", "x.org", "--window", "20"}, "ftp://", "x.org", 20},
        {{"--prefix=ftp://", "--marker=x.org", "--window=20"}, "ftp://", "x.org", 20},
        // A value may begin with "-" or be empty; the last of a repeated option wins.
        {{"-p", "-", "-m", "", "-w", "1", "-w", "-3"}, "-", "", -3},
        {{"--marker=a=b"}, "http://", "a=b", 50},
    };
    for (const Case& c : cases) {
        const ExtractOptionsResult r = Parse(c.args);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.options.prefix, c.prefix);
        EXPECT_EQ(r.options.marker, c.marker);
        EXPECT_EQ(r.options.window, c.window);
    }
}

TEST(ExtractOptions, FilesInOrderWithDashAndDoubleDash) {
    const ExtractOptionsResult r = Parse({"a.html", "-", "-w", "9", "b", "--", "-p", "--x", "-"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.files, (std::vector<std::string>{"a.html", "-", "b", "-p", "--x", "-"}));
    EXPECT_EQ(r.options.window, 9);
}

TEST(ExtractOptions, EncodingFilterAndOutput) {
    const ExtractOptionsResult r =
        Parse({"--encoding", "GBK", "--min", "3", "--max=1,000", "-o", "out.txt"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.encoding, Encoding::Gbk);
    EXPECT_EQ(r.options.min_length, std::optional<std::int64_t>(3));
    EXPECT_EQ(r.options.max_length, std::optional<std::int64_t>(1000));
    EXPECT_EQ(r.options.output, std::optional<std::string>("out.txt"));
}

TEST(ExtractOptions, HelpStopsParsing) {
    for (const auto& args : std::vector<std::vector<std::string_view>>{
             {"-h"}, {"--help"}, {"a.html", "-h", "--bogus"}, {"--min", "1", "--help"}}) {
        const ExtractOptionsResult r = Parse(args);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_TRUE(r.options.help);
    }
}

TEST(ExtractOptions, UsageErrors) {
    struct Case {
        std::vector<std::string_view> args;
        std::string error_part;
    };
    const Case cases[] = {
        {{"-x"}, "unknown option '-x'"},
        {{"--prefixx=a"}, "unknown option '--prefixx'"},
        {{"-hx"}, "unknown option '-hx'"},
        {{"--help=yes"}, "takes no value"},
        {{"-p"}, "-p/--prefix needs a value"},
        {{"a.html", "--window"}, "-w/--window needs a value"},
        {{"-w", "abc"}, "invalid window length 'abc'"},
        {{"-w", ""}, "invalid window length ''"},
        {{"--encoding", "latin1"}, "unknown encoding 'latin1'"},
        {{"--min", "1"}, "--min needs --max"},
        {{"--max", "9"}, "--max needs --min"},
        {{"--min", "x", "--max", "9"}, "invalid length bound for --min 'x'"},
        {{"--min", "1", "--max", "9z"}, "invalid length bound for --max '9z'"},
        {{"-o", ""}, "empty file name"},
    };
    for (const Case& c : cases) {
        const ExtractOptionsResult r = Parse(c.args);
        EXPECT_FALSE(r.ok) << c.error_part;
        EXPECT_NE(r.error.find(c.error_part), std::string::npos)
            << "error: " << r.error << "\nexpected part: " << c.error_part;
    }
}

TEST(ExtractOptions, NumberArgumentsFollowTheEditsReading) {
    constexpr auto kMax64 = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin64 = std::numeric_limits<std::int64_t>::min();
    const std::pair<std::string_view, std::optional<std::int64_t>> cases[] = {
        {"0", 0},
        {"42", 42},
        {" 7 ", 7},
        {"1,000", 1000},
        {"2.5", 2},
        {"3.5", 4},
        {"-2.5", -2},
        {"(12)", -12},
        {"+8", 8},
        {"1e3", 1000},
        {".5", 0},
        {"1e30", kMax64},
        {"-1e30", kMin64},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"12x", std::nullopt},
        {"1.2.3", std::nullopt},
        {"e5", std::nullopt},
        {"1e", std::nullopt},
        {"-", std::nullopt},
        {",", std::nullopt},
        {"(3", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(ReadNumberArgument(text), expected) << "text: '" << text << "'";
    }
    EXPECT_EQ(ReadNumberArgument32("2000000000"), 2000000000);
    EXPECT_EQ(ReadNumberArgument32("1e12"), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(ReadNumberArgument32("-1e12"), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(ReadNumberArgument32("x"), std::nullopt);
}

}  // namespace
}  // namespace quillmere
