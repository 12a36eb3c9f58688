// `quillmere batch --queue`: several runs share one keyword queue on a
// private PostgreSQL server and harvest the local web server's result pages,
// each keyword once; a run killed mid-keyword leaves it to another; --status
// says how far the queue got.
#include <gtest/gtest.h>
#include <signal.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QTest>
#include <memory>

#include "batch_command_fixture.h"
#include "io/pg_keyword_queue.h"
#include "testing/pg_test_server.h"
#include "testing/record_pages.h"
#include "testing/wait_until.h"

namespace {

constexpr int kPages = 2;

class BatchQueueTest : public BatchCommandTest {
protected:
    static void SetUpTestSuite() { pg_ = new PgTestServer(); }
    static void TearDownTestSuite() {
        delete pg_;
        pg_ = nullptr;
    }

    void SetUp() override {
        if (!pg_->installed()) GTEST_SKIP() << pg_->skipReason();
        ASSERT_TRUE(pg_->available()) << pg_->error();
        BatchCommandTest::SetUp();
        database_ = "batch_" + std::to_string(++databases_);
        ASSERT_TRUE(pg_->CreateDatabase(database_)) << pg_->error();
    }

    QString address() const { return QString::fromStdString(pg_->address(database_)); }

    // Keywords kw1..kwN, each with its chain of result pages, in a keyword file.
    QStringList serveKeywords(int count) {
        QStringList keywords;
        for (int i = 1; i <= count; ++i) {
            keywords << QStringLiteral("kw%1").arg(i);
            ServeChain(server_, keywords.last(), kPages);
        }
        QFile list(file(QStringLiteral("keywords.txt")));
        EXPECT_TRUE(list.open(QIODevice::WriteOnly));
        list.write(keywords.join(QLatin1Char('\n')).toUtf8() + '\n');
        return keywords;
    }

    // A run of the queue "q" over the keyword file, its records into `output`.
    QStringList queueRun(const QString& output, const QString& interval = QStringLiteral("0,0"),
                         const QString& lease = QStringLiteral("300")) const {
        return {"--library", address(),
                "--queue",   "q",
                "-k",        file(QStringLiteral("keywords.txt")),
                "-n",        QString::number(kPages),
                "-i",        interval,
                "--lease",   lease,
                "-o",        output};
    }

    // The shared record library's rows, as "text ×seen", by text.
    QStringList libraryRows() const {
        QStringList rows;
        for (const auto& row : pg_->Query(database_,
                                          "SELECT convert_from(text, 'UTF8'), seen FROM "
                                          "quillmere_records ORDER BY text")) {
            rows << QString::fromStdString(row[0] + " ×" + row[1]);
        }
        return rows;
    }

    QStringList recordsIn(const QString& name) const {
        QFile text(file(name));
        if (!text.open(QIODevice::ReadOnly)) return {};
        return Lines(text.readAll());
    }

    // The queue's server, shared by the tests (a database each).
    static PgTestServer* pg_;
    static int databases_;
    std::string database_;
};

PgTestServer* BatchQueueTest::pg_ = nullptr;
int BatchQueueTest::databases_ = 0;

// The records of the keywords in `keywords`, each keyword's pages in order.
QStringList RecordsOf(const QStringList& keywords) {
    QStringList records;
    for (const QString& keyword : keywords) records << ChainRecords(keyword, kPages);
    return records;
}

// Checks that `outputs` hold every keyword's records once between them, each
// output whole keywords (both pages, in order).
void ExpectEachKeywordOnceInWholeKeywords(const QList<QStringList>& outputs,
                                          const QStringList& keywords) {
    QStringList all;
    for (const QStringList& output : outputs) {
        QStringList keywordsHere;
        for (const QString& record : output) {
            const QString keyword =
                record.section(QLatin1Char('/'), 2).section(QLatin1Char('-'), 0, 0);
            if (!keywordsHere.contains(keyword)) keywordsHere << keyword;
        }
        EXPECT_EQ(output, RecordsOf(keywordsHere)) << output.join(' ').toStdString();
        all << output;
    }
    QStringList expected = RecordsOf(keywords);
    all.sort();
    expected.sort();
    EXPECT_EQ(all, expected);
}

TEST_F(BatchQueueTest, ThreeRunsHarvestEachKeywordOnceBetweenThem) {
    const QStringList keywords = serveKeywords(9);
    QProcess runs[3];
    for (int i = 0; i < 3; ++i) start(runs[i], queueRun(file(QStringLiteral("out%1.txt").arg(i))));
    QList<QStringList> outputs;
    for (int i = 0; i < 3; ++i) {
        const Outcome outcome = finish(runs[i]);
        // A run that the others left nothing to found no record.
        EXPECT_TRUE(outcome.status == 0 || outcome.status == 1) << outcome.err.toStdString();
        outputs << recordsIn(QStringLiteral("out%1.txt").arg(i));
    }
    for (const QString& keyword : keywords) {
        EXPECT_EQ(requestsOf(keyword, kPages), (QList<int>{1, 1})) << keyword.toStdString();
    }
    ExpectEachKeywordOnceInWholeKeywords(outputs, keywords);
    // The library they share holds the union, each record seen once.
    QStringList expected;
    for (const QString& record : RecordsOf(keywords)) expected << record + " ×1";
    expected.sort();
    EXPECT_EQ(libraryRows(), expected);

    const Outcome status = run({"--library", address(), "--queue", "q", "--status"});
    EXPECT_EQ(status.status, 0) << status.err.toStdString();
    const QString text = QString::fromUtf8(status.out);
    for (const char* line : {"queue q: 9 keywords", "waiting  0", "running  0", "done     9",
                             "failed   0", "records  18"}) {
        EXPECT_TRUE(text.contains(QLatin1String(line))) << line << "\n" << text.toStdString();
    }
}

// A run killed with SIGKILL in the middle of its keyword never marks it done:
// once its lease runs out another run takes it over and harvests it whole.
TEST_F(BatchQueueTest, AKeywordOfAKilledRunIsFinishedByAnother) {
    const QStringList keywords = serveKeywords(9);
    QProcess victim;
    // A pause of a minute after its first page: killed between its two pages.
    start(victim, queueRun(file(QStringLiteral("victim.txt")), QStringLiteral("60,60"),
                           QStringLiteral("3")));
    ASSERT_TRUE(WaitUntil([&] {
        return server_.requestCount(QStringLiteral("/s")) >= 1 ||
               victim.state() == QProcess::NotRunning;
    }));
    ASSERT_EQ(victim.state(), QProcess::Running);
    victim.kill();
    finish(victim);

    QProcess others[2];
    for (int i = 0; i < 2; ++i) {
        start(others[i], queueRun(file(QStringLiteral("out%1.txt").arg(i)), QStringLiteral("0,0"),
                                  QStringLiteral("3")));
    }
    QList<QStringList> outputs;
    QString said;
    for (int i = 0; i < 2; ++i) {
        const Outcome outcome = finish(others[i]);
        EXPECT_TRUE(outcome.status == 0 || outcome.status == 1) << outcome.err.toStdString();
        said += outcome.err;
        outputs << recordsIn(QStringLiteral("out%1.txt").arg(i));
    }
    EXPECT_TRUE(said.contains(QStringLiteral("taking over \"kw1\""))) << said.toStdString();
    EXPECT_EQ(requestsOf(QStringLiteral("kw1"), kPages), (QList<int>{2, 1}))
        << "the first page again, by the run that took it over";
    for (const QString& keyword : keywords.mid(1)) {
        EXPECT_EQ(requestsOf(keyword, kPages), (QList<int>{1, 1})) << keyword.toStdString();
    }
    ExpectEachKeywordOnceInWholeKeywords(outputs, keywords);
    // The library holds every record once (the first page of kw1 was seen
    // twice: by the killed run and by the one that took its keyword over).
    QStringList texts;
    for (const QString& row : libraryRows()) texts << row.section(QStringLiteral(" ×"), 0, 0);
    QStringList expected = RecordsOf(keywords);
    expected.sort();
    EXPECT_EQ(texts, expected);

    const Outcome status = run({"--library", address(), "--queue", "q", "--status"});
    EXPECT_EQ(status.status, 0) << status.err.toStdString();
    EXPECT_TRUE(status.out.contains("done     9")) << status.out.toStdString();
    EXPECT_TRUE(status.out.contains("records  18")) << status.out.toStdString();
}

// A run stopped by a signal gives its keyword back at once, for the next
// run to take without waiting for the lease.
TEST_F(BatchQueueTest, ARunStoppedBySigtermGivesItsKeywordBack) {
    serveKeywords(2);
    QProcess process;
    start(process, queueRun(file(QStringLiteral("out.txt")), QStringLiteral("60,60")));
    ASSERT_TRUE(WaitUntil([&] {
        return server_.requestCount(QStringLiteral("/s")) >= 1 ||
               process.state() == QProcess::NotRunning;
    }));
    ASSERT_EQ(process.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    const Outcome stopped = finish(process);
    EXPECT_EQ(stopped.status, 143) << stopped.err.toStdString();

    const Outcome status = run({"--library", address(), "--queue", "q", "--status"});
    EXPECT_EQ(status.status, 1) << status.err.toStdString();
    EXPECT_TRUE(status.out.contains("waiting  2\nrunning  0\n")) << status.out.toStdString();
}

TEST_F(BatchQueueTest, StatusSaysHowFarTheQueueGotAndEndsOneWhileItIsNotDone) {
    quillmere::PgKeywordQueue queue(address().toStdString());
    quillmere::IoError err;
    ASSERT_TRUE(queue.Load("q", {"a", "b", "c", "d"}, nullptr, &err)) << err;
    quillmere::QueueTake take;
    bool counted = false;
    ASSERT_TRUE(queue.Take("q", "host-a", 300, &take, &err)) << err;
    ASSERT_TRUE(queue.Done(*take.lease, 12, &counted, &err)) << err;
    ASSERT_TRUE(queue.Take("q", "host-a", 300, &take, &err)) << err;
    ASSERT_TRUE(queue.Failed(*take.lease, "its pages kept failing after the retries", &err)) << err;
    ASSERT_TRUE(queue.Take("q", "host-b", 300, &take, &err)) << err;

    const Outcome outcome = run({"--library", address(), "--queue", "q", "--status"});
    EXPECT_EQ(outcome.status, 1) << outcome.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(outcome.out),
              QStringLiteral("queue q: 4 keywords\n"
                             "waiting  1\n"
                             "running  1  (host-b 1)\n"
                             "done     1\n"
                             "failed   1\n"
                             "  \"b\": its pages kept failing after the retries\n"
                             "records  12\n"));
}

TEST_F(BatchQueueTest, BadUsageAndARefusingServerEndWithStatusTwo) {
    serveKeywords(1);
    QString refusing = address();
    refusing.replace(QLatin1String(PgTestServer::kUser), QStringLiteral("nobody_here"));
    struct Case {
        QStringList arguments;
        QString message;
    };
    const QList<Case> cases = {
        {{"--queue", "q", "kw1"}, "--queue needs --library"},
        {{"--library", "/tmp/library.sqlite", "--queue", "q", "kw1"}, "--queue needs --library"},
        {{"--library", "postgresql://me:secret@127.0.0.1/db", "--queue", "q", "kw1"},
         "holds a password"},
        {{"--library", address(), "--queue", "q", "--lease", "0", "kw1"}, "--lease: \"0\""},
        {{"--library", address(), "--lease", "30", "kw1"}, "--lease needs --queue"},
        {{"--library", address(), "--status"}, "--status needs --queue"},
        {{"--library", address(), "--queue", "q", "--resume"}, "--resume"},
        {{"--library", address(), "--queue", "never", "--status"}, "there is no queue \"never\""},
        {{"--library", address(), "--queue", "never"}, "there is no queue \"never\""},
        {{"--library", refusing, "--queue", "q", "--status"}, "nobody_here"},
        {{"--library", refusing, "--queue", "q", "kw1"}, "nobody_here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const Outcome outcome = run(c.arguments);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_TRUE(outcome.err.contains(c.message)) << outcome.err.toStdString();
        EXPECT_FALSE(outcome.err.contains(QStringLiteral("secret"))) << outcome.err.toStdString();
    }
    EXPECT_TRUE(server_.requestedPaths().isEmpty()) << "nothing was searched";
}

// The server of the queue and the library stops for 20 s while a run
// harvests: the harvest goes on, the run tries again until the server is
// back, every keyword gets done and every record reaches the library.
TEST_F(BatchQueueTest, AServerAwayForAWhileCostsNoKeyword) {
    PgTestServer own;
    ASSERT_TRUE(own.available()) << own.error();
    const QStringList keywords = serveKeywords(3);
    const QString ownAddress = QString::fromStdString(own.address());
    QProcess process;
    // A second between pages: the server goes while the first keyword pages.
    start(process, {"--library", ownAddress, "--queue", "q", "-k", file("keywords.txt"), "-n",
                    QString::number(kPages), "-i", "1,1", "--lease", "3", "-o", file("out.txt")});
    ASSERT_TRUE(WaitUntil([&] {
        return server_.requestCount(QStringLiteral("/s")) >= 1 ||
               process.state() == QProcess::NotRunning;
    }));
    ASSERT_TRUE(own.Stop()) << own.error();
    QElapsedTimer away;
    away.start();
    QString said;
    ASSERT_TRUE(WaitUntil(
        [&] {
            said += QString::fromUtf8(process.readAllStandardError());
            return said.contains(QStringLiteral("can't be reached")) ||
                   process.state() == QProcess::NotRunning;
        },
        60000))
        << said.toStdString();
    // The keyword under way was harvested meanwhile.
    ASSERT_TRUE(WaitUntil([&] {
        return requestsOf(QStringLiteral("kw1"), kPages) == QList<int>{1, 1};
    }));
    // The server stays away for 20 s in all: the run holds on meanwhile.
    while (away.elapsed() < 20000 && process.state() != QProcess::NotRunning) {
        QTest::qWait(200);
    }
    EXPECT_EQ(process.state(), QProcess::Running) << "the run waits for the server";
    ASSERT_TRUE(own.Start()) << own.error();
    const Outcome outcome = finish(process);
    EXPECT_EQ(outcome.status, 0) << (said + outcome.err).toStdString();
    EXPECT_EQ(recordsIn(QStringLiteral("out.txt")), RecordsOf(keywords));
    for (const QString& keyword : keywords) {
        EXPECT_EQ(requestsOf(keyword, kPages), (QList<int>{1, 1})) << keyword.toStdString();
    }
    quillmere::PgKeywordQueue queue(ownAddress.toStdString());
    quillmere::QueueStatus status;
    quillmere::IoError err;
    ASSERT_TRUE(queue.Status("q", &status, &err)) << err;
    EXPECT_EQ(status.done, 3);
    EXPECT_EQ(status.records, 6);
    // The records harvested while it was away reached its library once it was back.
    QStringList texts;
    for (const auto& row : own.Query("quillmere",
                                     "SELECT convert_from(text, 'UTF8') FROM "
                                     "quillmere_records ORDER BY text")) {
        texts << QString::fromStdString(row[0]);
    }
    QStringList expected = RecordsOf(keywords);
    expected.sort();
    EXPECT_EQ(texts, expected);
}

}  // namespace
