#include "core/csv_table.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

TEST(CsvTableTest, QuotesWhereNeeded) {
    struct Case {
        std::string field;
        std::string expected;
    };
    const Case cases[] = {
        {"", ""},
        {"http://a.taobao.com", "http://a.taobao.com"},
        {"手机+壳", "手机+壳"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"lf\nonly", "\"lf\nonly\""},
        {" blanks kept ", " blanks kept "},
    };
    for (const Case& c : cases) EXPECT_EQ(CsvField(c.field), c.expected) << c.field;
}

// A cell that starts a formula is evaluated by spreadsheets even in quotes;
// it is written after a "'", which makes it text. Only the first byte counts.
TEST(CsvTableTest, CellsThatStartAFormulaBecomeText) {
    struct Case {
        std::string field;
        std::string expected;
    };
    const Case cases[] = {
        {"=1-1", "'=1-1"},
        {"+1", "'+1"},
        {"-5", "'-5"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tcell", "'\tcell"},
        {"=HYPERLINK(\"http://evil.taobao.com", "\"'=HYPERLINK(\"\"http://evil.taobao.com\""},
        {"=a,b", "\"'=a,b\""},
        {"\r=1", "\"'\r=1\""},
        {"-\r\n+", "\"'-\r\n+\""},
        {"=", "'="},
        // Not at the start, or after a blank or a line feed: left as it is.
        {"a=b", "a=b"},
        {"http://a.taobao.com/-@+", "http://a.taobao.com/-@+"},
        {" =1", " =1"},
        {"'=1", "'=1"},
        {"\n=1", "\"\n=1\""},
        {"手机+壳", "手机+壳"},
    };
    for (const Case& c : cases) EXPECT_EQ(CsvField(c.field), c.expected) << c.field;
}

TEST(CsvTableTest, RowsEndWithCrLf) {
    std::string out;
    AppendCsvRow(out, {"a", "b,c", ""});
    AppendCsvRow(out, {"", "", ""});
    AppendCsvRow(out, {"=1+1", "-x", "@"});
    EXPECT_EQ(out, "a,\"b,c\",\r\n,,\r\n'=1+1,'-x,'@\r\n");
}

}  // namespace
}  // namespace quillmere
