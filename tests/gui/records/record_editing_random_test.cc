// The result list's text box, its editor and its rows driven together at
// random: captures appended, text typed and pasted anywhere, ranges deleted
// across lines, Enter inside records, the box's own undo, "CLR" and "去重"
// with and without their undo. After every step the box and the rows hold the
// same lines, every row the step did not touch keeps its text and its origin,
// and "CLR", "去重" and their undo give exactly the rows they promise. At the
// end of each round the session store, written behind, gives back exactly
// the rows and their origins, and how the list ends.
//
// The seed is printed; QUILLMERE_TEST_SEED=<seed> replays a failure.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "capture/result_rows.h"
#include "capture/session_recovery.h"
#include "capture/session_writer.h"
#include "core/record_list.h"
#include "gui/records/line_list_memo.h"
#include "gui/records/record_list_editor.h"

namespace {

// A row as the test compares it: its text and its origin's values ("-" for
// a row without one).
struct Seen {
    std::string text;
    std::string origin;
    friend bool operator==(const Seen&, const Seen&) = default;
};

std::string OriginOf(const std::shared_ptr<const quillmere::Provenance>& origin) {
    if (origin == nullptr) return "-";
    return origin->keyword + "|" + origin->address + "|" + origin->time + "|" +
           origin->captured_text.value_or("<as captured>");
}

std::ostream& operator<<(std::ostream& os, const Seen& row) {
    return os << '"' << row.text << "\" @ " << row.origin;
}

std::vector<Seen> Snapshot(const ResultRows& rows) {
    std::vector<Seen> out;
    const quillmere::RecordList& list = rows.records();
    for (std::size_t i = 0; i < list.size(); ++i) {
        out.push_back({list.row(i).text, OriginOf(list.row(i).origin)});
    }
    return out;
}

// What "去重" leaves: the first row of each text without the blanks around it.
std::vector<Seen> WithoutRepeats(const std::vector<Seen>& rows) {
    const auto trimmed = [](const std::string& text) {
        const std::size_t from = text.find_first_not_of(" \t");
        if (from == std::string::npos) return std::string();
        return text.substr(from, text.find_last_not_of(" \t") - from + 1);
    };
    std::set<std::string> seen;
    std::vector<Seen> out;
    for (const Seen& row : rows) {
        if (seen.insert(trimmed(row.text)).second) out.push_back(row);
    }
    return out;
}

quint32 Seed() {
    if (const char* given = std::getenv("QUILLMERE_TEST_SEED")) {
        return static_cast<quint32>(std::strtoul(given, nullptr, 10));
    }
    return 20261214;
}

class RecordEditingRandomTest : public ::testing::Test {
protected:
    // A fresh box, editor, rows and writer whose store goes to `folder`. The
    // result lists don't wrap their lines (the box then finds lines by the
    // view's line counts); other boxes do.
    void Build(const QString& folder, QPlainTextEdit::LineWrapMode wrap) {
        edit_ = std::make_unique<QPlainTextEdit>();
        edit_->setLineWrapMode(wrap);
        memo_ = std::make_unique<LineListMemo>(edit_.get());
        rows_ = std::make_unique<ResultRows>();
        writer_ = std::make_unique<SessionWriter>(folder, rows_.get());
        editor_ = std::make_unique<RecordListEditor>(memo_.get(), rows_.get());
        QObject::connect(memo_.get(), &LineListMemo::linesReplaced,
                         [this](qint64 first, qint64 oldCount, const QStringList& lines) {
                             replaced_.push_back({first, oldCount, lines.size()});
                         });
    }

    // The writer ends and keeps its store for the next start, as after a kill.
    void EndKeepingTheStore() {
        editor_.reset();
        writer_->waitForStore();
        writer_->keepStoreForNextStart();
        writer_.reset();
        rows_.reset();
        memo_.reset();
        edit_.reset();
    }

    // A random place in the box's document.
    int Position() { return random_.bounded(edit_->document()->characterCount()); }

    // Selects [from, to) of the document (a cursor, as a click and a drag put it).
    void Select(int from, int to) {
        QTextCursor cursor(edit_->document());
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        edit_->setTextCursor(cursor);
    }

    // Typed texts hold Latin-1 only (a key event per character); pasted ones
    // may hold anything.
    QString RandomText(int maxChars, bool typed) {
        static const QString kTyped = QStringLiteral("abcxyz019./:-_ ");
        static const QString kPasted = QStringLiteral("abcxyz019./:-_ 中文\t");
        const QString& kChars = typed ? kTyped : kPasted;
        QString text;
        const int n = 1 + random_.bounded(maxChars);
        for (int i = 0; i < n; ++i) text += kChars[random_.bounded(kChars.size())];
        return text;
    }

    // A record of a small set of shops, sometimes with blanks around it, so
    // that repeats come up.
    QString RandomRecord() {
        QString record = QStringLiteral("http://s%1.taobao.com").arg(random_.bounded(25));
        if (random_.bounded(6) == 0) record = QStringLiteral("  ") + record;
        if (random_.bounded(6) == 0) record += QStringLiteral(" ");
        return record;
    }

    // One random step; returns what it was, for the trace.
    std::string Step(int number) {
        const std::vector<Seen> before = Snapshot(*rows_);
        const qint64 rawBefore = memo_->rawLineCount();
        replaced_.clear();
        // What the step promises for the rows; none: only the rows outside
        // the lines the box replaced are promised.
        std::optional<std::vector<Seen>> promised;
        std::string what;
        switch (random_.bounded(10)) {
            case 0: {  // a capture appends its records, all with its origin
                QStringList records;
                const int n = 1 + random_.bounded(12);
                for (int i = 0; i < n; ++i) records << RandomRecord();
                auto origin = std::make_shared<const quillmere::Provenance>(quillmere::Provenance{
                    "k" + std::to_string(number),
                    "http://127.0.0.1/s?wd=k" + std::to_string(number),
                    "2026-12-14T10:00:" + std::to_string(number % 60) + "+08:00"});
                rows_->append(records, origin);
                promised = before;
                for (const QString& record : records) {
                    promised->push_back({record.toStdString(), OriginOf(origin)});
                }
                what = "capture of " + std::to_string(n);
                break;
            }
            case 1:
            case 2: {  // text typed somewhere
                const int at = Position();
                Select(at, at);
                const QString text = RandomText(5, true);
                QTest::keyClicks(edit_.get(), text);
                what = "typed \"" + text.toStdString() + "\" at " + std::to_string(at);
                break;
            }
            case 3: {  // a paste over a selection, of several lines or none
                const int a = Position();
                const int b =
                    std::min(a + random_.bounded(40), edit_->document()->characterCount() - 1);
                Select(a, b);
                QStringList lines;
                const int n = random_.bounded(4);
                for (int i = 0; i < n; ++i)
                    lines << (random_.bounded(2) ? RandomRecord() : RandomText(8, false));
                QString text = lines.join(QLatin1Char('\n'));
                if (random_.bounded(2) == 0) text += QLatin1Char('\n');
                QApplication::clipboard()->setText(text);
                QTest::keyClick(edit_.get(), Qt::Key_V, Qt::ControlModifier);
                what = "pasted " + std::to_string(n) + " lines over [" + std::to_string(a) + ", " +
                       std::to_string(b) + ")";
                break;
            }
            case 4: {  // a range deleted, across lines
                const int a = Position();
                const int b =
                    std::min(a + random_.bounded(80), edit_->document()->characterCount() - 1);
                Select(a, b);
                QTest::keyClick(edit_.get(),
                                random_.bounded(2) ? Qt::Key_Delete : Qt::Key_Backspace);
                what = "deleted [" + std::to_string(a) + ", " + std::to_string(b) + ")";
                break;
            }
            case 5: {  // Enter somewhere, often inside a record
                const int at = Position();
                Select(at, at);
                QTest::keyClick(edit_.get(), Qt::Key_Return);
                what = "Enter at " + std::to_string(at);
                break;
            }
            case 6: {  // Ctrl+Z: the rows' undo while "CLR" or "去重" is the
                       // last change, else the box's own undo
                if (rows_->canUndo()) promised = undoTarget_;
                QTest::keyClick(edit_.get(), Qt::Key_Z, Qt::ControlModifier);
                what = "Ctrl+Z";
                break;
            }
            case 7:
            case 8: {  // "CLR" or "去重", then, often, Ctrl+Z at once
                const bool clear = random_.bounded(2) == 0;
                if (clear) {
                    rows_->clear();
                } else {
                    rows_->removeRepeats();
                }
                what = clear ? "CLR" : "去重";
                EXPECT_EQ(Snapshot(*rows_), clear ? std::vector<Seen>{} : WithoutRepeats(before))
                    << what;
                CheckBoxAndRows();
                promised = clear ? std::vector<Seen>{} : WithoutRepeats(before);
                // A "CLR" or "去重" that takes nothing away leaves the undo as
                // it was.
                if (*promised != before) undoTarget_ = before;
                if (random_.bounded(3) != 0) {
                    what += ", Ctrl+Z";
                    if (rows_->canUndo()) {
                        promised = undoTarget_;
                    } else {
                        promised.reset();  // the box's own undo of the last edit
                    }
                    QTest::keyClick(edit_.get(), Qt::Key_Z, Qt::ControlModifier);
                }
                break;
            }
            case 9: {  // Enter at the very end, or a line typed there without one
                QTextCursor end(edit_->document());
                end.movePosition(QTextCursor::End);
                edit_->setTextCursor(end);
                if (random_.bounded(2) == 0) {
                    QTest::keyClick(edit_.get(), Qt::Key_Return);
                    what = "Enter at the end";
                } else {
                    QTest::keyClicks(edit_.get(), RandomRecord());
                    what = "typed at the end";
                }
                break;
            }
        }
        CheckBoxAndRows();
        if (!rows_->canUndo()) undoTarget_.reset();
        const std::vector<Seen> after = Snapshot(*rows_);
        if (promised) {
            EXPECT_EQ(after, *promised) << what;
            return what;
        }
        // The rows outside the raw lines the box reported replaced (one row a
        // raw line: no record here holds a line break) are untouched. After
        // a last line break (or in an empty box) the raw lines end with an
        // empty one that is no row.
        std::vector<std::optional<Seen>> untouched(before.begin(), before.end());
        untouched.resize(static_cast<std::size_t>(rawBefore));
        for (const Replaced& r : replaced_) {
            EXPECT_LE(r.first + r.oldCount, static_cast<qint64>(untouched.size())) << what;
            if (r.first + r.oldCount > static_cast<qint64>(untouched.size())) return what;
            untouched.erase(untouched.begin() + r.first, untouched.begin() + r.first + r.oldCount);
            untouched.insert(untouched.begin() + r.first, static_cast<std::size_t>(r.newCount),
                             std::nullopt);
        }
        EXPECT_EQ(static_cast<qint64>(untouched.size()), memo_->rawLineCount()) << what;
        EXPECT_GE(untouched.size(), after.size()) << what;
        untouched.resize(after.size());
        for (std::size_t i = 0; i < std::min(untouched.size(), after.size()); ++i) {
            if (untouched[i]) {
                EXPECT_EQ(after[i], *untouched[i]) << what << ": row " << i << " was not touched";
            }
        }
        return what;
    }

    // The box shows the rows' lines, one a line.
    void CheckBoxAndRows() {
        const quillmere::RecordList& list = rows_->records();
        ASSERT_EQ(memo_->count(), static_cast<qint64>(list.size()));
        for (std::size_t i = 0; i < list.size(); ++i) {
            ASSERT_EQ(memo_->line(static_cast<qint64>(i)).toStdString(), list.row(i).text)
                << "line " << i;
        }
    }

    struct Replaced {
        qint64 first;
        qint64 oldCount;
        qint64 newCount;
    };

    QRandomGenerator random_{Seed()};
    std::unique_ptr<QPlainTextEdit> edit_;
    std::unique_ptr<LineListMemo> memo_;
    std::unique_ptr<ResultRows> rows_;
    std::unique_ptr<SessionWriter> writer_;
    std::unique_ptr<RecordListEditor> editor_;
    std::vector<Replaced> replaced_;
    // The rows the rows' own undo brings back while it is open.
    std::optional<std::vector<Seen>> undoTarget_;
};

TEST_F(RecordEditingRandomTest, BoxRowsAndStoreAgreeAfterEveryStep) {
    constexpr int kRounds = 4;
    constexpr int kSteps = 120;
    const quint32 seed = Seed();
    std::printf("[ seed     ] %u (QUILLMERE_TEST_SEED=%u replays it)\n", seed, seed);
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        Build(folder.path(), round % 2 == 0 ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
        for (int step = 0; step < kSteps && !HasFailure(); ++step) {
            std::string what;
            {
                SCOPED_TRACE(testing::Message() << "step " << step);
                what = Step(round * kSteps + step);
            }
            if (HasFailure()) ADD_FAILURE() << "at step " << step << ": " << what;
        }
        if (HasFailure()) return;

        // What the store gives back at the next start is the list as it is.
        const std::vector<Seen> rows = Snapshot(*rows_);
        const QString text = memo_->text();
        EndKeepingTheStore();
        SessionRecovery recovery(folder.path());
        const EarlierSessions found = recovery.claim();
        EXPECT_TRUE(found.damaged.empty());
        EXPECT_TRUE(found.problems.empty());
        const RecoveredRows back = recovery.takeRows();
        std::vector<Seen> restored;
        for (const quillmere::RecordRow& row : back.rows) {
            restored.push_back({row.text, OriginOf(row.origin)});
        }
        EXPECT_EQ(restored, rows);
        EXPECT_EQ(back.openEnd, !rows.empty() && !text.endsWith(QStringLiteral("\r\n")))
            << "the list's end";
        recovery.removeRestored();
    }
}

}  // namespace
