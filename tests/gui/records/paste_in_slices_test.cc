// A long paste into a record list's box goes in a slice at a time: it ends
// with the same box, rows, origins and store as the same text put in as one
// change, the box's counter and the progress follow each slice, the box takes
// no keys meanwhile, and one Ctrl+Z takes the whole paste back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "capture/result_rows.h"
#include "capture/session_recovery.h"
#include "capture/session_writer.h"
#include "core/record_list.h"
#include "gui/records/line_list_memo.h"
#include "gui/records/record_list_editor.h"

namespace {

// A row as compared: its text and its origin's values ("-" for none).
using Seen = std::pair<std::string, std::string>;

std::string OriginOf(const std::shared_ptr<const quillmere::Provenance>& origin) {
    if (origin == nullptr) return "-";
    return origin->keyword + "|" + origin->address + "|" + origin->time + "|" +
           origin->captured_text.value_or("<as captured>");
}

std::vector<Seen> Snapshot(const quillmere::RecordList& list) {
    std::vector<Seen> out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        out.emplace_back(list.row(i).text, OriginOf(list.row(i).origin));
    }
    return out;
}

// A result list's box, editor, rows and store.
struct RecordBox {
    explicit RecordBox(const QString& folder, QPlainTextEdit::LineWrapMode wrap)
        : memo(&edit),
          writer(std::make_unique<SessionWriter>(folder, &rows)),
          editor(&memo, &rows) {
        edit.setLineWrapMode(wrap);
        edit.resize(400, 300);
        edit.show();
        QStringList captured;
        for (int i = 0; i < 40; ++i) captured << QStringLiteral("http://c%1.taobao.com").arg(i);
        rows.append(captured, std::make_shared<const quillmere::Provenance>(quillmere::Provenance{
                                  "k", "http://127.0.0.1/s?wd=k", "2026-12-14T10:00:00+08:00"}));
    }

    // Selects [from, to) of the document.
    void select(int from, int to) {
        QTextCursor cursor(edit.document());
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        edit.setTextCursor(cursor);
    }

    // The rows the store gives back at the next start (after the writer
    // ended, as after a kill).
    std::vector<Seen> stored(const QString& folder) {
        writer->waitForStore();
        writer->keepStoreForNextStart();
        writer.reset();
        SessionRecovery recovery(folder);
        recovery.claim();
        const RecoveredRows back = recovery.takeRows();
        std::vector<Seen> out;
        for (const quillmere::RecordRow& row : back.rows) {
            out.emplace_back(row.text, OriginOf(row.origin));
        }
        recovery.removeRestored();
        return out;
    }

    QPlainTextEdit edit;
    LineListMemo memo;
    ResultRows rows;
    std::unique_ptr<SessionWriter> writer;
    RecordListEditor editor;
};

// About 1 MB of lines. The first line is as long as puts the CR of a CR LF
// last in the first slice; a lone LF, a lone CR, a U+2028 and a U+2029 end
// lines too.
QString LongPaste() {
    QString text = QString(15, u'f');
    while (text.size() < 16 * LineListMemo::kPasteSliceChars) {
        text += QStringLiteral("\r\nhttp://p%1.taobao.com/item/x")
                    .arg(text.size(), 8, 10, QLatin1Char('0'));
    }
    text += QStringLiteral("\nlf\rcr") + QChar(QChar::LineSeparator) + QStringLiteral("ls") +
            QChar(QChar::ParagraphSeparator) + QStringLiteral("ps 中文\r\nlast");
    return text;
}

TEST(PasteInSlicesTest, EndsAsOnePasteWithTheCounterAndProgressFollowing) {
    ASSERT_EQ(LongPaste()[LineListMemo::kPasteSliceChars - 1], u'\r');
    struct Case {
        const char* name;
        QPlainTextEdit::LineWrapMode wrap;
        int from;  // the selection the paste replaces, in the document
        int to;
    };
    const Case cases[] = {
        {"over lines in the middle", QPlainTextEdit::NoWrap, 100, 260},
        {"inside a line", QPlainTextEdit::NoWrap, 30, 30},
        {"at the end", QPlainTextEdit::NoWrap, -1, -1},
        {"over lines, wrapped", QPlainTextEdit::WidgetWidth, 100, 260},
    };
    const QString paste = LongPaste();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir sliced_folder;
        QTemporaryDir whole_folder;
        RecordBox sliced(sliced_folder.path(), c.wrap);
        RecordBox whole(whole_folder.path(), c.wrap);
        const int end = sliced.edit.document()->characterCount() - 1;
        const int from = c.from < 0 ? end : c.from;
        const int to = c.to < 0 ? end : c.to;
        const QString before = sliced.memo.text();

        // The same text put in as one change.
        whole.select(from, to);
        whole.edit.textCursor().insertText(paste);

        // Ctrl+V: the slices come from the event loop.
        std::vector<int> progress;
        bool counterFollows = true;
        bool readOnlyMeanwhile = true;
        int changes = 0;
        QObject::connect(&sliced.memo, &LineListMemo::progress, [&](int percent) {
            progress.push_back(percent);
            if (percent < 100) readOnlyMeanwhile = readOnlyMeanwhile && sliced.edit.isReadOnly();
        });
        QObject::connect(&sliced.memo, &LineListMemo::changed, [&] {
            ++changes;
            counterFollows =
                counterFollows && sliced.memo.count() == sliced.rows.records().LineCount();
        });
        sliced.select(from, to);
        QApplication::clipboard()->setText(paste);
        sliced.edit.setFocus();
        QTest::keyClick(&sliced.edit, Qt::Key_V, Qt::ControlModifier);
        EXPECT_TRUE(sliced.memo.pasting());
        const QDeadlineTimer deadline(60000);
        while (sliced.memo.pasting() && !deadline.hasExpired()) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        ASSERT_FALSE(sliced.memo.pasting());

        EXPECT_GE(changes, 4);
        EXPECT_TRUE(counterFollows);
        EXPECT_TRUE(readOnlyMeanwhile);
        EXPECT_FALSE(sliced.edit.isReadOnly());
        ASSERT_FALSE(progress.empty());
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_EQ(progress.back(), 100);
        EXPECT_EQ(sliced.memo.text(), whole.memo.text());
        EXPECT_EQ(sliced.memo.count(), whole.memo.count());
        const std::vector<Seen> rows = Snapshot(sliced.rows.records());
        EXPECT_EQ(rows, Snapshot(whole.rows.records()));
        // The cursor ends after the pasted text.
        EXPECT_TRUE(sliced.edit.document()
                        ->toPlainText()
                        .left(sliced.edit.textCursor().position())
                        .endsWith(QStringLiteral("last")));

        // One Ctrl+Z takes it all back.
        QTest::keyClick(&sliced.edit, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(sliced.memo.text(), before);
        EXPECT_EQ(sliced.memo.count(), sliced.rows.records().LineCount());
        QTest::keyClick(&sliced.edit, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(sliced.memo.text(), whole.memo.text());

        EXPECT_EQ(sliced.stored(sliced_folder.path()), Snapshot(sliced.rows.records()));
        EXPECT_EQ(whole.stored(whole_folder.path()), rows);
    }
}

// A "CLR" while the slices come drops the rest; the box takes keys again.
TEST(PasteInSlicesTest, ClearStopsAPasteUnderWay) {
    QTemporaryDir folder;
    RecordBox box(folder.path(), QPlainTextEdit::NoWrap);
    QApplication::clipboard()->setText(LongPaste());
    box.edit.setFocus();
    QTest::keyClick(&box.edit, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(box.memo.pasting());
    box.rows.clear();
    EXPECT_FALSE(box.memo.pasting());
    EXPECT_FALSE(box.edit.isReadOnly());
    // Slices still queued add nothing.
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(box.memo.text(), QString());
    EXPECT_EQ(box.rows.records().size(), 0u);
}

}  // namespace
