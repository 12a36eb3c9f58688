#include "cli/extract_options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {
namespace {

struct Parsed {
    bool ok = false;
    ExtractOptions options;
    std::string error;
};

Parsed Parse(std::vector<std::string_view> args) {
    Parsed r;
    r.ok = ParseExtractOptions(args, &r.options, &r.error);
    return r;
}

TEST(ExtractOptions, DefaultsAreThoseOfTheWindow) {
    const Parsed r = Parse({});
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
        {{"-p", "-", "-m", "", "-w", "3", "-w", "1"}, "-", "", 1},
        {{"--marker=a=b"}, "http://", "a=b", 50},
    };
    for (const Case& c : cases) {
        const Parsed r = Parse(c.args);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.options.prefix, c.prefix);
        EXPECT_EQ(r.options.marker, c.marker);
        EXPECT_EQ(r.options.window, c.window);
    }
}

TEST(ExtractOptions, FilesInOrderWithDashAndDoubleDash) {
    const Parsed r = Parse({"a.html", "-", "-w", "9", "b", "--", "-p", "--x", "-"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.files, (std::vector<std::string>{"a.html", "-", "b", "-p", "--x", "-"}));
    EXPECT_EQ(r.options.window, 9);
}

TEST(ExtractOptions, EncodingFilterAndOutput) {
    const Parsed r = Parse({"--encoding", "GBK", "--min", "3", "--max=1,000", "-o", "out.txt"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.encoding, Encoding::Gbk);
    EXPECT_EQ(r.options.min_length, std::optional<std::int64_t>(3));
    EXPECT_EQ(r.options.max_length, std::optional<std::int64_t>(1000));
    EXPECT_EQ(r.options.output, std::optional<std::string>("out.txt"));
}

TEST(ExtractOptions, OutputConventions) {
    Parsed r = Parse({"-Hc0uj3", "--json", "--output-encoding=GBK", "--encoding", "gb2312", "f"});
    ASSERT_FALSE(r.ok);  // --json with -c
    r = Parse({"-H0uqj", "3", "--json", "--output-encoding=GBK", "--encoding", "cp936", "f"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.file_names, FileNames::Always);
    EXPECT_TRUE(r.options.null);
    EXPECT_TRUE(r.options.unique);
    EXPECT_TRUE(r.options.quiet);
    EXPECT_TRUE(r.options.json);
    EXPECT_FALSE(r.options.count);
    EXPECT_EQ(r.options.threads, 3);
    EXPECT_EQ(r.options.encoding, Encoding::Gbk);
    EXPECT_EQ(r.options.output_encoding, Encoding::Gbk);
    EXPECT_EQ(r.options.files, std::vector<std::string>{"f"});
    // The last of -H and --no-filename wins; long names may be abbreviated.
    r = Parse({"-H", "--no-filename", "--count", "--thr=0", "--uniq"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.file_names, FileNames::Never);
    EXPECT_TRUE(r.options.count);
    EXPECT_TRUE(r.options.unique);
    EXPECT_EQ(r.options.threads, 0);
}

TEST(ExtractOptions, HelpAndVersionStopParsing) {
    for (const auto& args : std::vector<std::vector<std::string_view>>{
             {"-h"}, {"--help"}, {"a.html", "-h", "--bogus"}, {"--min", "1", "--help"}, {"-hx"}}) {
        const Parsed r = Parse(args);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_TRUE(r.options.help);
    }
    for (const auto& args : std::vector<std::vector<std::string_view>>{
             {"-V"}, {"--version"}, {"--vers", "-w", "x"}, {"--max", "1", "-V"}}) {
        const Parsed r = Parse(args);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_TRUE(r.options.version);
    }
}

TEST(ExtractOptions, RepeatedParsesStartAfresh) {
    // The C library's parser keeps state between calls; each parse resets it.
    ASSERT_FALSE(Parse({"-wx"}).ok);
    const Parsed r = Parse({"-w", "7", "a"});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.options.window, 7);
    EXPECT_EQ(r.options.files, std::vector<std::string>{"a"});
}

TEST(ExtractOptions, UsageErrors) {
    struct Case {
        std::vector<std::string_view> args;
        std::string error_part;
    };
    const Case cases[] = {
        {{"-x"}, "unknown option '-x'"},
        {{"--prefixx=a"}, "unknown option '--prefixx'"},
        {{"-qx"}, "unknown option '-x'"},
        {{"--m=x"}, "ambiguous option '--m'"},
        {{"--json=1"}, "option '--json' takes no value"},
        {{"--help=yes"}, "takes no value"},
        {{"-p"}, "-p/--prefix needs a value"},
        {{"a.html", "--window"}, "-w/--window needs a value"},
        {{"-w", "abc"}, "invalid window length 'abc'"},
        {{"-w", ""}, "invalid window length ''"},
        {{"-w", "-1"}, "invalid window length '-1': must be at least 1"},
        {{"-w0"}, "invalid window length '0': must be at least 1"},
        {{"--window=0.4"}, "invalid window length '0.4': must be at least 1"},
        {{"-w", "-1e30"}, "invalid window length '-1e30': must be at least 1"},
        {{"--encoding", "latin1"}, "unknown encoding 'latin1'"},
        {{"--output-encoding", "utf-16"}, "unknown encoding 'utf-16'"},
        {{"--output-encoding", "gbk"}, "--output-encoding gbk needs --encoding gbk"},
        {{"-j", "-1"}, "invalid thread count '-1'"},
        {{"--threads=many"}, "invalid thread count 'many'"},
        {{"-j"}, "-j/--threads needs a value"},
        {{"-c", "--json"}, "cannot be used together"},
        {{"-q", "-o", "x"}, "cannot be used with -o/--output"},
        {{"--min", "1"}, "--min needs --max"},
        {{"--max", "9"}, "--max needs --min"},
        {{"--min", "x", "--max", "9"}, "invalid length bound for --min 'x'"},
        {{"--min", "1", "--max", "9z"}, "invalid length bound for --max '9z'"},
        {{"-o", ""}, "empty file name"},
    };
    for (const Case& c : cases) {
        const Parsed r = Parse(c.args);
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
