// The record library as the capture uses it, without a window: every
// captured page's records go into the library with their origin, on the
// session writer's thread; "只采新记录" keeps only the records no earlier run
// or page saw; the rescan and restored rows are no new sightings; a damaged
// library is put aside and named once; a library that fails is said once and
// the capture goes on, new-only then comparing with this session.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "capture/batch_runner.h"
#include "capture/capture_controller.h"
#include "capture/capture_stream.h"
#include "capture/library_recorder.h"
#include "capture/page_source.h"
#include "capture/result_rows.h"
#include "io/pg_record_library.h"
#include "io/sqlite_record_library.h"
#include "testing/local_engines.h"
#include "testing/local_http_server.h"
#include "testing/pg_test_server.h"
#include "testing/record_pages.h"
#include "testing/wait_until.h"

namespace {

constexpr int kTimeoutMs = 60000;

// The private PostgreSQL server of these tests, started when first needed.
PgTestServer& SharedPgServer() {
    static PgTestServer server;
    return server;
}

// A library in an SQLite file that notes the threads it is called on and can
// be made to fail for good from its next call on.
class WatchedLibrary final : public quillmere::RecordLibrary {
public:
    struct Watch {
        std::mutex mutex;
        std::set<std::thread::id> threads;
        std::atomic<bool> fail{false};
        std::atomic<int> imported{0};
        void Called() {
            std::lock_guard<std::mutex> lock(mutex);
            threads.insert(std::this_thread::get_id());
        }
    };

    WatchedLibrary(const std::string& path, std::shared_ptr<Watch> watch)
        : inner_(path), watch_(std::move(watch)) {}

    bool Open(quillmere::LibraryOpening* opening, quillmere::IoError* err) override {
        watch_->Called();
        if (Failing(err)) return false;
        return inner_.Open(opening, err);
    }
    bool RecordPages(std::span<const quillmere::PageSightings> pages,
                     std::vector<std::vector<bool>>* known, quillmere::IoError* err) override {
        watch_->Called();
        if (Failing(err)) return false;
        return inner_.RecordPages(pages, known, err);
    }
    bool Lookup(const std::vector<std::string>& texts, std::vector<bool>* known,
                quillmere::IoError* err) override {
        watch_->Called();
        return inner_.Lookup(texts, known, err);
    }
    bool Import(const std::vector<quillmere::ImportedRecord>& records, std::int64_t* added,
                quillmere::IoError* err) override {
        watch_->Called();
        if (Failing(err)) return false;
        watch_->imported += static_cast<int>(records.size());
        return inner_.Import(records, added, err);
    }
    bool Count(const quillmere::LibraryQuery& query, std::int64_t* count,
               quillmere::IoError* err) override {
        return inner_.Count(query, count, err);
    }
    bool Rows(const quillmere::LibraryQuery& query, const quillmere::PageStart& start,
              std::int64_t limit, const std::function<bool(quillmere::LibraryRow&&)>& each,
              quillmere::IoError* err) override {
        return inner_.Rows(query, start, limit, each, err);
    }
    bool Delete(const std::vector<std::int64_t>& ids, quillmere::LibraryUndo* undo,
                quillmere::IoError* err) override {
        return inner_.Delete(ids, undo, err);
    }
    bool Clear(quillmere::LibraryUndo* undo, quillmere::IoError* err) override {
        return inner_.Clear(undo, err);
    }
    bool Undo(quillmere::LibraryUndo undo, quillmere::IoError* err) override {
        return inner_.Undo(undo, err);
    }
    bool Release(quillmere::LibraryUndo undo, quillmere::IoError* err) override {
        return inner_.Release(undo, err);
    }
    void Interrupt() override { inner_.Interrupt(); }
    std::vector<std::string> TakeDamagedFiles() override { return inner_.TakeDamagedFiles(); }
    bool failed() const override { return failed_ || inner_.failed(); }
    const quillmere::IoError& error() const override { return failed_ ? error_ : inner_.error(); }
    const std::string& name() const override { return inner_.name(); }

private:
    bool Failing(quillmere::IoError* err) {
        if (!watch_->fail) return false;
        failed_ = true;
        error_ = quillmere::IoError::System(quillmere::IoOperation::kWriteFile, inner_.name(), 28);
        if (err != nullptr) *err = error_;
        return true;
    }

    quillmere::SqliteRecordLibrary inner_;
    std::shared_ptr<Watch> watch_;
    bool failed_ = false;
    quillmere::IoError error_;
};

// Each row of `library`, by text, as "text @ keyword @ address × seen"
// (without " @ address" when `withAddress` is false).
QStringList RowsOf(quillmere::RecordLibrary& library, bool withAddress) {
    QStringList out;
    quillmere::IoError err;
    EXPECT_TRUE(library.Open(nullptr, &err)) << err;
    std::vector<quillmere::LibraryRow> rows;
    quillmere::LibraryQuery query;
    query.sort = quillmere::LibraryColumn::kText;
    EXPECT_TRUE(library.Page(query, {}, -1, &rows, &err)) << err;
    for (const auto& row : rows) {
        out << QString::fromStdString(row.text + " @ " + row.keyword +
                                      (withAddress ? " @ " + row.address : std::string()) + " × " +
                                      std::to_string(row.seen));
    }
    return out;
}

// Each library row as "text @ keyword @ address × seen".
QStringList LibraryRows(const std::string& path) {
    quillmere::SqliteRecordLibrary library(path);
    return RowsOf(library, true);
}

QStringList Texts(const ResultRows& rows) {
    QStringList out;
    for (std::size_t i = 0; i < rows.records().size(); ++i) {
        out << QString::fromStdString(rows.records().row(i).text);
    }
    return out;
}

class LibraryCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.start());
        ASSERT_TRUE(dir_.isValid());
        libraryPath_ = (dir_.path() + "/data/library.sqlite").toStdString();
        config_.engines = LocalEngines(server_.port());
        config_.sessionFolder = dir_.path() + "/sessions";
        config_.library = [this]() -> std::unique_ptr<quillmere::RecordLibrary> {
            return std::make_unique<WatchedLibrary>(libraryPath_, watch_);
        };
        // "abc" and "abc+x" share one record.
        Serve(QStringLiteral("abc"), {A(), B()});
        Serve(QStringLiteral("abc+x"), {B(), C()});
    }

    static QString A() { return QStringLiteral("http://a.taobao.com"); }
    static QString B() { return QStringLiteral("http://b.taobao.com"); }
    static QString C() { return QStringLiteral("http://c.taobao.com"); }

    void Serve(const QString& keyword, const QStringList& records) {
        server_.setPage(PagePath(keyword, 1), ResultPage(keyword, 1, QString(), records));
    }
    QString Page(const QString& keyword) const { return server_.url(PagePath(keyword, 1)); }
    std::string Row(const QString& text, const QString& keyword, int seen) const {
        return (text + " @ " + keyword + " @ " + Page(keyword) + " × " + QString::number(seen))
            .toStdString();
    }

    // Runs one batch over `keywords`, one page each, `pause` seconds between
    // them, until its records are in.
    void RunBatch(CaptureController& controller, const QStringList& keywords, int pause = 0) {
        BatchPlan plan;
        plan.pages = 1;
        plan.minSeconds = pause;
        plan.maxSeconds = pause;
        controller.startBatch(keywords, plan);
        ASSERT_TRUE(
            WaitUntil([&] { return !controller.batchRunner()->isRunning() && controller.isIdle(); },
                      kTimeoutMs));
    }

    LocalHttpServer server_;
    QTemporaryDir dir_;
    std::string libraryPath_;
    std::shared_ptr<WatchedLibrary::Watch> watch_ = std::make_shared<WatchedLibrary::Watch>();
    CaptureConfig config_;
};

TEST_F(LibraryCaptureTest, NewOnlyAppendsOnlyRecordsNoEarlierRunOrPageSaw) {
    {
        PageSource source;
        CaptureController controller(config_, &source);
        RunBatch(controller, {QStringLiteral("abc")});
        EXPECT_EQ(Texts(*controller.resultRows()), (QStringList{A(), B()}));
    }
    {
        PageSource source;
        CaptureController controller(config_, &source);
        QSignalSpy sighted(&controller, &CaptureController::recordsSighted);
        controller.setNewOnly(true);
        RunBatch(controller, {QStringLiteral("abc"), QStringLiteral("abc+x")});
        // a and b were seen by the first run, b again on this run's first page.
        EXPECT_EQ(Texts(*controller.resultRows()), (QStringList{C()}));
        int found = 0;
        int fresh = 0;
        for (const auto& args : sighted) {
            found += args.at(0).toInt();
            fresh += args.at(1).toInt();
        }
        EXPECT_EQ(found, 4);
        EXPECT_EQ(fresh, 1);
    }
    EXPECT_EQ(LibraryRows(libraryPath_),
              (QStringList{QString::fromStdString(Row(A(), "abc", 2)),
                           QString::fromStdString(Row(B(), "abc", 3)),
                           QString::fromStdString(Row(C(), "abc+x", 1))}));
    // Every call of the library ran off this thread.
    std::lock_guard<std::mutex> lock(watch_->mutex);
    EXPECT_FALSE(watch_->threads.empty());
    EXPECT_EQ(watch_->threads.count(std::this_thread::get_id()), 0u);
}

// The pane counts what each page brought while the batch goes on (a pause
// between keywords lets the first pages' records come in before the next).
TEST_F(LibraryCaptureTest, TheBatchPaneCountsTheNewRecords) {
    Serve(QStringLiteral("zzz"), {QStringLiteral("http://d.taobao.com")});
    PageSource source;
    CaptureController controller(config_, &source);
    QSignalSpy status(controller.batchRunner(), &BatchRunner::statusChanged);
    RunBatch(controller, {QStringLiteral("abc"), QStringLiteral("abc+x"), QStringLiteral("zzz")},
             1);
    QStringList places;
    for (const auto& args : status) places << args.at(0).toString();
    EXPECT_TRUE(places.contains(QStringLiteral("关键字 2/3 · 第 1/1 页 · 记录 2 · 新 2")) ||
                places.contains(QStringLiteral("关键字 3/3 · 第 1/1 页 · 记录 2 · 新 2")))
        << places.join(" | ").toStdString();
    EXPECT_TRUE(places.contains(QStringLiteral("关键字 3/3 · 第 1/1 页 · 记录 4 · 新 3")))
        << places.join(" | ").toStdString();
}

TEST_F(LibraryCaptureTest, TheRescanIsNoNewSighting) {
    PageSource source;
    CaptureController controller(config_, &source);
    RunBatch(controller, {QStringLiteral("abc")});
    controller.rescanStream();
    ASSERT_TRUE(WaitUntil([&] { return controller.isIdle(); }, kTimeoutMs));
    EXPECT_EQ(Texts(*controller.resultRows()), (QStringList{A(), B(), A(), B()}));
    EXPECT_EQ(LibraryRows(libraryPath_), (QStringList{QString::fromStdString(Row(A(), "abc", 1)),
                                                      QString::fromStdString(Row(B(), "abc", 1))}));
}

TEST_F(LibraryCaptureTest, ALibraryThatFailsIsSaidOnceAndNewOnlyComparesWithThisSession) {
    watch_->fail = true;
    PageSource source;
    CaptureController controller(config_, &source);
    QSignalSpy failed(&controller, &CaptureController::libraryFailed);
    controller.setNewOnly(true);
    RunBatch(controller, {QStringLiteral("abc"), QStringLiteral("abc+x")});
    RunBatch(controller, {QStringLiteral("abc")});
    EXPECT_EQ(failed.size(), 1);
    EXPECT_FALSE(controller.libraryInUse());
    EXPECT_EQ(Texts(*controller.resultRows()), (QStringList{A(), B(), C()}));
}

TEST_F(LibraryCaptureTest, ALibraryThatFailsInUseIsSaidOnceAndCaptureGoesOn) {
    PageSource source;
    CaptureController controller(config_, &source);
    QSignalSpy failed(&controller, &CaptureController::libraryFailed);
    RunBatch(controller, {QStringLiteral("abc")});
    watch_->fail = true;
    RunBatch(controller, {QStringLiteral("abc+x")});
    RunBatch(controller, {QStringLiteral("abc")});
    EXPECT_EQ(failed.size(), 1);
    EXPECT_EQ(Texts(*controller.resultRows()), (QStringList{A(), B(), B(), C(), A(), B()}));
}

TEST_F(LibraryCaptureTest, ADamagedLibraryIsKeptAsideAndNamedOnce) {
    ASSERT_TRUE(QDir().mkpath(dir_.path() + "/data"));
    QFile damaged(QString::fromStdString(libraryPath_));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(QByteArray(8192, 'x'));
    damaged.close();
    PageSource source;
    CaptureController controller(config_, &source);
    QSignalSpy named(&controller, &CaptureController::libraryDamaged);
    RunBatch(controller, {QStringLiteral("abc")});
    RunBatch(controller, {QStringLiteral("abc+x")});
    ASSERT_EQ(named.size(), 1);
    const QString keptAs = named.at(0).at(0).toString();
    EXPECT_TRUE(keptAs.startsWith(QString::fromStdString(libraryPath_) + ".damaged-"))
        << keptAs.toStdString();
    QFile kept(keptAs);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray(8192, 'x'));
    EXPECT_TRUE(controller.libraryInUse());
    EXPECT_EQ(LibraryRows(libraryPath_).size(), 3);
}

// Each row of the library at `address` as "text @ keyword × seen".
QStringList ServerRows(const std::string& address) {
    quillmere::PgRecordLibrary library(address);
    return RowsOf(library, false);
}

// The library's server stops while a batch runs and starts again later: the
// capture goes on meanwhile ("只采新记录" comparing with this session), the
// pages that could not be written wait, and reach the server once it is back;
// nothing is lost and nothing counted twice.
TEST_F(LibraryCaptureTest, AServerAwayForAWhileLosesNothing) {
    PgTestServer& pg = SharedPgServer();
    if (!pg.available()) GTEST_SKIP() << pg.skipReason();
    ASSERT_TRUE(pg.CreateDatabase("capture_away"));
    const std::string address = pg.address("capture_away");
    config_.library = [address]() -> std::unique_ptr<quillmere::RecordLibrary> {
        return std::make_unique<quillmere::PgRecordLibrary>(address);
    };
    PageSource source;
    CaptureController controller(config_, &source);
    ASSERT_NE(controller.libraryRecorder(), nullptr);
    controller.libraryRecorder()->setRetryDelays(100, 400);
    QSignalSpy away(&controller, &CaptureController::libraryAway);
    QSignalSpy back(&controller, &CaptureController::libraryBack);
    QSignalSpy failed(&controller, &CaptureController::libraryFailed);
    controller.setNewOnly(true);
    RunBatch(controller, {QStringLiteral("abc")});
    ASSERT_EQ(ServerRows(address).size(), 2);

    ASSERT_TRUE(pg.Stop());
    RunBatch(controller, {QStringLiteral("abc+x")});
    RunBatch(controller, {QStringLiteral("abc")});
    EXPECT_EQ(away.size(), 1);
    EXPECT_TRUE(controller.libraryInUse()) << "away is not failed";
    // Meanwhile new-only compares with this session: C is new, A and B were
    // seen in it.
    EXPECT_EQ(Texts(*controller.resultRows()), (QStringList{A(), B(), C()}));

    ASSERT_TRUE(pg.Start());
    ASSERT_TRUE(WaitUntil([&] { return back.size() == 1; }, kTimeoutMs));
    EXPECT_EQ(failed.size(), 0);
    EXPECT_EQ(ServerRows(address),
              (QStringList{QString::fromStdString(A().toStdString() + " @ abc × 2"),
                           QString::fromStdString(B().toStdString() + " @ abc × 3"),
                           QString::fromStdString(C().toStdString() + " @ abc+x × 1")}));
    // Back in use: what the server holds counts again.
    RunBatch(controller, {QStringLiteral("abc+x")});
    EXPECT_EQ(Texts(*controller.resultRows()), (QStringList{A(), B(), C()}));
    EXPECT_EQ(away.size(), 1);
}

}  // namespace
