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

TEST(CsvTableTest, RowsEndWithCrLf) {
    std::string out;
    AppendCsvRow(out, {"a", "b,c", ""});
    AppendCsvRow(out, {"", "", ""});
    EXPECT_EQ(out, "a,\"b,c\",\r\n,,\r\n");
}

}  // namespace
}  // namespace quillmere
