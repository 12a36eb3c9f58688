// The recovery of earlier sessions: a session written in the store's format
// as the program has written it so far comes back as rows with their origins
// and its unfinished batch, and the capture restores it into this run's
// store; every session that can't be claimed or put aside is named with the
// reason.
#include "capture/session_recovery.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "capture/capture_controller.h"
#include "capture/page_source.h"
#include "capture/result_rows.h"
#include "capture/session_writer.h"
#include "core/batch_run.h"
#include "io/sqlite_record_library.h"
#include "testing/wait_until.h"

namespace fs = std::filesystem;

namespace {

void Write(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Runs `sql` on a new database at `path`; empty, or SQLite's complaint.
std::string MakeDatabase(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string err;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        err = sqlite3_errmsg(db);
    }
    sqlite3_close(db);
    return err;
}

// SQL text for `bytes` as a quoted literal.
std::string Quoted(const std::string& bytes) {
    std::string out = "'";
    for (char c : bytes) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

// "keyword|address|time" and "|captured text" when there is one; "-" for none.
// Each failure as the io layer words it in English.
QStringList Said(const std::vector<quillmere::IoError>& errors) {
    QStringList said;
    for (const quillmere::IoError& error : errors) said << QString::fromStdString(error.Describe());
    return said;
}

std::string Describe(const std::shared_ptr<const quillmere::Provenance>& origin) {
    if (!origin) return "-";
    std::string out = origin->keyword + "|" + origin->address + "|" + origin->time;
    if (origin->captured_text) out += "|" + *origin->captured_text;
    return out;
}

class SessionRecoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        folder_ = dir_.path().toStdString();
    }

    QStringList Files() const {
        return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    QTemporaryDir dir_;
    std::string folder_;
};

// A crashed session in the store's format as written so far (its tables
// made by the SQL the store has always used, version 2): its rows keep their
// origins (rows of one capture share theirs again, an edited row keeps its
// text as captured, a typed row has none), the list's open end and the batch
// it had not finished. The capture restores it into this run's store and
// deletes the old file.
TEST_F(SessionRecoveryTest, ASessionOfTheStoresFormatComesBackWithOriginsAndBatch) {
    quillmere::BatchSettings settings;
    settings.keywords = {"k1", "k2"};
    settings.pages_per_keyword = 3;
    settings.retry_delays_ms = {5000, 20000};
    settings.skip_repeats = true;
    quillmere::BatchResume resume;
    resume.keyword_index = 1;
    resume.page = 2;
    resume.address = "http://127.0.0.1/s?wd=k2&pn=10";
    resume.records = 3;
    const std::string name = "session-00000000000000000001-42.sqlite";
    ASSERT_EQ(
        MakeDatabase(
            folder_ + "/" + name,
            "BEGIN;"
            "CREATE TABLE records(position INTEGER PRIMARY KEY, text BLOB NOT NULL,"
            " keyword TEXT NOT NULL, address TEXT NOT NULL, time TEXT NOT NULL, captured BLOB);"
            "CREATE TABLE named_values(key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;"
            "PRAGMA user_version = 2;"
            "COMMIT;"
            "INSERT INTO records VALUES(1024, 'http://a.taobao.com', 'k1', 'http://u/1', 't1', "
            "NULL);"
            "INSERT INTO records VALUES(2048, 'http://b.taobao.com', 'k1', 'http://u/1', 't1', "
            "NULL);"
            "INSERT INTO records VALUES(3072, 'edited', 'k2', 'http://u/2', 't2', "
            "'http://c.taobao.com');"
            "INSERT INTO records VALUES(4096, 'typed', '', '', '', NULL);"
            "INSERT INTO named_values VALUES('batch.settings', " +
                Quoted(quillmere::EncodeBatchSettings(settings)) +
                ");"
                "INSERT INTO named_values VALUES('batch.resume', " +
                Quoted(quillmere::EncodeBatchResume(resume)) +
                ");"
                "INSERT INTO named_values VALUES('list.open_end', '1');"),
        "");

    SessionRecovery recovery(dir_.path());
    const EarlierSessions found = recovery.claim();
    EXPECT_EQ(found.records, 4);
    EXPECT_EQ(found.sessions, 1);
    EXPECT_TRUE(found.damaged.empty()) << Said(found.damaged).join("\n").toStdString();
    EXPECT_TRUE(found.problems.empty()) << Said(found.problems).join("\n").toStdString();
    ASSERT_TRUE(found.batch.has_value());
    EXPECT_EQ(found.batch->settings, settings);
    EXPECT_EQ(found.batch->resume, resume);

    const RecoveredRows back = recovery.takeRows();
    ASSERT_EQ(back.rows.size(), 4u);
    EXPECT_TRUE(back.openEnd);
    const std::string texts[] = {"http://a.taobao.com", "http://b.taobao.com", "edited", "typed"};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(back.rows[i].text, texts[i]);
    EXPECT_EQ(Describe(back.rows[0].origin), "k1|http://u/1|t1");
    EXPECT_EQ(back.rows[0].origin, back.rows[1].origin) << "one capture, one origin";
    EXPECT_EQ(Describe(back.rows[2].origin), "k2|http://u/2|t2|http://c.taobao.com");
    EXPECT_EQ(Describe(back.rows[3].origin), "-");
    EXPECT_TRUE(recovery.hasRestored());
    recovery.release();
    EXPECT_TRUE(recovery.hasRestored()) << "restored sessions stay claimed until removed";
    EXPECT_FALSE(recovery.removeRestored().failed());
    EXPECT_FALSE(recovery.hasRestored());
    EXPECT_FALSE(Files().contains(QString::fromStdString(name)));
}

TEST_F(SessionRecoveryTest, TheCaptureRestoresASessionIntoItsOwnStore) {
    const std::string name = "session-00000000000000000001-42.sqlite";
    ASSERT_EQ(MakeDatabase(folder_ + "/" + name,
                           "CREATE TABLE records(position INTEGER PRIMARY KEY, text BLOB NOT NULL,"
                           " keyword TEXT NOT NULL, address TEXT NOT NULL, time TEXT NOT NULL,"
                           " captured BLOB);"
                           "CREATE TABLE named_values(key TEXT PRIMARY KEY, value TEXT NOT NULL)"
                           " WITHOUT ROWID;"
                           "PRAGMA user_version = 2;"
                           "INSERT INTO records VALUES(1024, 'http://a.taobao.com', 'k1', 'u', "
                           "'t', NULL);"
                           "INSERT INTO records VALUES(2048, 'typed', '', '', '', NULL);"),
              "");
    {
        CaptureConfig config;
        config.sessionFolder = dir_.path();
        PageSource source;
        CaptureController controller(config, &source);
        ASSERT_EQ(controller.sessionRecovery()->claim().records, 2);
        const CaptureController::Restored restored = controller.restoreEarlierSessions();
        EXPECT_FALSE(restored.notStored.failed()) << restored.notStored;
        EXPECT_FALSE(restored.notRemoved.failed()) << restored.notRemoved;
        const quillmere::RecordList& rows = controller.resultRows()->records();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows.row(0).text, "http://a.taobao.com");
        EXPECT_EQ(Describe(rows.row(0).origin), "k1|u|t");
        EXPECT_EQ(Describe(rows.row(1).origin), "-");
        // The rows are in this run's store; the earlier session is gone.
        const QStringList databases =
            QDir(dir_.path()).entryList({QStringLiteral("*.sqlite")}, QDir::Files);
        ASSERT_EQ(databases.size(), 1) << Files().join(" ").toStdString();
        EXPECT_NE(databases[0], QString::fromStdString(name));
    }
    // This run's store ended cleanly: nothing is left to offer.
    SessionRecovery later(dir_.path());
    EXPECT_FALSE(later.claim().offers());
}

// The filtered list is kept with the result list: a run that ends without a
// clean exit leaves both in its store, and the next run's restore puts each
// back byte for byte, down to how it ends, whatever "CLR", "去重", their undo
// and edits by hand did to the filtered list before. The restored lines then
// belong to that run's store, which keeps them for the run after it.
TEST_F(SessionRecoveryTest, TheFilteredListComesBackWithTheResultList) {
    const auto origin = std::make_shared<const quillmere::Provenance>(
        quillmere::Provenance{"k1", "http://127.0.0.1/s?wd=k1", "2026-12-13T10:00:00+08:00"});
    const QStringList lines = {"http://a.taobao.com", "http://b.taobao.com", "http://a.taobao.com"};
    const struct {
        const char* name;
        std::function<void(ResultRows&)> steps;
        bool endsOpen;
    } cases[] = {
        {"lines from the filter", [&](ResultRows& f) { f.append(lines, nullptr); }, false},
        {"a last line typed without a line break",
         [&](ResultRows& f) {
             f.append(lines, nullptr);
             f.replaceLines(3, 1, {"typed"});
         },
         true},
        {"a line edited and a line typed",
         [&](ResultRows& f) {
             f.append(lines, nullptr);
             f.replaceLines(1, 1, {"http://b.taobao.com/edited", "typed"});
         },
         false},
        {"CLR undone",
         [&](ResultRows& f) {
             f.append(lines, nullptr);
             f.replaceLines(3, 1, {"typed"});
             f.clear();
             ASSERT_TRUE(f.undo());
         },
         true},
        {"去重 undone",
         [&](ResultRows& f) {
             f.append(lines, nullptr);
             f.removeRepeats();
             ASSERT_TRUE(f.undo());
         },
         false},
        {"去重 kept",
         [&](ResultRows& f) {
             f.append(lines, nullptr);
             f.removeRepeats();
         },
         false},
        {"CLR kept",
         [&](ResultRows& f) {
             f.append(lines, nullptr);
             f.clear();
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        CaptureConfig config;
        config.sessionFolder = dir.path();
        std::string results;
        std::string filtered;
        qint64 filteredRows = 0;
        {
            PageSource source;
            CaptureController controller(config, &source);
            ResultRows filteredList;
            controller.keepFilteredRows(&filteredList);
            controller.resultRows()->append({"http://r1.taobao.com", "http://r2.taobao.com"},
                                            origin);
            c.steps(filteredList);
            results = controller.resultRows()->records().text();
            filtered = filteredList.records().text();
            filteredRows = static_cast<qint64>(filteredList.records().size());
            EXPECT_EQ(!filtered.empty() && !filtered.ends_with("\r\n"), c.endsOpen) << filtered;
            controller.sessionWriter()->keepStoreForNextStart();
        }
        // Restored, then left once more by the run that restored them.
        for (const char* run : {"the next run", "the run after it"}) {
            SCOPED_TRACE(run);
            PageSource source;
            CaptureController controller(config, &source);
            ResultRows filteredList;
            controller.keepFilteredRows(&filteredList);
            const EarlierSessions found = controller.sessionRecovery()->claim();
            EXPECT_EQ(found.records, 2);
            EXPECT_EQ(found.filtered, filteredRows);
            const CaptureController::Restored restored = controller.restoreEarlierSessions();
            EXPECT_FALSE(restored.notStored.failed()) << restored.notStored;
            EXPECT_FALSE(restored.notRemoved.failed()) << restored.notRemoved;
            EXPECT_EQ(controller.resultRows()->records().text(), results);
            EXPECT_EQ(filteredList.records().text(), filtered);
            for (std::size_t i = 0; i < filteredList.records().size(); ++i) {
                EXPECT_EQ(filteredList.records().row(i).origin, nullptr) << "line " << i;
            }
            controller.sessionWriter()->keepStoreForNextStart();
        }
    }
}

// A store left by the previous version of the program (made by its own
// code; its tables know no filtered list) is restored as before, with an
// empty filtered list.
TEST_F(SessionRecoveryTest, AStoreOfThePreviousVersionIsRestoredWithoutFilteredLines) {
    const std::string name = "session-00000000000000000001-42.sqlite";
    ASSERT_TRUE(fs::copy_file(QUILLMERE_CAPTURE_TEST_DATA "/session-version2.sqlite",
                              folder_ + "/" + name));
    CaptureConfig config;
    config.sessionFolder = dir_.path();
    PageSource source;
    CaptureController controller(config, &source);
    ResultRows filteredList;
    controller.keepFilteredRows(&filteredList);
    const EarlierSessions found = controller.sessionRecovery()->claim();
    EXPECT_TRUE(found.damaged.empty()) << Said(found.damaged).join("\n").toStdString();
    EXPECT_EQ(found.records, 3);
    EXPECT_EQ(found.filtered, 0);
    const CaptureController::Restored restored = controller.restoreEarlierSessions();
    EXPECT_FALSE(restored.notStored.failed()) << restored.notStored;
    const quillmere::RecordList& rows = controller.resultRows()->records();
    EXPECT_EQ(rows.text(), "http://a.taobao.com\r\nedited\r\ntyped");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(Describe(rows.row(0).origin),
              "k1|http://127.0.0.1/s?wd=k1|2026-12-13T10:00:00+08:00");
    EXPECT_EQ(Describe(rows.row(1).origin),
              "k1|http://127.0.0.1/s?wd=k1|2026-12-13T10:00:00+08:00|http://b.taobao.com");
    EXPECT_EQ(Describe(rows.row(2).origin), "-");
    EXPECT_TRUE(filteredList.records().empty());
}


// Rows that reached a session's list but not yet its record library (the
// session ended before the library took them, or the library could not be
// written) go into the library when the session is restored; rows it held
// already are not counted again, and typed rows never go in.
TEST_F(SessionRecoveryTest, RestoredRowsTheLibraryHadNotGotGoIntoIt) {
    struct Case {
        const char* name;
        const char* mark;  // the session's library.through value, or null
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"no mark: every captured row",
         nullptr,
         {"http://a.taobao.com k1 1", "http://b.taobao.com k2 1"}},
        {"a mark: the rows after it", "1024", {"http://b.taobao.com k2 1"}},
        {"a mark after every row: none", "4096", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const std::string folder = dir.path().toStdString();
        std::string sql =
            "CREATE TABLE records(position INTEGER PRIMARY KEY, text BLOB NOT NULL,"
            " keyword TEXT NOT NULL, address TEXT NOT NULL, time TEXT NOT NULL,"
            " captured BLOB);"
            "CREATE TABLE named_values(key TEXT PRIMARY KEY, value TEXT NOT NULL)"
            " WITHOUT ROWID;"
            "PRAGMA user_version = 2;"
            "INSERT INTO records VALUES(1024, 'http://a.taobao.com', 'k1', 'u1', "
            "'2026-12-14T10:00:00+08:00', NULL);"
            "INSERT INTO records VALUES(2048, 'typed', '', '', '', NULL);"
            "INSERT INTO records VALUES(3072, 'http://b.taobao.com', 'k2', 'u2', "
            "'2026-12-14T10:00:05+08:00', NULL);";
        if (c.mark != nullptr) {
            sql += std::string("INSERT INTO named_values VALUES('library.through', '") + c.mark +
                   "');";
        }
        ASSERT_EQ(MakeDatabase(folder + "/session-00000000000000000001-42.sqlite", sql), "");
        const std::string libraryPath = folder + "/library.sqlite";
        CaptureConfig config;
        config.sessionFolder = dir.path() + "/sessions";
        ASSERT_TRUE(QDir().mkpath(config.sessionFolder));
        ASSERT_TRUE(
            QFile::rename(dir.path() + "/session-00000000000000000001-42.sqlite",
                          config.sessionFolder + "/session-00000000000000000001-42.sqlite"));
        config.library = [libraryPath]() -> std::unique_ptr<quillmere::RecordLibrary> {
            return std::make_unique<quillmere::SqliteRecordLibrary>(libraryPath);
        };
        {
            PageSource source;
            CaptureController controller(config, &source);
            ASSERT_EQ(controller.sessionRecovery()->claim().records, 3);
            controller.restoreEarlierSessions();
            EXPECT_EQ(controller.resultRows()->records().size(), 3u);
        }
        // The controller's end waits for its library's calls.
        quillmere::SqliteRecordLibrary library(libraryPath);
        quillmere::IoError err;
        ASSERT_TRUE(library.Open(nullptr, &err)) << err;
        std::vector<quillmere::LibraryRow> rows;
        quillmere::LibraryQuery query;
        query.sort = quillmere::LibraryColumn::kText;
        ASSERT_TRUE(library.Page(query, {}, -1, &rows, &err)) << err;
        std::vector<std::string> got;
        for (const auto& row : rows) {
            got.push_back(row.text + " " + row.keyword + " " + std::to_string(row.seen));
        }
        EXPECT_EQ(got, c.expected);
    }
}

// A session that can't be claimed (its name is a link, which is never
// followed) and a damaged one that can't be put aside (its aside name would
// be longer than a file name may be, which fails for root too) are each
// named with the reason; the readable one is claimed all the same, and the
// two stay where they are, to be named again at the next claim.
TEST_F(SessionRecoveryTest, SessionsThatCannotBeClaimedOrPutAsideAreNamed) {
    Write(folder_ + "/session-00000000000000000001-1.journal", "quillmere-journal 1\n1:a\n");
    const std::string link = folder_ + "/session-00000000000000000002-2.sqlite";
    fs::create_symlink(folder_ + "/elsewhere.sqlite", link);
    const std::string long_name = "session-" + std::string(239, '9') + ".journal";
    ASSERT_EQ(long_name.size(), 255u);
    Write(folder_ + "/" + long_name, "not a journal");

    for (int claim = 0; claim < 2; ++claim) {
        SCOPED_TRACE(claim);
        SessionRecovery recovery(dir_.path());
        const EarlierSessions found = recovery.claim();
        EXPECT_EQ(found.sessions, 1);
        EXPECT_EQ(found.records, 1);
        EXPECT_TRUE(found.damaged.empty()) << Said(found.damaged).join("\n").toStdString();
        const QStringList problems = Said(found.problems);
        ASSERT_EQ(problems.size(), 2) << problems.join("\n").toStdString();
        const QString opened = problems[0];
        EXPECT_TRUE(opened.startsWith(QStringLiteral("Cannot open the session store \"%1\": ")
                                          .arg(QString::fromStdString(link))))
            << opened.toStdString();
        EXPECT_TRUE(opened.contains(QString::fromUtf8(std::strerror(ELOOP))))
            << opened.toStdString();
        EXPECT_EQ(problems[1], QStringLiteral("Cannot rename the session store \"%1/%2\": %3")
                                   .arg(dir_.path(), QString::fromStdString(long_name),
                                        QString::fromUtf8(std::strerror(ENAMETOOLONG))));
        recovery.release();
    }
    EXPECT_TRUE(Files().contains(QString::fromStdString(long_name)));
}

}  // namespace
