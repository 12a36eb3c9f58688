// The record library through the window: "只采新记录" on the search page keeps
// only the records no earlier run or page saw, the batch pane counts the new
// ones, the choice is remembered; a damaged library is named once and kept
// aside; a library that can't be written is said once, and new-only then
// compares with this session (the status bar says so).
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "capture/batch_runner.h"
#include "capture/capture_controller.h"
#include "core/csv_table.h"
#include "gui/library/library_model.h"
#include "gui/library/library_window.h"
#include "gui/pages/page_settings.h"
#include "gui/testing/killed_child.h"
#include "gui/testing/main_window_fixture.h"
#include "io/sqlite_record_library.h"
#include "testing/record_pages.h"
#include "testing/settings_folder.h"
#include "testing/wait_until.h"

namespace {

constexpr const char* kChildVariable = "QUILLMERE_TEST_RECORD_LIBRARY_CHILD";
// Pages load in a real browser, on a machine that may be busy.
constexpr int kTimeoutMs = 60000;

const QString kA = QStringLiteral("http://a.taobao.com");
const QString kB = QStringLiteral("http://b.taobao.com");
const QString kC = QStringLiteral("http://c.taobao.com");

class RecordLibraryTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        ASSERT_TRUE(settingsDir.isValid());
        ASSERT_TRUE(dataDir.isValid());
        UseSettingsFolder(settingsDir.path());
        libraryPath = (dataDir.path() + "/quillmere/library.sqlite").toStdString();
        // "abc" and "abc+x" share one record.
        Serve(QStringLiteral("abc"), {kA, kB});
        Serve(QStringLiteral("abc+x"), {kB, kC});
    }

    void Serve(const QString& keyword, const QStringList& records) {
        server.setPage(PagePath(keyword, 1), ResultPage(keyword, 1, QString(), records));
    }

    // A window whose captures go into the library at `path` (by default
    // `libraryPath`); the failures it reports are kept in `reported`.
    // `beforeShow` runs before the window's events do (to answer its restore offer).
    void OpenWithLibrary(MainWindowConfig config, const std::string& path,
                         const std::function<void(MainWindowDriver&)>& beforeShow = {}) {
        config.capture.library = [path]() -> std::unique_ptr<quillmere::RecordLibrary> {
            return std::make_unique<quillmere::SqliteRecordLibrary>(path);
        };
        driver.reset();
        driver = std::make_unique<MainWindowDriver>(config);
        driver->setErrorReporter([this](QWidget*, const QString& message) { reported << message; });
        if (beforeShow) beforeShow(*driver);
        ASSERT_TRUE(driver->show());
        status = std::make_unique<QSignalSpy>(driver->controller()->batchRunner(),
                                              &BatchRunner::statusChanged);
    }
    void OpenWithLibrary() { OpenWithLibrary(LocalConfig(), libraryPath); }

    // Searches `keyword` (one page) and waits until its records are in.
    void Search(const QString& keyword) {
        const int before = static_cast<int>(server.requestedPaths().size());
        driver->batchSearch(keyword);
        ASSERT_TRUE(WaitUntil(
            [&] {
                return server.requestedPaths().size() > before && !driver->batchRunning() &&
                       driver->captureIdle();
            },
            kTimeoutMs));
    }

    QStringList Panes() const {
        QStringList out;
        for (const auto& args : *status) out << args.at(0).toString();
        return out;
    }

    // Each library row as "text keyword ×seen", by text.
    QStringList LibraryRows() const { return LibraryRowsOf(libraryPath); }
    static QStringList LibraryRowsOf(const std::string& path) {
        quillmere::SqliteRecordLibrary library(path);
        quillmere::IoError err;
        EXPECT_TRUE(library.Open(nullptr, &err)) << err;
        std::vector<quillmere::LibraryRow> rows;
        quillmere::LibraryQuery query;
        query.sort = quillmere::LibraryColumn::kText;
        EXPECT_TRUE(library.Page(query, {}, -1, &rows, &err)) << err;
        QStringList out;
        for (const auto& row : rows) {
            out << QString::fromStdString(row.text + " " + row.keyword + " ×" +
                                          std::to_string(row.seen));
        }
        return out;
    }

    QTemporaryDir settingsDir;
    QTemporaryDir dataDir;
    std::string libraryPath;
    QStringList reported;
    std::unique_ptr<QSignalSpy> status;
};

TEST_F(RecordLibraryTest, NewOnlyAppendsOnlyRecordsNotSeenBeforeAndIsRemembered) {
    Serve(QStringLiteral("zzz"), {kA});
    OpenWithLibrary();
    EXPECT_FALSE(driver->newOnly()) << "off by default";
    EXPECT_EQ(driver->widget(QStringLiteral("newOnlyCheck"))->accessibleName(),
              QStringLiteral("只采新记录"));
    Search(QStringLiteral("abc"));
    EXPECT_EQ(driver->records(), (QStringList{kA, kB}));

    // The next run, with "只采新记录": what the first run found is not appended
    // again, nor what this run's earlier page found. A pause between the
    // keywords lets each page's count reach the pane while the batch goes on.
    OpenWithLibrary();
    driver->setNewOnly(true);
    ASSERT_TRUE(driver->waitForSettings());
    driver->setBatch(1, 1, 1);
    ASSERT_TRUE(driver->startKeywordList(QStringLiteral("abc\nabc+x\nzzz")));
    ASSERT_TRUE(
        WaitUntil([&] { return driver->batchEnded() && driver->captureIdle(); }, kTimeoutMs));
    EXPECT_EQ(driver->records(), QStringList{kC});
    const QString panes = Panes().join(" | ");
    EXPECT_TRUE(panes.contains(QStringLiteral("记录 0 · 新 0"))) << panes.toStdString();
    EXPECT_TRUE(panes.contains(QStringLiteral("记录 1 · 新 1"))) << panes.toStdString();
    // Every sighting counted, each record with its first origin.
    EXPECT_EQ(LibraryRows(), (QStringList{kA + " abc ×3", kB + " abc ×3", kC + " abc+x ×1"}));

    // Remembered with the settings.
    OpenWithLibrary();
    EXPECT_TRUE(driver->newOnly());
    EXPECT_TRUE(reported.isEmpty()) << reported.join(" | ").toStdString();
}

TEST_F(RecordLibraryTest, ADamagedLibraryIsNamedOnceAndKeptAside) {
    ASSERT_TRUE(QDir().mkpath(dataDir.path() + "/quillmere"));
    {
        QFile damaged(QString::fromStdString(libraryPath));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write(QByteArray(8192, 'x'));
    }
    OpenWithLibrary();
    Search(QStringLiteral("abc"));
    Search(QStringLiteral("abc+x"));
    ASSERT_TRUE(WaitUntil([&] { return !reported.isEmpty(); }, kTimeoutMs));
    ASSERT_EQ(reported.size(), 1) << reported.join(" | ").toStdString();
    const QStringList aside =
        QDir(dataDir.path() + "/quillmere")
            .entryList({QStringLiteral("library.sqlite.damaged-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_TRUE(reported[0].contains(dataDir.path() + "/quillmere/" + aside[0]))
        << reported[0].toStdString();
    QFile kept(dataDir.path() + "/quillmere/" + aside[0]);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray(8192, 'x'));
    // The new library took both pages.
    EXPECT_EQ(LibraryRows(), (QStringList{kA + " abc ×1", kB + " abc ×2", kC + " abc+x ×1"}));
}

TEST_F(RecordLibraryTest, ALibraryThatCannotBeWrittenIsSaidOnceAndNewOnlyComparesWithThisSession) {
    // Its folder would be a file: no one can make it, root included.
    {
        QFile blocker(dataDir.path() + "/quillmere");
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    OpenWithLibrary();
    driver->setNewOnly(true);
    ASSERT_TRUE(WaitUntil([&] { return !reported.isEmpty(); }, kTimeoutMs));
    Search(QStringLiteral("abc"));
    Search(QStringLiteral("abc+x"));
    Search(QStringLiteral("abc"));
    EXPECT_EQ(reported.size(), 1) << reported.join(" | ").toStdString();
    EXPECT_TRUE(reported[0].contains(QStringLiteral("只采新记录")));
    EXPECT_EQ(driver->records(), (QStringList{kA, kB, kC}));
    EXPECT_EQ(driver->storePaneText(),
              QStringLiteral("记录库无法使用：只采新记录只与本次会话比较"));
    // Without the library the pane counts no new records.
    EXPECT_FALSE(Panes().join(" ").contains(QStringLiteral("新")))
        << Panes().join(" | ").toStdString();
}

// The library's window lists every record with its counts, searches (each
// keystroke), sorts by any column, and saves and adds to the result list the
// rows it shows.
TEST_F(RecordLibraryTest, TheLibraryWindowListsSearchesSortsSavesAndAdds) {
    OpenWithLibrary();
    Search(QStringLiteral("abc"));
    Search(QStringLiteral("abc+x"));
    const QString a = kA + " | abc | " + server.url(PagePath("abc", 1));
    const QString b = kB + " | abc | " + server.url(PagePath("abc", 1));
    const QString c = kC + " | abc+x | " + server.url(PagePath("abc+x", 1));
    ASSERT_NE(driver->openLibrary(), nullptr);
    const QStringList headers = [&] {
        QStringList out;
        auto* model = driver->window()->findChild<LibraryWindow*>()->model();
        for (int i = 0; i < model->columnCount(); ++i) {
            out << model->headerData(i, Qt::Horizontal).toString();
        }
        return out;
    }();
    EXPECT_EQ(headers, (QStringList{"记录", "关键字", "网址", "首次时间", "最近时间", "次数"}));

    const struct {
        int column;
        Qt::SortOrder order;
        QStringList rows;
    } sorts[] = {
        {0, Qt::AscendingOrder, {a + " | 1", b + " | 2", c + " | 1"}},
        {0, Qt::DescendingOrder, {c + " | 1", b + " | 2", a + " | 1"}},
        // Equal counts follow each other by when they were first seen.
        {5, Qt::DescendingOrder, {b + " | 2", c + " | 1", a + " | 1"}},
        {1, Qt::DescendingOrder, {c + " | 1", b + " | 2", a + " | 1"}},
    };
    for (const auto& sort : sorts) {
        SCOPED_TRACE(sort.column);
        driver->sortLibrary(sort.column, sort.order);
        ASSERT_TRUE(driver->waitForLibrary(kTimeoutMs));
        EXPECT_EQ(driver->libraryRows(), sort.rows);
    }

    driver->sortLibrary(0, Qt::AscendingOrder);
    driver->searchLibrary(QStringLiteral("C.TAO"));
    ASSERT_TRUE(driver->waitForLibrary(kTimeoutMs));
    EXPECT_EQ(driver->libraryRows(), QStringList{c + " | 1"});
    driver->searchLibrary(QStringLiteral("taobao"));
    ASSERT_TRUE(driver->waitForLibrary(kTimeoutMs));
    ASSERT_EQ(driver->libraryRows().size(), 3);

    // The files hold the rows shown, in their order.
    QTemporaryDir saves;
    const QString csvFile = saves.path() + "/library.csv";
    driver->exportLibraryCsv(csvFile);
    ASSERT_TRUE(driver->waitForLibrary(kTimeoutMs));
    std::string expected(quillmere::kUtf8Bom);
    expected += "记录,关键字,网址,首次时间,最近时间,次数\r\n";
    for (const QString& row : driver->libraryRows(true)) {
        expected += row.split(QStringLiteral(" | ")).join(QLatin1Char(',')).toStdString() + "\r\n";
    }
    EXPECT_EQ(ReadFile(csvFile).toStdString(), expected);
    const QString textFile = saves.path() + "/library.txt";
    driver->saveLibraryText(textFile);
    ASSERT_TRUE(driver->waitForLibrary(kTimeoutMs));
    EXPECT_EQ(ReadFile(textFile), (kA + "\r\n" + kB + "\r\n" + kC + "\r\n").toUtf8());

    // "加入结果列表": the rows shown, each with its first origin.
    driver->searchLibrary(QStringLiteral("c.taobao"));
    ASSERT_TRUE(driver->waitForLibrary(kTimeoutMs));
    const int before = static_cast<int>(driver->records().size());
    driver->addLibraryToResults();
    ASSERT_TRUE(driver->waitForLibrary(kTimeoutMs));
    ASSERT_TRUE(WaitUntil([&] { return driver->records().size() == before + 1; }, kTimeoutMs));
    EXPECT_EQ(driver->records().last(), kC);
    EXPECT_TRUE(
        driver->csv().contains((kC + ",abc+x," + server.url(PagePath("abc+x", 1))).toUtf8()))
        << driver->csv().toStdString();
}

TEST_F(RecordLibraryTest, TheLocationIsCheckedAndKeptForTheNextStart) {
    OpenWithLibrary();
    ASSERT_NE(driver->openLibrary(), nullptr);
    const QString defaultPath = QString::fromStdString(quillmere::DefaultLibraryPath());
    EXPECT_EQ(driver->libraryLocationShown(), defaultPath);

    const QString file = dataDir.path() + "/elsewhere.sqlite";
    const QString shared = QStringLiteral("postgresql://harvest@db.example/harvest");
    const struct {
        QString typed;
        bool kept;
        QString said;  // a part of the status line
    } cases[] = {
        {shared, true, "下次启动"},
        {QStringLiteral("postgresql://harvest:secret@db.example/harvest"), false, "~/.pgpass"},
        {QStringLiteral("postgresql://db.example/h?password=secret"), false, "~/.pgpass"},
        {QStringLiteral("library.sqlite"), false, "绝对路径"},
        {"  " + file + "  ", true, "下次启动"},
        {QString(), true, "下次启动"},
    };
    QString stored = QStringLiteral("(none)");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        driver->setLibraryLocation(c.typed);
        EXPECT_TRUE(driver->libraryStatusText().contains(c.said))
            << driver->libraryStatusText().toStdString();
        // A refusal never repeats what was typed: it may hold a password.
        EXPECT_FALSE(driver->libraryStatusText().contains("secret"));
        if (c.kept) stored = c.typed.trimmed();
        const QVariant value = SettingsStore().value(kLibraryLocationKey);
        EXPECT_EQ(value.isValid() ? value.toString() : QStringLiteral("(none)"), stored);
    }
    EXPECT_EQ(driver->libraryLocationShown(), defaultPath);
}

TEST_F(RecordLibraryTest, DeleteAndClearAskFirstAndCanBeUndone) {
    OpenWithLibrary();
    Search(QStringLiteral("abc+x"));
    Search(QStringLiteral("abc"));
    ASSERT_NE(driver->openLibrary(), nullptr);
    driver->sortLibrary(0, Qt::AscendingOrder);
    ASSERT_TRUE(driver->waitForLibrary(kTimeoutMs));
    const QStringList all = driver->libraryRows();
    ASSERT_EQ(all.size(), 3);

    driver->selectLibraryRows({0, 2});
    driver->deleteLibrarySelection(false);
    ASSERT_TRUE(driver->waitForLibrary(kTimeoutMs));
    EXPECT_EQ(driver->libraryRows(), all) << "declined";
    driver->deleteLibrarySelection(true);
    ASSERT_TRUE(driver->waitForLibrary(kTimeoutMs));
    EXPECT_EQ(driver->libraryRows(), QStringList{all[1]});
    EXPECT_TRUE(driver->canUndoLibrary());
    driver->undoLibrary();
    ASSERT_TRUE(driver->waitForLibrary(kTimeoutMs));
    EXPECT_EQ(driver->libraryRows(), all);

    driver->clearLibrary(false);
    ASSERT_TRUE(driver->waitForLibrary(kTimeoutMs));
    EXPECT_EQ(driver->libraryRows(), all) << "declined";
    driver->clearLibrary(true);
    ASSERT_TRUE(driver->waitForLibrary(kTimeoutMs));
    EXPECT_EQ(driver->libraryRows(), QStringList{});
    // A record seen meanwhile becomes one row again with the cleared one.
    Search(QStringLiteral("abc"));
    driver->undoLibrary();
    ASSERT_TRUE(driver->waitForLibrary(kTimeoutMs));
    EXPECT_EQ(driver->libraryRows().size(), 3);
    EXPECT_FALSE(driver->canUndoLibrary());
    EXPECT_EQ(LibraryRows(), (QStringList{kA + " abc ×2", kB + " abc+x ×3", kC + " abc+x ×1"}));
}

TEST_F(RecordLibraryTest, ImportsTextFilesAndExportedTables) {
    OpenWithLibrary();
    ASSERT_NE(driver->openLibrary(), nullptr);
    QTemporaryDir files;
    const QString text = files.path() + "/records.txt";
    {
        QFile out(text);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("http://x.taobao.com\r\n\r\n=1-1\nhttp://y.taobao.com, \"q\"\r\n");
    }
    driver->importIntoLibrary(text);
    ASSERT_TRUE(driver->waitForLibrary(kTimeoutMs));
    driver->sortLibrary(0, Qt::AscendingOrder);
    ASSERT_TRUE(driver->waitForLibrary(kTimeoutMs));
    const QStringList imported = {"=1-1 |  |  | 1", "http://x.taobao.com |  |  | 1",
                                  "http://y.taobao.com, \"q\" |  |  | 1"};
    EXPECT_EQ(driver->libraryRows(), imported);
    // Importing the same again adds nothing.
    driver->importIntoLibrary(text);
    ASSERT_TRUE(driver->waitForLibrary(kTimeoutMs));
    EXPECT_EQ(driver->libraryRows(), imported);

    // A table exported from the library comes back as it was, formula
    // cells without the "'" the export put before them.
    Search(QStringLiteral("abc"));
    // Sorting reads the rows again, with what the capture added.
    driver->sortLibrary(0, Qt::AscendingOrder);
    ASSERT_TRUE(driver->waitForLibrary(kTimeoutMs));
    const QStringList before = driver->libraryRows(true);
    const QString table = files.path() + "/library.csv";
    driver->exportLibraryCsv(table);
    ASSERT_TRUE(driver->waitForLibrary(kTimeoutMs));
    EXPECT_TRUE(ReadFile(table).contains("'=1-1")) << ReadFile(table).toStdString();
    driver->clearLibrary(true);
    ASSERT_TRUE(driver->waitForLibrary(kTimeoutMs));
    ASSERT_EQ(driver->libraryRows(), QStringList{});
    driver->importIntoLibrary(table);
    ASSERT_TRUE(driver->waitForLibrary(kTimeoutMs));
    // Counts start again at one; texts, origins and first times are the table's.
    QStringList expected;
    for (const QString& row : before) {
        QStringList cells = row.split(QStringLiteral(" | "));
        cells[4] = cells[3];
        cells[5] = QStringLiteral("1");
        expected << cells.join(QStringLiteral(" | "));
    }
    QStringList got = driver->libraryRows(true);
    EXPECT_EQ(got, expected);
}

// Every control of the library's window says its caption and is named by
// it, in either language; so do the columns.
TEST_F(RecordLibraryTest, TheLibraryWindowSpeaksEitherLanguage) {
    OpenWithLibrary();
    LibraryWindow* library = driver->openLibrary();
    ASSERT_NE(library, nullptr);
    const struct {
        const char* name;
        const char* chinese;
        const char* english;
    } controls[] = {
        {"exportCsvButton", "导出CSV", "Export CSV"},
        {"saveTextButton", "保存为文本文件", "Save as text file"},
        {"addToResultsButton", "加入结果列表", "Add to result list"},
        {"importButton", "导入…", "Import…"},
        {"deleteButton", "删除所选", "Delete selected"},
        {"clearButton", "清空记录库", "Clear library"},
        {"undoButton", "撤销", "Undo"},
    };
    const struct {
        UiLanguage language;
        QStringList columns;
        const char* search;
    } languages[] = {
        {UiLanguage::English,
         {"Record", "Keyword", "Address", "First seen", "Last seen", "Times seen"},
         "Search"},
        {UiLanguage::Chinese, {"记录", "关键字", "网址", "首次时间", "最近时间", "次数"}, "搜索"},
    };
    for (const auto& l : languages) {
        driver->setLanguage(l.language);
        const bool english = l.language == UiLanguage::English;
        for (const auto& c : controls) {
            SCOPED_TRACE(c.name);
            auto* button = ChildNamed<QPushButton>(library, QString::fromLatin1(c.name));
            const QString caption = QString::fromUtf8(english ? c.english : c.chinese);
            EXPECT_EQ(button->text(), caption);
            EXPECT_EQ(button->accessibleName(), caption);
        }
        EXPECT_EQ(ChildNamed<QLineEdit>(library, QStringLiteral("searchBox"))->accessibleName(),
                  QString::fromUtf8(l.search));
        QStringList columns;
        for (int i = 0; i < library->model()->columnCount(); ++i) {
            columns << library->model()->headerData(i, Qt::Horizontal).toString();
        }
        EXPECT_EQ(columns, l.columns);
    }
}

// The child: a batch of two keywords of five pages each into the library at
// the path the parent names ("<port>;<session folder>;<library>"), killed
// once it has captured a few pages.
TEST_F(RecordLibraryTest, ChildCapturesUntilKilled) {
    const char* value = std::getenv(kChildVariable);
    if (value == nullptr) GTEST_SKIP() << "run by AKillLosesNoRecordOfTheResultList";
    const QStringList parts = QString::fromLocal8Bit(value).split(QLatin1Char(';'));
    ASSERT_EQ(parts.size(), 4);
    OpenWithLibrary(
        LocalSiteConfig(static_cast<quint16>(parts[0].toUInt()), parts[1], kLongBannerMs),
        parts[2].toStdString());
    driver->setBatch(5);
    ASSERT_TRUE(driver->startKeywordList(QStringLiteral("ka\nkb")));
    const int records = parts[3].toInt();
    ASSERT_TRUE(WaitUntil([&] { return driver->records().size() >= records; }, 60000));
    // The session store is written behind the list: the kill comes once it
    // holds what the list shows, so the next start has a session to offer.
    driver->waitForStore();
    std::printf("reached %d\n", records);
    std::fflush(stdout);
    RunUntilKilled();
}

// Killed after a few pages, with a library that works and with one that
// can't be written: once the session is restored (恢复), every record of the
// result list is in the library.
TEST_F(RecordLibraryTest, AKillLosesNoRecordOfTheResultList) {
    const struct {
        const char* name;
        bool childLibraryWorks;
        int records;
    } cases[] = {
        {"a library that works, killed early", true, 1},
        {"a library that works, killed later", true, 4},
        {"a library the child could not write", false, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocalHttpServer site;
        ASSERT_TRUE(site.start());
        ServeChain(site, QStringLiteral("ka"), 5);
        ServeChain(site, QStringLiteral("kb"), 5);
        QTemporaryDir folder;
        QTemporaryDir data;
        const std::string library = (data.path() + "/library.sqlite").toStdString();
        // A folder that is a file: no one can make the library there.
        {
            QFile blocker(data.path() + "/blocked");
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        }
        const QString childLibrary = c.childLibraryWorks ? QString::fromStdString(library)
                                                         : data.path() + "/blocked/library.sqlite";
        QProcess child;
        const QByteArray out = StartChildUntilLine(
            child, QStringLiteral("RecordLibraryTest.ChildCapturesUntilKilled"), kChildVariable,
            QStringLiteral("%1;%2;%3;%4")
                .arg(site.port())
                .arg(folder.path(), childLibrary)
                .arg(c.records),
            "reached ", 120000);
        ASSERT_TRUE(out.contains("reached ")) << out.toStdString();
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished());

        MainWindowConfig config = LocalSiteConfig(site, folder.path(), kLongBannerMs);
        bool offered = false;
        OpenWithLibrary(config, library, [&](MainWindowDriver& window) {
            window.answerRestore([&](qint64, const QString&) {
                offered = true;
                return RestoreAnswer::Restore;
            });
        });
        ASSERT_TRUE(WaitUntil([&] { return offered && driver->records().size() >= c.records; },
                              kTimeoutMs));
        const QStringList restored = driver->records();
        // The window's end waits for the library's calls.
        driver.reset();
        const QStringList rows = LibraryRowsOf(library);
        QStringList inLibrary;
        for (const QString& row : rows) inLibrary << row.section(QLatin1Char(' '), 0, 0);
        for (const QString& record : restored) {
            EXPECT_TRUE(inLibrary.contains(record)) << record.toStdString();
        }
    }
}

}  // namespace
