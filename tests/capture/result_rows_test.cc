// The result rows: every change goes out with the rows it changed, first to
// those who keep the rows (changed()), then to those who show them
// (changeToShow(), with what a view does to follow it), so nobody reads rows
// back.
#include "capture/result_rows.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

std::shared_ptr<const quillmere::Provenance> Origin(const char* keyword) {
    return std::make_shared<const quillmere::Provenance>(
        quillmere::Provenance{keyword, std::string("http://u/") + keyword, "t"});
}

// "text@keyword" ("text@-" without origin; "text@keyword<captured" for an
// edited row) for each packed row.
QString Describe(const PackedRows& rows) {
    QStringList out;
    std::size_t run = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        while (run + 1 < rows.origins.size() && rows.origins[run + 1].first <= i) ++run;
        const std::size_t begin = i == 0 ? 0 : rows.ends[i - 1];
        QString row = QString::fromStdString(rows.texts.substr(begin, rows.ends[i] - begin));
        const auto& origin = rows.origins.empty() ? nullptr : rows.origins[run].second;
        row += "@" + (origin ? QString::fromStdString(origin->keyword) : QStringLiteral("-"));
        if (origin && origin->captured_text) {
            row += "<" + QString::fromStdString(*origin->captured_text);
        }
        out << row;
    }
    return out.join(",");
}

// Records what listeners hear, in order.
struct Listener {
    explicit Listener(ResultRows& rows) {
        QObject::connect(&rows, &ResultRows::changed, [this](const RowsChange& c) {
            QString event = QStringLiteral("keep");
            if (c.change.cleared_all) event += " cleared";
            if (!c.change.removed_positions.empty()) {
                event += QStringLiteral(" -%1").arg(c.change.removed_positions.size());
            }
            if (!c.rows.empty()) event += " +" + Describe(c.rows);
            if (c.change.last_row_open) event += " open";
            events << event;
        });
        QObject::connect(&rows, &ResultRows::changeToShow, [this](const RowsChange& c) {
            switch (c.view) {
                case RowsChange::View::None:
                    events << "show none";
                    break;
                case RowsChange::View::Append:
                    events << "show append " + c.appended.join(",");
                    break;
                case RowsChange::View::Clear:
                    events << "show clear";
                    break;
                case RowsChange::View::Rewrite:
                    events << "show rewrite " + QString(c.text).replace("\r\n", "|");
                    break;
                case RowsChange::View::Restore:
                    events << "show restore";
                    break;
                case RowsChange::View::RemoveLines: {
                    QStringList runs;
                    for (const quillmere::RowRange& run : c.removedLines) {
                        runs << QStringLiteral("%1+%2").arg(run.first).arg(run.count);
                    }
                    events << "show remove " + runs.join(",");
                    break;
                }
            }
        });
    }
    QStringList events;
};

std::vector<std::string> Lines(std::initializer_list<const char*> lines) {
    return {lines.begin(), lines.end()};
}

TEST(ResultRowsTest, EachChangeGoesOutWithItsRowsToKeepersThenViews) {
    struct Case {
        const char* name;
        std::function<void(ResultRows&)> before;
        std::function<void(ResultRows&)> change;
        QStringList events;
    };
    const auto two = [](ResultRows& rows) {
        rows.append({"http://a", "http://b"}, Origin("k1"));
        rows.append({"http://c"}, Origin("k2"));
    };
    const Case cases[] = {
        {"AppendOneCapture",
         nullptr,
         [](ResultRows& rows) {
             rows.append({"http://a", "http://b"}, Origin("k1"));
         },
         {"keep +http://a@k1,http://b@k1", "show append http://a,http://b"}},
        {"AppendNothing", nullptr, [](ResultRows& rows) { rows.append({}, Origin("k1")); }, {}},
        {"Clear", two, [](ResultRows& rows) { rows.clear(); }, {"keep cleared", "show clear"}},
        {"UndoClear",
         two,
         [](ResultRows& rows) {
             rows.clear();
             ASSERT_TRUE(rows.undo());
         },
         {"keep cleared", "show clear", "keep +http://a@k1,http://b@k1,http://c@k2",
          "show restore"}},
        {"UndoRemoveRepeatsAfterAClear",
         two,
         [](ResultRows& rows) {
             rows.clear();
             rows.append({"x", "x"}, Origin("k3"));
             rows.removeRepeats();
             ASSERT_TRUE(rows.undo());
         },
         {"keep cleared", "show clear", "keep +x@k3,x@k3", "show append x,x", "keep -1",
          "show remove 1+1", "keep +x@k3", "show rewrite x|x|"}},
        {"RemoveRepeats",
         [](ResultRows& rows) {
             rows.append({"x", "y", "x"}, Origin("k1"));
         },
         [](ResultRows& rows) { rows.removeRepeats(); },
         {"keep -1", "show remove 2+1"}},
        // The view takes out the lines of the rows that go, run by run.
        {"RemoveRepeatsInRuns",
         [](ResultRows& rows) {
             rows.append({"x", "y", "x", "y", "z", "x"}, Origin("k1"));
         },
         [](ResultRows& rows) { rows.removeRepeats(); },
         {"keep -3", "show remove 2+2,5+1"}},
        // A row of two lines: the rows are not the lines, so the view is
        // given the whole list again.
        {"RemoveRepeatsWithARowOfTwoLines",
         [](ResultRows& rows) {
             rows.append({"p\r\nq", "x", "x"}, Origin("k1"));
         },
         [](ResultRows& rows) { rows.removeRepeats(); },
         {"keep -1", "show rewrite p|q|x|"}},
        {"RemoveRepeatsWithoutRepeats", two, [](ResultRows& rows) { rows.removeRepeats(); }, {}},
        // An edit inside a row keeps its origin and says what was captured;
        // the view made the edit, so it has nothing to follow.
        {"EditInsideARow",
         two,
         [](ResultRows& rows) { rows.replaceLines(1, 1, Lines({"http://B"})); },
         {"keep +http://B@k1<http://b"}},
        // A line typed after the last row, with no line break: a row of no
        // origin, and the list's end is open.
        {"TypeAnOpenLine",
         two,
         [](ResultRows& rows) { rows.replaceLines(3, 1, Lines({"typed"})); },
         {"keep +typed@- open"}},
        // Rows put back from an earlier session, each run of one origin at
        // once, the list then open at its end.
        {"RowsPutBack",
         nullptr,
         [](ResultRows& rows) {
             const auto k1 = Origin("k1");
             rows.appendRows({{"a", k1, 0}, {"b", k1, 0}, {"c", nullptr, 0}}, true);
         },
         {"keep +a@k1,b@k1", "show append a,b", "keep +c@-", "show append c", "keep open",
          "show rewrite a|b|c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResultRows rows;
        if (c.before) c.before(rows);
        Listener listener(rows);
        c.change(rows);
        EXPECT_EQ(listener.events, c.events) << listener.events.join("\n").toStdString();
    }
}

}  // namespace
