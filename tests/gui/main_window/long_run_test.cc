// Long runs: failed pages are retried, a search by hand or a pager that leads
// back ends what it should, "继续" goes on after a stop, the user is called,
// and a batch killed at any point goes on after "恢复并继续" with every page's
// records exactly once.
#include <gtest/gtest.h>
#include <signal.h>

#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "capture/batch_runner.h"
#include "capture/capture_controller.h"
#include "gui/testing/killed_child.h"
#include "gui/testing/main_window_fixture.h"
#include "testing/record_pages.h"
#include "testing/wait_until.h"

namespace {

constexpr const char* kChildVariable = "QUILLMERE_TEST_LONG_RUN_CHILD";

// The CSV's rows without the capture times (the column before the last, the
// engine): text, keyword, address and engine.
QStringList WithoutTimes(const QByteArray& csv) {
    QStringList rows = QString::fromUtf8(csv).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (QString& row : rows) {
        QStringList cells = row.split(QLatin1Char(','));
        if (cells.size() >= 2) cells.removeAt(cells.size() - 2);
        row = cells.join(QLatin1Char(','));
    }
    return rows;
}

// The security check: no records.
QByteArray VerificationPage() {
    return QByteArrayLiteral(
        "<html><head><title>百度安全验证</title></head><body>check</body></html>");
}

class LongRunTest : public MainWindowTest {
protected:
    QString BatchPane() const { return driver->batchStatusText(); }

    // Every text the batch pane showed.
    void WatchPane() {
        QObject::connect(driver->controller(), &CaptureController::batchStatusChanged,
                         driver->window(), [this](const QString& text) { panes << text; });
    }

    int Requests(const QString& target) const {
        return static_cast<int>(server.requestedPaths().count(target));
    }

    QStringList panes;
};

// A page that fails (an HTTP 503 or 429, or a connection closed without an
// answer) is requested again after the retry pauses and captured once; the
// pane says which retry it waits for.
TEST_F(LongRunTest, AFailingPageIsRetriedAndCapturedOnce) {
    const struct {
        const char* name;
        QByteArray status;
    } cases[] = {
        {"server error", "503 Service Unavailable"},
        {"too many requests", "429 Too Many Requests"},
        {"connection closed", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString keyword = QStringLiteral("r%1").arg(c.status.left(3).constData());
        ServeChain(server, keyword, 3);
        server.failNext(PagePath(keyword, 2), 2, c.status);
        Open();
        WatchPane();
        driver->setRetryPlan({300, 300}, 60000);
        driver->setBatch(3);
        driver->batchSearch(keyword);
        ASSERT_TRUE(WaitUntil([&] { return driver->batchEnded(); }, 60000))
            << BatchPane().toStdString();
        EXPECT_EQ(BatchPane(), QStringLiteral("批量结束：已完成"));
        EXPECT_EQ(Requests(PagePath(keyword, 2)), 3);
        ASSERT_TRUE(WaitUntil([&] { return driver->records().size() == 3; }));
        EXPECT_EQ(driver->records(), ChainRecords(keyword, 3));
        EXPECT_TRUE(panes.contains(QStringLiteral("关键字 1/1 · 第 2/3 页 · 记录 1 · 重试 1/2")))
            << panes.join('\n').toStdString();
        EXPECT_TRUE(panes.contains(QStringLiteral("关键字 1/1 · 第 2/3 页 · 记录 1 · 重试 2/2")));
        driver.reset();
        panes.clear();
    }
}

// Three failures end the keyword and the next one follows; a page that never
// completes counts as a failure once the load limit has passed.
TEST_F(LongRunTest, AfterTheLastRetryTheNextKeywordFollows) {
    ServeChain(server, QStringLiteral("f"), 2);
    server.failNext(PagePath(QStringLiteral("f"), 2), 3, "500 Internal Server Error");
    ServeChain(server, QStringLiteral("h"), 2);
    server.setHangingPage(QStringLiteral("/s"), "<html><body><p>http://hang");
    server.setPage(PagePath(QStringLiteral("h"), 1),
                   ResultPage(QStringLiteral("h"), 1, QStringLiteral("/s?wd=hang")));
    ServeChain(server, QStringLiteral("g"), 2);
    Open();
    driver->setRetryPlan({100, 100}, 5000);
    driver->setBatch(2);
    ASSERT_TRUE(driver->startKeywordList(QStringLiteral("f\nh\ng")));
    ASSERT_TRUE(WaitUntil([&] { return driver->batchEnded(); }, 60000))
        << BatchPane().toStdString();
    EXPECT_EQ(BatchPane(), QStringLiteral("批量结束：已完成"))
        << server.requestedPaths().join(' ').toStdString();
    EXPECT_EQ(Requests(PagePath(QStringLiteral("f"), 2)), 3);
    EXPECT_EQ(Requests(QStringLiteral("/s?wd=hang")), 3);
    ASSERT_TRUE(WaitUntil([&] { return driver->records().size() == 4; }));
    EXPECT_EQ(driver->records(), (QStringList{PageRecord("f", 1), PageRecord("h", 1),
                                              PageRecord("g", 1), PageRecord("g", 2)}));
}

// A search by hand during a batch stops the batch first; the batch never
// pages from a page it did not load itself.
TEST_F(LongRunTest, ASearchByHandStopsTheBatch) {
    server.setHangingPage(QStringLiteral("/s"), "<html><body>");
    ServeChain(server, QStringLiteral("other"), 3);
    Open();
    driver->setBatch(3);
    driver->batchSearch(QStringLiteral("slow"));
    ASSERT_TRUE(WaitUntil([&] { return Requests(QStringLiteral("/s?wd=slow")) == 1; }));
    driver->viewSearch(QStringLiteral("other"));
    EXPECT_EQ(BatchPane(), QStringLiteral("批量结束：已停止"));
    ASSERT_TRUE(WaitUntil([&] { return driver->address().contains(QStringLiteral("other")); }));
    ASSERT_TRUE(driver->waitForCapture());
    EXPECT_EQ(Requests(PagePath(QStringLiteral("other"), 2)), 0);
    EXPECT_EQ(BatchPane(), QStringLiteral("批量结束：已停止"));
}

// A pager whose "下一页" leads to a page this keyword already loaded ends the
// keyword as a missing link would.
TEST_F(LongRunTest, APagerThatLeadsBackEndsTheKeyword) {
    const QString first = PagePath(QStringLiteral("loop"), 1);
    const QString second = PagePath(QStringLiteral("loop"), 2);
    server.setPage(first, ResultPage(QStringLiteral("loop"), 1, second));
    server.setPage(second, ResultPage(QStringLiteral("loop"), 2, first));
    Open();
    driver->setBatch(5);
    driver->batchSearch(QStringLiteral("loop"));
    ASSERT_TRUE(WaitUntil([&] { return driver->batchEnded(); }, 30000));
    EXPECT_EQ(BatchPane(), QStringLiteral("批量结束：没有下一页"));
    EXPECT_EQ(Requests(first), 1);
    EXPECT_EQ(Requests(second), 1);
}

// "继续" goes on from the page after the last one counted, after "停止" and
// after a pause at the security check; a single search has nothing to go on with.
TEST_F(LongRunTest, ContinueGoesOnWhereTheBatchStopped) {
    ServeChain(server, QStringLiteral("c"), 4);
    server.setPage(PagePath(QStringLiteral("c"), 3), VerificationPage());
    Open();
    EXPECT_FALSE(driver->canContinueBatch());
    QSignalSpy attention(driver->controller(), &CaptureController::attentionNeeded);
    driver->controller()->batchRunner()->setReminderDelay(300);
    driver->setBatch(4, 1, 1);
    driver->batchSearch(QStringLiteral("c"));
    // Stopped during the pause before page 2.
    ASSERT_TRUE(WaitUntil([&] { return driver->records().size() == 1; }));
    driver->stopBatch();
    EXPECT_EQ(BatchPane(), QStringLiteral("批量结束：已停止"));
    ASSERT_TRUE(driver->canContinueBatch());
    driver->setBatch(1, 0, 0);  // the batch keeps its own settings
    driver->continueBatch();
    EXPECT_FALSE(driver->canContinueBatch());
    // Page 3 is the security check: the user is called, and once more later.
    ASSERT_TRUE(WaitUntil([&] { return driver->batchStatusText().contains("安全验证"); }, 30000));
    ASSERT_TRUE(WaitUntil([&] { return attention.size() >= 2; }));
    EXPECT_EQ(attention.at(0).at(0).toString(), QStringLiteral("需要安全验证"));
    EXPECT_EQ(attention.at(1).at(0).toString(), QStringLiteral("需要安全验证"));
    ASSERT_TRUE(driver->canContinueBatch());
    // The check is passed elsewhere; "继续" requests page 3 again.
    server.setPage(PagePath(QStringLiteral("c"), 3),
                   ResultPage(QStringLiteral("c"), 3, PagePath(QStringLiteral("c"), 4)));
    driver->continueBatch();
    ASSERT_TRUE(WaitUntil([&] { return driver->batchEnded(); }, 30000))
        << BatchPane().toStdString();
    EXPECT_EQ(BatchPane(), QStringLiteral("批量结束：已完成"));
    ASSERT_TRUE(WaitUntil([&] { return driver->records().size() == 4; }));
    EXPECT_EQ(driver->records(), ChainRecords(QStringLiteral("c"), 4));
    for (int page = 1; page <= 4; ++page) {
        EXPECT_EQ(Requests(PagePath(QStringLiteral("c"), page)), page == 3 ? 2 : 1) << page;
    }
    EXPECT_FALSE(driver->canContinueBatch());
    // The end calls the user too, with the end text and the records.
    ASSERT_TRUE(WaitUntil([&] { return attention.size() >= 3; }));
    EXPECT_EQ(attention.back().at(0).toString(), QStringLiteral("批量结束：已完成"));
    EXPECT_EQ(attention.back().at(1).toString(), QStringLiteral("记录 4"));

    // A single search of one page is neither retried nor continued.
    driver->setBatch(1, 0, 0);
    driver->batchSearch(QStringLiteral("c"));
    ASSERT_TRUE(WaitUntil([&] { return driver->batchEnded(); }));
    EXPECT_FALSE(driver->canContinueBatch());
}

// "停止", a search by hand for another keyword, then "继续": the pages the
// batch goes on with carry the batch's keyword, the search's page its own.
TEST_F(LongRunTest, PagesAfterContinueCarryTheBatchsKeyword) {
    const QString batch = QStringLiteral("停甲+taobao.com");
    const QString other = QStringLiteral("别的词");
    ServeChain(server, batch, 5);
    ServeChain(server, other, 1);
    Open();
    driver->setBatch(5, 1, 1);
    ASSERT_TRUE(driver->startKeywordList(batch));
    // Stopped during the pause after page 2.
    ASSERT_TRUE(WaitUntil([&] { return driver->records().size() == 2; }, 30000));
    driver->stopBatch();
    driver->viewSearch(other);
    ASSERT_TRUE(WaitUntil([&] { return driver->records().size() == 3; }, 30000));
    ASSERT_TRUE(driver->waitForCapture());
    driver->continueBatch();
    ASSERT_TRUE(WaitUntil([&] { return driver->batchEnded(); }, 30000))
        << BatchPane().toStdString();
    EXPECT_EQ(BatchPane(), QStringLiteral("批量结束：已完成"));
    ASSERT_TRUE(driver->waitForCapture());

    const QStringList rows = WithoutTimes(driver->csv());
    ASSERT_EQ(rows.size(), 7) << rows.join('\n').toStdString();
    const struct {
        QString keyword;
        int page;
    } expected[] = {{batch, 1}, {batch, 2}, {other, 1}, {batch, 3}, {batch, 4}, {batch, 5}};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const QStringList fields = rows[i + 1].split(QLatin1Char(','));
        ASSERT_EQ(fields.size(), 4) << rows[i + 1].toStdString();
        EXPECT_EQ(fields[3], QStringLiteral("百度"));
        EXPECT_EQ(fields[0], PageRecord(expected[i].keyword, expected[i].page));
        EXPECT_EQ(fields[1], expected[i].keyword);
        EXPECT_EQ(QUrl(fields[2]).toString(QUrl::FullyEncoded),
                  server.url(PagePath(expected[i].keyword, expected[i].page)));
    }
}

// The child: a batch of two keywords of five pages that is killed at the
// point the parent names ("<port>;<folder>;<point>").
TEST_F(LongRunTest, ChildRunsABatchUntilKilled) {
    const char* value = std::getenv(kChildVariable);
    if (value == nullptr) GTEST_SKIP() << "run by KilledAtAnyPointGoesOnWithEveryPageOnce";
    const QStringList parts = QString::fromLocal8Bit(value).split(QLatin1Char(';'));
    ASSERT_EQ(parts.size(), 3);
    driver = std::make_unique<MainWindowDriver>(
        LocalSiteConfig(static_cast<quint16>(parts[0].toUInt()), parts[1], kLongBannerMs));
    ASSERT_TRUE(driver->show());
    const QString point = parts[2];
    // A retry waits long enough to be killed in the middle of it.
    driver->setRetryPlan({60000, 60000}, 60000);
    driver->setBatch(5);
    ASSERT_TRUE(driver->startKeywordList(QStringLiteral("ka\nkb")));
    const auto reached = [&] {
        const QString pane = driver->batchStatusText();
        if (point == QLatin1String("pages")) return driver->records().size() >= 3;
        if (point == QLatin1String("retry")) return pane.contains(QStringLiteral("重试"));
        if (point == QLatin1String("check")) return pane.contains(QStringLiteral("安全验证"));
        return pane.contains(QStringLiteral("关键字 2/2 · 第 2/5 页"));  // a page in flight
    };
    ASSERT_TRUE(WaitUntil(reached, 60000)) << driver->batchStatusText().toStdString();
    std::printf("reached %s\n", qPrintable(point));
    std::fflush(stdout);
    RunUntilKilled();
}

// Killed between pages, while a page loads, during a retry pause and during a
// pause at the security check: "恢复并继续" ends with every page's records
// exactly once and in page order, and no page whose records were kept is
// requested again; the CSV is then the uninterrupted batch's, times aside
// (the pages after the resume carry their keyword too).
TEST_F(LongRunTest, KilledAtAnyPointGoesOnWithEveryPageOnce) {
    for (const QString point : {"pages", "retry", "check", "loading"}) {
        SCOPED_TRACE(point.toStdString());
        LocalHttpServer site;
        ASSERT_TRUE(site.start());
        ServeChain(site, QStringLiteral("ka"), 5);
        ServeChain(site, QStringLiteral("kb"), 5);
        if (point == QLatin1String("retry")) {
            site.failNext(PagePath(QStringLiteral("ka"), 3), 1, "503 Service Unavailable");
        } else if (point == QLatin1String("check")) {
            site.setPage(PagePath(QStringLiteral("ka"), 2),
                         ResultPage(QStringLiteral("ka"), 2, QStringLiteral("/verify?next=3")));
            site.setPage(QStringLiteral("/verify"), VerificationPage());
        } else if (point == QLatin1String("loading")) {
            site.setHangingPage(QStringLiteral("/s"), "<html><body>");
            site.setPage(PagePath(QStringLiteral("kb"), 1),
                         ResultPage(QStringLiteral("kb"), 1, QStringLiteral("/s?wd=kb&pn=10x")));
        }
        QTemporaryDir folder;
        QProcess child;
        const QByteArray out = StartChildUntilLine(
            child, QStringLiteral("LongRunTest.ChildRunsABatchUntilKilled"), kChildVariable,
            QStringLiteral("%1;%2;%3").arg(site.port()).arg(folder.path(), point), "reached ",
            120000);
        ASSERT_TRUE(out.contains("reached ")) << out.toStdString();
        ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished());

        // The check is gone and the slow page answers now.
        if (point == QLatin1String("check")) {
            site.setPage(QStringLiteral("/verify"),
                         ResultPage(QStringLiteral("ka"), 3, PagePath(QStringLiteral("ka"), 4)));
        } else if (point == QLatin1String("loading")) {
            site.setPage(QStringLiteral("/s?wd=kb&pn=10x"),
                         ResultPage(QStringLiteral("kb"), 2, PagePath(QStringLiteral("kb"), 3)));
        }
        MainWindowConfig config = LocalSiteConfig(site, folder.path(), kLongBannerMs);
        QString offeredPlace;
        driver = std::make_unique<MainWindowDriver>(config);
        driver->answerRestore([&](qint64, const QString& place) {
            offeredPlace = place;
            return RestoreAnswer::Continue;
        });
        driver->window()->show();
        ASSERT_TRUE(WaitUntil([&] { return !offeredPlace.isEmpty(); }));
        EXPECT_TRUE(offeredPlace.startsWith(QStringLiteral("批量停在关键字 ")))
            << offeredPlace.toStdString();
        ASSERT_TRUE(WaitUntil([&] { return driver->batchEnded(); }, 60000))
            << driver->batchStatusText().toStdString() << " "
            << site.requestedPaths().join(' ').toStdString() << " "
            << driver->records().join(' ').toStdString();
        EXPECT_EQ(driver->batchStatusText(), QStringLiteral("批量结束：已完成"));
        ASSERT_TRUE(driver->waitForCapture());
        EXPECT_EQ(driver->records(), ChainRecords(QStringLiteral("ka"), 5) + ChainRecords("kb", 5));
        // At most the page in flight at the kill was requested twice.
        std::map<QString, int> counts;
        for (const QString& path : site.requestedPaths()) {
            if (path.startsWith(QStringLiteral("/s?"))) ++counts[path];
        }
        int twice = 0;
        for (const auto& [path, count] : counts) {
            EXPECT_LE(count, point == QLatin1String("retry") && path == PagePath("ka", 3) ? 3 : 2)
                << path.toStdString();
            if (count > 1) ++twice;
        }
        EXPECT_LE(twice, 1);
        const QByteArray resumed = driver->csv();
        driver.reset();

        // The same batch on the same site, uninterrupted.
        QTemporaryDir uninterruptedFolder;
        driver = std::make_unique<MainWindowDriver>(
            LocalSiteConfig(site, uninterruptedFolder.path(), kLongBannerMs));
        ASSERT_TRUE(driver->show());
        driver->setBatch(5);
        ASSERT_TRUE(driver->startKeywordList(QStringLiteral("ka\nkb")));
        ASSERT_TRUE(WaitUntil([&] { return driver->batchEnded(); }, 60000));
        ASSERT_TRUE(driver->waitForCapture());
        EXPECT_EQ(WithoutTimes(resumed), WithoutTimes(driver->csv()));
        driver.reset();
    }
}

}  // namespace
