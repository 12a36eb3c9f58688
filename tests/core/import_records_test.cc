// Reading an imported file: text lines as they are, a CSV the program
// exported cell by cell with its formula guards taken off.
#include "core/import_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/csv_table.h"

namespace quillmere {
namespace {

TEST(ImportRecordsTest, ReadsTextFilesAndExportedTables) {
    const std::string bom(kUtf8Bom);
    const struct {
        const char* name;
        std::string bytes;
        std::vector<ImportLine> expected;
    } cases[] = {
        {"text lines, CR LF or LF, blank lines skipped, blanks kept",
         "http://a.taobao.com\r\n\r\n http://b.taobao.com\nlast",
         {{"http://a.taobao.com", "", "", ""},
          {" http://b.taobao.com", "", "", ""},
          {"last", "", "", ""}}},
        {"a line that looks like a cell stays as it is",
         "'=1-1\r\n\"q\"\r\n",
         {{"'=1-1", "", "", ""}, {"\"q\"", "", "", ""}}},
        {"the result list's table",
         bom + "记录,关键字,网址,时间\r\nhttp://a.taobao.com,k,http://u/"
               ",2026-12-14T10:00:00+08:00\r\n",
         {{"http://a.taobao.com", "k", "http://u/", "2026-12-14T10:00:00+08:00"}}},
        {"the result list's table with its engine column",
         bom + "记录,关键字,网址,时间,引擎\r\nhttp://a.taobao.com,k,http://u/,t,百度\r\n",
         {{"http://a.taobao.com", "k", "http://u/", "t"}}},
        {"quotes, commas and line breaks in cells; formula guards taken off",
         bom + "记录,关键字,网址,时间\r\n\"a,\"\"b\"\"\r\nc\",'=1-1,'+x,t\r\n'plain,,,\r\n",
         {{"a,\"b\"\r\nc", "=1-1", "+x", "t"}, {"'plain", "", "", ""}}},
        {"the library's table, without a byte-order mark",
         "记录,关键字,网址,首次时间,最近时间,次数\r\n\"'=HYPERLINK(\"\"x\"\")\",k,u,t1,t2,3\r\n,k,"
         "u,t,t,1\r\n",
         {{"=HYPERLINK(\"x\")", "k", "u", "t1"}}},
        {"empty", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadImportFile(c.bytes), c.expected);
    }
}

// Whatever the export writes, the import reads back as it was.
TEST(ImportRecordsTest, EveryExportedCellComesBack) {
    for (const char* text : {"=1-1", "+a", "-b", "@c", "\tt", "\rr", "'x", "a,\"b\"\r\nc"}) {
        SCOPED_TRACE(text);
        std::string table = "记录,关键字,网址,时间\r\n";
        AppendCsvRow(table, {text, text, "", ""});
        const std::vector<ImportLine> lines = ReadImportFile(table);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, text);
        EXPECT_EQ(lines[0].keyword, text);
    }
}

}  // namespace
}  // namespace quillmere
