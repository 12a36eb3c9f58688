/*
 * Tests ProvenanceBook and BuildRecordCsv. The book keeps the first capture remembered for a
 * record until Clear, and a lookup ignores whitespace around the record. The CSV gets one row for
 * each line of the record list, and the capture's fields are filled where the book holds one.
 */
#include "core/record_provenance.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

// Every capture carries the same time string, so the CSV expectations can spell it out.
std::shared_ptr<const Provenance> Capture(std::string keyword, std::string address) {
    return std::make_shared<Provenance>(
        Provenance{std::move(keyword), std::move(address), "2026-12-13T16:40:05+08:00"});
}

TEST(RecordProvenanceTest, FirstCaptureSinceClearWins) {
    ProvenanceBook book;
    book.Remember("http://a.taobao.com", Capture("手机+壳", "http://www.baidu.com/s?wd=1"));
    // A second capture for a record already held is ignored.
    book.Remember("http://a.taobao.com", Capture("later", "http://www.baidu.com/s?wd=2"));
    ASSERT_NE(book.Find("http://a.taobao.com"), nullptr);
    EXPECT_EQ(book.Find("http://a.taobao.com")->keyword, "手机+壳");
    // Leading spaces and a trailing tab around the record still find it.
    EXPECT_EQ(book.Find("  http://a.taobao.com\t")->address, "http://www.baidu.com/s?wd=1");
    EXPECT_EQ(book.Find("http://typed.by.hand"), nullptr);

    book.Clear();
    EXPECT_EQ(book.Find("http://a.taobao.com"), nullptr);
    // After Clear, the next capture for the record is the one kept.
    book.Remember("http://a.taobao.com", Capture("later", "http://www.baidu.com/s?wd=2"));
    EXPECT_EQ(book.Find("http://a.taobao.com")->keyword, "later");
}

TEST(RecordProvenanceTest, CsvBytes) {
    ProvenanceBook book;
    book.Remember("http://a.taobao.com", Capture("手机+壳", "http://h/s?wd=a,b"));
    book.Remember("http://b.taobao.com/\"q\"", Capture("", "http://h/p"));
    const std::string list =
        "http://a.taobao.com\r\ntyped, by hand\r\nhttp://b.taobao.com/\"q\"\r\nhttp://a.taobao.com";
    // Rows keep the list's order and its duplicates. A line with no capture gets empty fields, and
    // the last line needs no CR LF. Every row ends in CR LF. Fields holding a comma or quote are
    // quoted, with inner quotes doubled.
    EXPECT_EQ(BuildRecordCsv(list, book),
              "\xEF\xBB\xBF"
              "记录,关键字,网址,时间\r\n"
              "http://a.taobao.com,手机+壳,\"http://h/s?wd=a,b\",2026-12-13T16:40:05+08:00\r\n"
              "\"typed, by hand\",,,\r\n"
              "\"http://b.taobao.com/\"\"q\"\"\",,http://h/p,2026-12-13T16:40:05+08:00\r\n"
              "http://a.taobao.com,手机+壳,\"http://h/s?wd=a,b\",2026-12-13T16:40:05+08:00\r\n");
    // An empty list gives only the byte order mark and the header.
    EXPECT_EQ(BuildRecordCsv("", book), "\xEF\xBB\xBF记录,关键字,网址,时间\r\n");
}

}  // namespace
}  // namespace quillmere
