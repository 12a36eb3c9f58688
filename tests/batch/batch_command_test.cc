// `quillmere batch` as a user runs it: a program with no display (no
// DISPLAY, no QT_QPA_PLATFORM: it picks Qt's offscreen platform itself),
// searching the local web server, with its own home, state and data folders.
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include "batch_command_fixture.h"
#include "capture/session_recovery.h"
#include "testing/local_engines.h"
#include "testing/local_http_server.h"
#include "testing/pg_test_server.h"
#include "testing/record_pages.h"
#include "testing/wait_until.h"

namespace {

// The security check as the search engine shows it, by its title.
QByteArray CheckPage() {
    return QByteArray(
        "<html><head><title>百度安全验证</title></head><body>"
        "<p>请完成下方验证</p></body></html>");
}

TEST_F(BatchCommandTest, TwoKeywordsOfThreePagesGiveTheirRecordsInTextAndCsv) {
    ServeChain(server_, QStringLiteral("alpha"), 3);
    ServeChain(server_, QStringLiteral("beta"), 3);
    const Outcome outcome = run({"-n", "3", "-i", "0,0", "-o", file("records.txt"), "--csv",
                                 file("records.csv"), "alpha", "beta"});
    ASSERT_EQ(outcome.status, 0) << outcome.err.toStdString();

    const QStringList expected =
        ChainRecords(QStringLiteral("alpha"), 3) + ChainRecords(QStringLiteral("beta"), 3);
    QFile text(file("records.txt"));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    EXPECT_EQ(Lines(text.readAll()), expected);
    EXPECT_TRUE(outcome.out.isEmpty()) << "-o takes the records off standard output";

    // The CSV as the window exports it: a byte-order mark, the header, each
    // record with its own keyword, page address, time and engine.
    QFile csv(file("records.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QByteArray table = csv.readAll();
    ASSERT_TRUE(table.startsWith("\xEF\xBB\xBF"));
    const QStringList rows = Lines(table.mid(3));
    ASSERT_EQ(rows.size(), 7);
    EXPECT_EQ(rows[0], QStringLiteral("记录,关键字,网址,时间,引擎"));
    for (int i = 0; i < 6; ++i) {
        const QString keyword = i < 3 ? QStringLiteral("alpha") : QStringLiteral("beta");
        const QStringList cells = rows[i + 1].split(QLatin1Char(','));
        ASSERT_EQ(cells.size(), 5) << rows[i + 1].toStdString();
        EXPECT_EQ(cells[0], expected[i]);
        EXPECT_EQ(cells[1], keyword);
        EXPECT_EQ(cells[2], server_.url(PagePath(keyword, i % 3 + 1)));
        EXPECT_FALSE(cells[3].isEmpty());
        EXPECT_EQ(cells[4], QStringLiteral("百度"));
    }
    // The session folders made for it are the user's alone.
    for (const QString& folder : {file("state/quillmere"), file("state/quillmere/unattended")}) {
        EXPECT_EQ(QFileInfo(folder).permissions() & 0x0077, QFileDevice::Permissions())
            << folder.toStdString();
    }
    // Every page once; progress as plain lines (standard error is no terminal).
    EXPECT_EQ(requestsOf(QStringLiteral("alpha"), 3), (QList<int>{1, 1, 1}));
    EXPECT_EQ(requestsOf(QStringLiteral("beta"), 3), (QList<int>{1, 1, 1}));
    EXPECT_TRUE(outcome.err.contains(QStringLiteral("关键字 2/2 · 第 3/3 页")))
        << outcome.err.toStdString();
    EXPECT_FALSE(outcome.err.contains(QLatin1Char('\r')));
}

TEST_F(BatchCommandTest, ProgressSpeaksTheWindowsLanguage) {
    ServeChain(server_, QStringLiteral("alpha"), 2);
    struct Case {
        QString lang;
        QString settings;  // window/language, with --settings
        QString line;
    };
    const QList<Case> cases = {
        {"C.UTF-8", {}, "关键字 1/1 · 第 2/2 页"},
        {"en_US.UTF-8", {}, "Keyword 1/1 · page 2/2"},
        {"en_US.UTF-8", "zh_CN", "关键字 1/1 · 第 2/2 页"},
        {"C.UTF-8", "en", "Keyword 1/1 · page 2/2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.lang + QLatin1Char(' ') + c.settings).toStdString());
        env_.insert(QStringLiteral("LANG"), c.lang);
        QStringList arguments = {"-n", "2", "-i", "0,0", "alpha"};
        if (!c.settings.isEmpty()) {
            ASSERT_TRUE(QDir().mkpath(file("config/Quillmere")));
            QFile settings(file("config/Quillmere/Quillmere.conf"));
            ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
            settings.write("[window]\nlanguage=" + c.settings.toUtf8() + "\n");
            settings.close();
            arguments.prepend(QStringLiteral("--settings"));
        }
        const Outcome outcome = run(arguments);
        ASSERT_EQ(outcome.status, 0) << outcome.err.toStdString();
        EXPECT_TRUE(outcome.err.contains(c.line)) << outcome.err.toStdString();
    }
}

TEST_F(BatchCommandTest, RecordsGoToStandardOutputAndAsJsonLines) {
    ServeChain(server_, QStringLiteral("alpha"), 2);
    const QStringList expected = ChainRecords(QStringLiteral("alpha"), 2);

    const Outcome plain = run({"-n", "2", "-i", "0,0", "-q", "alpha"});
    ASSERT_EQ(plain.status, 0) << plain.err.toStdString();
    EXPECT_EQ(Lines(plain.out), expected);
    EXPECT_TRUE(plain.err.isEmpty()) << "--quiet: " << plain.err.toStdString();

    const Outcome json = run({"-n", "2", "-i", "0,0", "-q", "--json", "alpha"});
    ASSERT_EQ(json.status, 0) << json.err.toStdString();
    const QList<QByteArray> lines = json.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    for (int i = 0; i < 2; ++i) {
        QJsonParseError error;
        const QJsonObject object = QJsonDocument::fromJson(lines[i], &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << lines[i].toStdString();
        EXPECT_EQ(object.value("text").toString(), expected[i]);
        EXPECT_EQ(object.value("keyword").toString(), QStringLiteral("alpha"));
        EXPECT_EQ(object.value("address").toString(),
                  server_.url(PagePath(QStringLiteral("alpha"), i + 1)));
        EXPECT_FALSE(object.value("time").toString().isEmpty());
    }
}

TEST_F(BatchCommandTest, NoRecordIsStatusOne) {
    server_.setPage(PagePath(QStringLiteral("empty"), 1),
                    ResultPage(QStringLiteral("empty"), 1, QString(), {QStringLiteral("none")}));
    const Outcome outcome = run({"-i", "0,0", "-q", "empty"});
    EXPECT_EQ(outcome.status, 1) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.out.isEmpty());
}

TEST_F(BatchCommandTest, BadUsageAndUnwritableOutputsAreStatusTwoWithTheReason) {
    QFile plainFile(file("plain.txt"));
    ASSERT_TRUE(plainFile.open(QIODevice::WriteOnly));
    plainFile.close();
    ASSERT_TRUE(QDir(home_.path()).mkdir(QStringLiteral("folder")));
    struct Case {
        QStringList arguments;
        QString message;
    };
    const QList<Case> cases = {
        {{"-n", "0", "a"}, "--pages: \"0\""},
        {{"-n", "many", "a"}, "--pages: \"many\""},
        {{"-i", "6,3", "a"}, "--interval: \"6,3\""},
        {{"-i", "3", "a"}, "--interval: \"3\""},
        {{"-w", "0", "a"}, "--window: \"0\""},
        {{"--on-check", "later", "a"}, "--on-check: \"later\""},
        {{"--bogus", "a"}, "bogus"},
        {{}, "no keyword"},
        {{"-k", file("missing.txt")}, file("missing.txt")},
        {{"-o", file("no-folder/out.txt"), "a"}, file("no-folder/out.txt")},
        {{"-o", file("plain.txt/out.txt"), "a"}, file("plain.txt/out.txt")},
        {{"--csv", file("folder"), "a"}, file("folder") + ": is a folder"},
        {{"--resume"}, "no interrupted unattended run"},
        {{"--resume", "a"}, "--resume"},
        {{"--engine", "nowhere", "a"}, "--engine: there is no engine \"nowhere\""},
        {{"--template", "site:x", "a"}, "--template: \"site:x\" has no {kw}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const Outcome outcome = run(c.arguments);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_TRUE(outcome.err.contains(c.message)) << outcome.err.toStdString();
        EXPECT_TRUE(outcome.out.isEmpty());
    }
    EXPECT_TRUE(server_.requestedPaths().isEmpty()) << "nothing was searched";
}

// Each keyword on each engine named, in turn, the CSV naming each record's
// engine; --template makes the searches; --list-engines names them all.
TEST_F(BatchCommandTest, EnginesAndTemplatesChooseTheSearches) {
    const QString search = QStringLiteral("alpha+x");
    ServeChain(server_, search, 2);
    for (int page = 1; page <= 2; ++page) {
        server_.setPage(GooglePath(search, page), GooglePage(search, page));
    }
    const Outcome outcome = run({"-n", "2", "-i", "0,0", "--engine", "baidu", "--engine", "google",
                                 "--template", "{kw}+x", "--csv", file("records.csv"), "alpha"});
    ASSERT_EQ(outcome.status, 0) << outcome.err.toStdString();
    const QStringList expected = ChainRecords(search, 2)
                                 << GoogleRecord(search, 1) << GoogleRecord(search, 2);
    EXPECT_EQ(Lines(outcome.out), expected);
    QFile csv(file("records.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QStringList rows = Lines(csv.readAll().mid(3));
    ASSERT_EQ(rows.size(), 5);
    EXPECT_TRUE(rows[1].endsWith(QStringLiteral(",百度")) &&
                rows[2].endsWith(QStringLiteral(",百度")))
        << rows.join('\n').toStdString();
    EXPECT_TRUE(rows[3].endsWith(QStringLiteral(",谷歌")) &&
                rows[4].endsWith(QStringLiteral(",谷歌")))
        << rows.join('\n').toStdString();
    // 百度's pages, then 谷歌's, each once.
    QStringList searched;
    for (const QString& path : server_.requestedPaths()) {
        if (path == PagePath(search, 1) || path == PagePath(search, 2)) searched << "baidu";
        if (path.startsWith(QStringLiteral("/g?"))) searched << "google";
    }
    EXPECT_EQ(searched, (QStringList{"baidu", "baidu", "google", "google"}));

    const Outcome list = run({"--list-engines"});
    EXPECT_EQ(list.status, 0);
    EXPECT_TRUE(QString::fromUtf8(list.out).contains(QStringLiteral("baidu\t百度\tBaidu\n")))
        << list.out.toStdString();
    EXPECT_TRUE(QString::fromUtf8(list.out).contains(QStringLiteral("google\t谷歌\tGoogle\n")))
        << list.out.toStdString();
}

TEST_F(BatchCommandTest, SecurityCheckStopsWithStatusThreeAndResumeGoesOn) {
    ServeChain(server_, QStringLiteral("alpha"), 3);
    const QString checked = PagePath(QStringLiteral("alpha"), 2);
    server_.setPage(checked, CheckPage());
    const Outcome stopped =
        run({"-n", "3", "-i", "0,0", "--on-check", "stop", "-o", file("records.txt"), "alpha"});
    ASSERT_EQ(stopped.status, 3) << stopped.err.toStdString();
    EXPECT_TRUE(stopped.err.contains(QStringLiteral("security check")));
    QFile first(file("records.txt"));
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(Lines(first.readAll()), ChainRecords(QStringLiteral("alpha"), 1))
        << "the records before the check are kept";
    first.close();

    // A run that starts and ends meanwhile does not take its place.
    ServeChain(server_, QStringLiteral("beta"), 1);
    ASSERT_EQ(run({"-i", "0,0", "-q", "-o", file("other.txt"), "beta"}).status, 0);

    // The check is passed; --resume writes the run's own output again, whole.
    server_.setPage(checked,
                    ResultPage(QStringLiteral("alpha"), 2, PagePath(QStringLiteral("alpha"), 3)));
    const Outcome resumed = run({"--resume", "-i", "0,0"});
    ASSERT_EQ(resumed.status, 0) << resumed.err.toStdString();
    QFile whole(file("records.txt"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    EXPECT_EQ(Lines(whole.readAll()), ChainRecords(QStringLiteral("alpha"), 3));
    EXPECT_EQ(requestsOf(QStringLiteral("alpha"), 3), (QList<int>{1, 2, 1}))
        << "the check page again, the kept page never";

    // Nothing is left to go on with.
    EXPECT_EQ(run({"--resume"}).status, 2);
}

TEST_F(BatchCommandTest, PagesThatKeepFailingEndWithStatusFourAndTheRecordsSoFar) {
    ServeChain(server_, QStringLiteral("alpha"), 3);
    const QString failing = PagePath(QStringLiteral("alpha"), 2);
    server_.failNext(failing, 10, "503 Service Unavailable");
    const Outcome outcome = run({"-n", "3", "-i", "0,0", "alpha"});
    EXPECT_EQ(outcome.status, 4) << outcome.err.toStdString();
    EXPECT_EQ(Lines(outcome.out), ChainRecords(QStringLiteral("alpha"), 1));
    // The request and its two retries.
    EXPECT_EQ(requestsOf(QStringLiteral("alpha"), 3), (QList<int>{1, 3, 0}));
}

TEST_F(BatchCommandTest, OnCheckWaitStopsWhenTheCheckIsNotPassedInTime) {
    ServeChain(server_, QStringLiteral("alpha"), 2);
    server_.setPage(PagePath(QStringLiteral("alpha"), 2), CheckPage());
    // 20 "minutes" of the test program: 2 seconds.
    const Outcome outcome = run({"-n", "2", "-i", "0,0", "--on-check", "wait=20", "alpha"});
    EXPECT_EQ(outcome.status, 3) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.err.contains(QStringLiteral("waiting up to 20 minutes")))
        << outcome.err.toStdString();
    EXPECT_TRUE(outcome.err.contains(QStringLiteral("not passed in time")));
    EXPECT_EQ(Lines(outcome.out), ChainRecords(QStringLiteral("alpha"), 1));
}

TEST_F(BatchCommandTest, OnCheckWaitGoesOnOnceTheCheckIsPassed) {
    ServeChain(server_, QStringLiteral("alpha"), 3);
    // The check, passed a moment later: it leads on to the page it stood for
    // (as the engine's check does once a person has answered it).
    const QString passed = QStringLiteral("/s?wd=alpha&pn=10&passed=1");
    server_.setPage(passed,
                    ResultPage(QStringLiteral("alpha"), 2, PagePath(QStringLiteral("alpha"), 3)));
    server_.setPage(PagePath(QStringLiteral("alpha"), 2),
                    "<html><head><title>百度安全验证</title>"
                    "<meta http-equiv=\"refresh\" content=\"1;url=" +
                        passed.toUtf8() + "\"></head><body><p>请完成下方验证</p></body></html>");
    const Outcome outcome = run({"-n", "3", "-i", "0,0", "--on-check", "wait=600", "alpha"});
    ASSERT_EQ(outcome.status, 0) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.err.contains(QStringLiteral("waiting up to 600 minutes")));
    EXPECT_EQ(Lines(outcome.out), ChainRecords(QStringLiteral("alpha"), 3));
}

TEST_F(BatchCommandTest, NewOnlyKeepsWhatTheLibraryDidNotHold) {
    const QString path = PagePath(QStringLiteral("alpha"), 1);
    const QString seen = QStringLiteral("http://seen-1.taobao.com");
    const QString fresh = QStringLiteral("http://fresh-1.taobao.com");
    server_.setPage(path, ResultPage(QStringLiteral("alpha"), 1, QString(), {seen}));
    ASSERT_EQ(run({"-i", "0,0", "alpha"}).status, 0);

    server_.setPage(path, ResultPage(QStringLiteral("alpha"), 1, QString(), {seen, fresh}));
    const Outcome newOnly = run({"-i", "0,0", "--new-only", "alpha"});
    ASSERT_EQ(newOnly.status, 0) << newOnly.err.toStdString();
    EXPECT_EQ(Lines(newOnly.out), QStringList{fresh});
    EXPECT_TRUE(newOnly.err.contains(QStringLiteral("新 1"))) << newOnly.err.toStdString();
    // Nothing new any more: no record, status 1.
    const Outcome again = run({"-i", "0,0", "--new-only", "-q", "alpha"});
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(again.out.isEmpty());
}

// --library with a PostgreSQL address: the records go into that database
// (not the file in the data folder), and a second run, as another machine
// would, finds them there; an address with a password, or a server that
// refuses, ends with status 2 and says why.
// The private PostgreSQL server of these tests, started when first needed.
PgTestServer& SharedPgServer() {
    static PgTestServer server;
    return server;
}

TEST_F(BatchCommandTest, ALibraryOnAServerIsSharedAndRefusalsAreStatusTwo) {
    PgTestServer& pg = SharedPgServer();
    if (!pg.available()) GTEST_SKIP() << pg.skipReason();
    ASSERT_TRUE(pg.CreateDatabase("batch_shared"));
    const QString address = QString::fromStdString(pg.address("batch_shared"));
    const QString path = PagePath(QStringLiteral("alpha"), 1);
    const QString seen = QStringLiteral("http://seen-1.taobao.com");
    const QString fresh = QStringLiteral("http://fresh-1.taobao.com");
    server_.setPage(path, ResultPage(QStringLiteral("alpha"), 1, QString(), {seen}));
    const Outcome first = run({"-i", "0,0", "--library", address, "alpha"});
    ASSERT_EQ(first.status, 0) << first.err.toStdString();
    EXPECT_FALSE(QFile::exists(file("data/quillmere/library.sqlite")));

    server_.setPage(path, ResultPage(QStringLiteral("alpha"), 1, QString(), {seen, fresh}));
    const Outcome second = run({"-i", "0,0", "--new-only", "--library", address, "alpha"});
    ASSERT_EQ(second.status, 0) << second.err.toStdString();
    EXPECT_EQ(Lines(second.out), QStringList{fresh});
    EXPECT_EQ(
        pg.Query("batch_shared",
                 "SELECT string_agg(convert_from(text, 'UTF8') || ' ' || seen, ','"
                 " ORDER BY text) FROM quillmere_records"),
        (std::vector<std::vector<std::string>>{{(fresh + " 1," + seen + " 2").toStdString()}}));

    const struct {
        QString address;
        const char* says;
        bool searches;  // whether the run gets as far as searching
    } refused[] = {
        {QStringLiteral("postgresql://quill:secret@127.0.0.1/batch_shared"), ".pgpass", false},
        {QString::fromStdString(pg.address("no_such_database")), "no_such_database", true},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.address.toStdString());
        const int requests = requestsOf(QStringLiteral("alpha"), 1).at(0);
        const Outcome outcome = run({"-i", "0,0", "-q", "--library", c.address, "alpha"});
        EXPECT_EQ(outcome.status, 2);
        EXPECT_TRUE(outcome.err.contains(QLatin1String(c.says))) << outcome.err.toStdString();
        EXPECT_FALSE(outcome.err.contains(QStringLiteral("secret"))) << outcome.err.toStdString();
        if (!c.searches) {
            EXPECT_EQ(requestsOf(QStringLiteral("alpha"), 1).at(0), requests);
        }
    }
}

// A library's server that is away when the batch ends: the run waits for it,
// and the records that waited go in once it is back.
TEST_F(BatchCommandTest, TheEndWaitsForALibraryServerThatIsAway) {
    PgTestServer& pg = SharedPgServer();
    if (!pg.available()) GTEST_SKIP() << pg.skipReason();
    ASSERT_TRUE(pg.CreateDatabase("batch_away"));
    const QString address = QString::fromStdString(pg.address("batch_away"));
    const QString record = QStringLiteral("http://away-1.taobao.com");
    server_.setPage(PagePath(QStringLiteral("alpha"), 1),
                    ResultPage(QStringLiteral("alpha"), 1, QString(), {record}));
    ASSERT_TRUE(pg.Stop());
    QProcess process;
    start(process, {"-i", "0,0", "--library", address, "alpha"});
    QString said;
    const bool waiting = WaitUntil(
        [&] {
            said += QString::fromUtf8(process.readAllStandardError());
            return said.contains(QStringLiteral("waiting up to 5 minutes"));
        },
        60000);
    ASSERT_TRUE(pg.Start());
    ASSERT_TRUE(waiting) << said.toStdString();
    const Outcome outcome = finish(process);
    EXPECT_EQ(outcome.status, 0) << (said + outcome.err).toStdString();
    EXPECT_EQ(Lines(outcome.out), QStringList{record});
    EXPECT_TRUE(outcome.err.contains(QStringLiteral("server is back")))
        << outcome.err.toStdString();
    EXPECT_EQ(pg.Query("batch_away", "SELECT convert_from(text, 'UTF8') FROM quillmere_records"),
              (std::vector<std::vector<std::string>>{{record.toStdString()}}));
}

TEST_F(BatchCommandTest, SettingsStartFromWhatTheWindowRemembers) {
    ASSERT_TRUE(QDir().mkpath(file("config/Quillmere")));
    QFile settings(file("config/Quillmere/Quillmere.conf"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[search]\nmarker=example.org\n[batch]\npages=2\ndelayMin=0\ndelayMax=0\n");
    settings.close();
    const QStringList records = {QStringLiteral("http://one.example.org"),
                                 QStringLiteral("http://two.example.org")};
    server_.setPage(
        PagePath(QStringLiteral("alpha"), 1),
        ResultPage(QStringLiteral("alpha"), 1, PagePath(QStringLiteral("alpha"), 2), {records[0]}));
    server_.setPage(PagePath(QStringLiteral("alpha"), 2),
                    ResultPage(QStringLiteral("alpha"), 2, QString(), {records[1]}));

    const Outcome remembered = run({"--settings", "-q", "alpha"});
    ASSERT_EQ(remembered.status, 0) << remembered.err.toStdString();
    EXPECT_EQ(Lines(remembered.out), records);
    // What the line says wins over what the window remembers.
    EXPECT_EQ(run({"--settings", "-q", "-m", "taobao.com", "-n", "1", "alpha"}).status, 1);
    // Without --settings the defaults: one page, records with taobao.com.
    EXPECT_EQ(run({"-q", "-i", "0,0", "alpha"}).status, 1);

    // The engines the window has ticked.
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
    settings.write("[search]\nengines=google\n[batch]\ndelayMin=0\ndelayMax=0\n");
    settings.close();
    server_.setPage(GooglePath(QStringLiteral("beta"), 1), GooglePage(QStringLiteral("beta"), 1));
    const Outcome onGoogle = run({"--settings", "-q", "beta"});
    ASSERT_EQ(onGoogle.status, 0) << onGoogle.err.toStdString();
    EXPECT_EQ(Lines(onGoogle.out), QStringList{GoogleRecord(QStringLiteral("beta"), 1)});
}

TEST_F(BatchCommandTest, TheWindowNeverClaimsALiveRunAndLeavesAnInterruptedOneToResume) {
    ServeChain(server_, QStringLiteral("alpha"), 6);
    QProcess process;
    start(process, {"-n", "6", "-i", "1,1", "alpha"});
    ASSERT_TRUE(WaitUntil([&] {
        return server_.requestCount(QStringLiteral("/s")) >= 2 ||
               process.state() == QProcess::NotRunning;
    }));
    ASSERT_EQ(process.state(), QProcess::Running);
    // The window's folder holds none of it; the run's own session is locked.
    const QString windowFolder = file("state/quillmere");
    const QString runFolder = file("state/quillmere/unattended");
    {
        SessionRecovery window(windowFolder);
        EXPECT_FALSE(window.claim().offers());
        SessionRecovery other(runFolder);
        EXPECT_FALSE(other.claim().offers()) << "a live run's session is not claimed";
    }
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    EXPECT_EQ(finish(process).status, 143);
    SessionRecovery window(windowFolder);
    EXPECT_FALSE(window.claim().offers()) << "left to --resume";
    SessionRecovery resume(runFolder);
    const EarlierSessions earlier = resume.claim();
    EXPECT_TRUE(earlier.batch.has_value());
    resume.release();
}

TEST_F(BatchCommandTest, AnOutputThatFailsAtTheEndKeepsTheRecordsForResume) {
    ServeChain(server_, QStringLiteral("alpha"), 2);
    // A device that takes nothing: it passes the check before the first
    // request, and the save at the end fails (no space left).
    const Outcome full = run({"-n", "2", "-i", "0,0", "-q", "-o", "/dev/full", "alpha"});
    EXPECT_EQ(full.status, 2);
    EXPECT_TRUE(full.err.contains(QStringLiteral("/dev/full"))) << full.err.toStdString();
    EXPECT_TRUE(full.err.contains(QStringLiteral("--resume"))) << full.err.toStdString();

    const Outcome resumed = run({"--resume", "-q", "-o", file("records.txt")});
    ASSERT_EQ(resumed.status, 0) << resumed.err.toStdString();
    QFile text(file("records.txt"));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    EXPECT_EQ(Lines(text.readAll()), ChainRecords(QStringLiteral("alpha"), 2));
    EXPECT_EQ(requestsOf(QStringLiteral("alpha"), 2), (QList<int>{1, 1}))
        << "nothing searched again";
}

// An interrupted run (SIGTERM, or a kill that leaves nothing but the session
// store) goes on with --resume: every page's records once, in order, and no
// page whose records were kept requested again.
class BatchInterruptTest : public BatchCommandTest, public ::testing::WithParamInterface<bool> {};

TEST_P(BatchInterruptTest, ResumeCompletesEveryPageOnce) {
    const bool hardKill = GetParam();
    constexpr int kPages = 6;
    ServeChain(server_, QStringLiteral("alpha"), kPages);
    QProcess process;
    // Pauses of a second: the signal comes between two pages.
    start(process,
          {"-n", QString::number(kPages), "-i", "1,1", "-o", file("records.txt"), "alpha"});
    ASSERT_TRUE(WaitUntil(
        [&] {
            return server_.requestCount(QStringLiteral("/s")) >= 3 ||
                   process.state() == QProcess::NotRunning;
        },
        60000));
    ASSERT_EQ(process.state(), QProcess::Running);
    if (hardKill) {
        process.kill();
    } else {
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    }
    const Outcome interrupted = finish(process);
    const QStringList all = ChainRecords(QStringLiteral("alpha"), kPages);
    QStringList kept;
    if (!hardKill) {
        ASSERT_EQ(interrupted.status, 143) << interrupted.err.toStdString();
        QFile first(file("records.txt"));
        ASSERT_TRUE(first.open(QIODevice::ReadOnly));
        kept = Lines(first.readAll());
        ASSERT_GE(kept.size(), 2);
        EXPECT_EQ(kept, all.mid(0, kept.size())) << "the records so far, in order";
    }
    const QList<int> before = requestsOf(QStringLiteral("alpha"), kPages);

    const Outcome resumed = run({"--resume"});
    ASSERT_EQ(resumed.status, 0) << resumed.err.toStdString();
    QFile whole(file("records.txt"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    EXPECT_EQ(Lines(whole.readAll()), all);

    const QList<int> after = requestsOf(QStringLiteral("alpha"), kPages);
    int again = 0;
    for (int page = 0; page < kPages; ++page) {
        SCOPED_TRACE(page + 1);
        EXPECT_GE(after[page], 1);
        EXPECT_LE(after[page], 2);
        if (page < kept.size()) {
            EXPECT_EQ(after[page], 1) << "a kept page is not requested again";
        }
        if (after[page] == 2) {
            ++again;
            // Only the page under way at the interruption, not yet kept.
            EXPECT_EQ(before[page], 1);
            EXPECT_TRUE(page + 1 == kPages || before[page + 1] == 0);
        }
    }
    EXPECT_LE(again, 1);
}

INSTANTIATE_TEST_SUITE_P(SignalOrKill, BatchInterruptTest, ::testing::Values(false, true),
                         [](const auto& info) {
                             return info.param ? std::string("KillNine") : std::string("Sigterm");
                         });

}  // namespace
