// The capture session: what a capture appends to the stream, what it reports
// by signal and in which order, and the rescan of the whole stream.
#include "gui/main_window/capture_session.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStringList>
#include <string>

namespace {

RecordParameters Params(std::int32_t window) {
    RecordParameters params;
    params.prefix = "http://";
    params.marker = "taobao.com";
    params.window = window;
    return params;
}

TEST(CaptureSessionTest, CaptureAppendsThePageTextAndScansOnlyThatPage) {
    CaptureSession session;
    EXPECT_FALSE(session.isEnabled());
    EXPECT_EQ(session.stream().Size(), 0);

    QStringList events;
    QObject::connect(&session, &CaptureSession::pageCaptured,
                     [&](const QString& text) { events << "page:" + text; });
    QObject::connect(&session, &CaptureSession::recordFound,
                     [&](const QString& record) { events << "record:" + record; });
    QSignalSpy progress(&session, &CaptureSession::progress);

    const QString first = QStringLiteral("<body>\n<p>http://a.taobao.com</p></body>");
    const quillmere::ScanResult one = session.captureMarkup(first, Params(50));
    EXPECT_EQ(one.records, 1);
    EXPECT_FALSE(one.stopped_by_error);
    // The page text keeps the markup's line breaks as CR LF and is followed by one.
    const std::string first_text = "<body>\r\n<p>http://a.taobao.com</p></body>";
    EXPECT_EQ(std::string(session.stream().View()), first_text + "\r\n");
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0], QStringLiteral("page:") + QString::fromStdString(first_text));
    EXPECT_EQ(events[1], QStringLiteral("record:http://a.taobao.com"));
    ASSERT_GE(progress.size(), 2);
    EXPECT_EQ(progress.first().at(0).toInt(), 0);
    EXPECT_EQ(progress.last().at(0).toInt(), 0);

    // A second page: only its own records are reported.
    events.clear();
    const quillmere::ScanResult two = session.captureMarkup(
        QStringLiteral("<body><p>http://b.taobao.com</p></body>"), Params(50));
    EXPECT_EQ(two.records, 1);
    EXPECT_EQ(events.last(), QStringLiteral("record:http://b.taobao.com"));
    EXPECT_GT(session.stream().Size(), static_cast<std::int64_t>(first_text.size()));

    // The rescan captures nothing and reports the records of both pages.
    const std::int64_t size = session.stream().Size();
    events.clear();
    const quillmere::ScanResult all = session.rescan(Params(50));
    EXPECT_EQ(all.records, 2);
    EXPECT_EQ(events, (QStringList{QStringLiteral("record:http://a.taobao.com"),
                                   QStringLiteral("record:http://b.taobao.com")}));
    EXPECT_EQ(session.stream().Size(), size);
}

TEST(CaptureSessionTest, TheWindowLengthLimitsTheRecords) {
    struct Case {
        std::int32_t window;
        qsizetype records;
    };
    // "http://a.taobao.com" is 19 bytes: a window of 18 bytes can't hold it.
    for (const Case& c : {Case{50, 1}, Case{19, 1}, Case{18, 0}, Case{0, 0}}) {
        CaptureSession session;
        QSignalSpy found(&session, &CaptureSession::recordFound);
        session.captureMarkup(QStringLiteral("<p>http://a.taobao.com</p>"), Params(c.window));
        EXPECT_EQ(found.size(), c.records) << "window " << c.window;
        found.clear();
        session.rescan(Params(c.window));
        EXPECT_EQ(found.size(), c.records) << "rescan, window " << c.window;
    }
}

}  // namespace
