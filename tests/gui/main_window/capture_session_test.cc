// The capture session: what a capture appends to the stream, what it reports
// by signal and in which order, and the rescan of the whole stream.
#include "gui/main_window/capture_session.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStringList>
#include <string>

#include "gui/testing/gui_wait.h"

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
    EXPECT_EQ(session.streamSize(), 0);
    EXPECT_TRUE(session.isIdle());

    QStringList events;
    QObject::connect(&session, &CaptureSession::pageCaptured,
                     [&](const QString& text) { events << "page:" + text; });
    QObject::connect(&session, &CaptureSession::recordsFound, [&](const QStringList& records) {
        for (const QString& record : records) events << "record:" + record;
    });
    QObject::connect(&session, &CaptureSession::scanFinished,
                     [&](qint64 records, const QString& error) {
                         events << QStringLiteral("end:%1 %2").arg(records).arg(error);
                     });
    QSignalSpy progress(&session, &CaptureSession::progress);
    const auto scanned = [&] { return WaitUntil([&] { return session.isIdle(); }); };

    const QString first = QStringLiteral("<body>\n<p>http://a.taobao.com</p></body>");
    session.captureMarkup(first, Params(50));
    ASSERT_TRUE(scanned());
    // The page text keeps the markup's line breaks as CR LF and is followed by one.
    const std::string first_text = "<body>\r\n<p>http://a.taobao.com</p></body>";
    EXPECT_EQ(session.streamBytes(), first_text + "\r\n");
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events[0], QStringLiteral("page:") + QString::fromStdString(first_text));
    EXPECT_EQ(events[1], QStringLiteral("record:http://a.taobao.com"));
    EXPECT_EQ(events[2], QStringLiteral("end:1 "));
    ASSERT_GE(progress.size(), 2);
    EXPECT_EQ(progress.first().at(0).toInt(), 0);
    EXPECT_EQ(progress.last().at(0).toInt(), 0);

    // A second page: only its own records are reported.
    events.clear();
    session.captureMarkup(QStringLiteral("<body><p>http://b.taobao.com</p></body>"), Params(50));
    ASSERT_TRUE(scanned());
    EXPECT_EQ(events.mid(1), (QStringList{"record:http://b.taobao.com", "end:1 "}));
    EXPECT_GT(session.streamSize(), static_cast<std::int64_t>(first_text.size()));

    // The rescan captures nothing and reports the records of both pages.
    const std::int64_t size = session.streamSize();
    events.clear();
    session.rescan(Params(50));
    ASSERT_TRUE(scanned());
    EXPECT_EQ(events, (QStringList{QStringLiteral("record:http://a.taobao.com"),
                                   QStringLiteral("record:http://b.taobao.com"), "end:2 "}));
    EXPECT_EQ(session.streamSize(), size);
}

TEST(CaptureSessionTest, TheWindowLengthLimitsTheRecords) {
    struct Case {
        std::int32_t window;
        qsizetype records;
    };
    // "http://a.taobao.com" is 19 bytes: a window of 18 bytes can't hold it.
    for (const Case& c : {Case{50, 1}, Case{19, 1}, Case{18, 0}, Case{0, 0}}) {
        CaptureSession session;
        qsizetype found = 0;
        QObject::connect(&session, &CaptureSession::recordsFound,
                         [&](const QStringList& records) { found += records.size(); });
        session.captureMarkup(QStringLiteral("<p>http://a.taobao.com</p>"), Params(c.window));
        ASSERT_TRUE(WaitUntil([&] { return session.isIdle(); }));
        EXPECT_EQ(found, c.records) << "window " << c.window;
        found = 0;
        session.rescan(Params(c.window));
        ASSERT_TRUE(WaitUntil([&] { return session.isIdle(); }));
        EXPECT_EQ(found, c.records) << "rescan, window " << c.window;
    }
}

}  // namespace
