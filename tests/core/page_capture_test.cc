#include "core/page_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillmere {
namespace {

using ::testing::ElementsAre;

struct Capturer {
    CaptureStream stream;
    std::vector<std::string> records;

    void Capture(std::string_view markup, std::int64_t window = 50) {
        ScanCallbacks callbacks;
        callbacks.on_record = [&](std::string_view r) { records.emplace_back(r); };
        CapturePage(stream, markup, ScanParams{"http://", "taobao.com", window}, callbacks);
    }
};

TEST(PageCaptureTest, PageTextIsMarkupAndCrLf) {
    EXPECT_EQ(PageText("<body>x</body>"), "<body>x</body>\r\n");
    EXPECT_EQ(PageText(""), "\r\n");
}

TEST(PageCaptureTest, LineBreaksBecomeCrLf) {
    EXPECT_EQ(WithCrLfLineBreaks("a\nb\r\nc\n\n"), "a\r\nb\r\nc\r\n\r\n");
    EXPECT_EQ(WithCrLfLineBreaks("\nx\ry"), "\r\nx\ry");
    EXPECT_EQ(WithCrLfLineBreaks(""), "");
}

TEST(PageCaptureTest, EachCaptureAppendsAndYieldsOnlyItsOwnRecords) {
    Capturer c;
    const std::string page_a =
        "<body>http://a.taobao.com" + std::string(80, ' ') + "http://end.taobao.com</body>";
    c.Capture(page_a);
    c.Capture("<body>http://b.taobao.com</body>");
    c.Capture("<body>http://a.taobao.com</body>");  // the same record again is reported again
    EXPECT_THAT(c.records, ElementsAre("http://a.taobao.com", "http://end.taobao.com",
                                       "http://b.taobao.com", "http://a.taobao.com"));
    EXPECT_EQ(c.stream.View(), PageText(page_a) + PageText("<body>http://b.taobao.com</body>") +
                                   PageText("<body>http://a.taobao.com</body>"));
}

TEST(PageCaptureTest, ShortPagesAreKeptAndScanned) {
    Capturer c;
    c.Capture(std::string(120, 'x'));
    c.Capture("http://s.taobao.com");  // shorter than the window
    c.Capture("tiny");
    EXPECT_THAT(c.records, ElementsAre("http://s.taobao.com"));
    EXPECT_EQ(c.stream.Size(), 122 + 21 + 6);
}

TEST(PageCaptureTest, NoRecordSpansTwoPages) {
    Capturer c;
    c.Capture("<p>http://half");
    c.Capture(".taobao.com</p>");
    EXPECT_TRUE(c.records.empty());
}

TEST(PageCaptureTest, RescanCoversTheWholeStream) {
    Capturer c;
    c.Capture("http://a.taobao.com http://half");
    c.Capture(".taobao.com");
    std::vector<std::string> again;
    ScanCallbacks callbacks;
    callbacks.on_record = [&](std::string_view r) { again.emplace_back(r); };
    RescanStream(c.stream, ScanParams{"http://", "taobao.com", 50}, callbacks);
    // The rescan sees the stream as one text, so it also finds what spans two pages.
    EXPECT_THAT(c.records, ElementsAre("http://a.taobao.com"));
    EXPECT_THAT(again, ElementsAre("http://a.taobao.com", "http://half\r\n.taobao.com"));
}

}  // namespace
}  // namespace quillmere
