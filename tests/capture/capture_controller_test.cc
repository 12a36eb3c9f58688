// The capture without a window: a batch driven through CaptureController and
// a PageSource against result pages of a local server, and the rescan of the
// capture stream ("保存数据"), each record with the origin of its own page.
#include "capture/capture_controller.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <string>

#include "capture/batch_runner.h"
#include "capture/capture_stream.h"
#include "capture/page_source.h"
#include "capture/result_rows.h"
#include "core/batch_run.h"
#include "testing/local_engines.h"
#include "testing/local_http_server.h"
#include "testing/record_pages.h"
#include "testing/wait_until.h"

namespace {

constexpr int kTimeoutMs = 60000;

// Two records of `keyword`'s page `page`, as the page holds them.
QStringList RecordsOfPage(const QString& keyword, int page) {
    return {QStringLiteral("http://%1-%2a.taobao.com").arg(keyword).arg(page),
            QStringLiteral("http://%1-%2b.taobao.com").arg(keyword).arg(page)};
}

// `keyword`'s result page `page` of `pages`, holding its two records.
QByteArray ResultPageOf(const QString& keyword, int page, int pages) {
    return ResultPage(keyword, page, page < pages ? PagePath(keyword, page + 1) : QString(),
                      RecordsOfPage(keyword, page));
}

// Each row as "text @ keyword @ address" ("-" for a row without origin).
QStringList RowsWithOrigins(const ResultRows& rows, std::size_t from = 0) {
    QStringList out;
    const quillmere::RecordList& list = rows.records();
    for (std::size_t i = from; i < list.size(); ++i) {
        const auto& row = list.row(i);
        const QString text = QString::fromStdString(row.text);
        if (!row.origin) {
            out << text + " @ -";
            continue;
        }
        out << text + " @ " + QString::fromStdString(row.origin->keyword) + " @ " +
                   QString::fromStdString(row.origin->address);
    }
    return out;
}

class CaptureControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.start());
        ASSERT_TRUE(sessionDir_.isValid());
        config_.engines = LocalEngines(server_.port());
        config_.sessionFolder = sessionDir_.path();
    }

    // The rows the batch over `keywords`, `pages` pages each, should bring.
    QStringList Expected(const QStringList& keywords, int pages) const {
        QStringList out;
        for (const QString& keyword : keywords) {
            for (int page = 1; page <= pages; ++page) {
                for (const QString& record : RecordsOfPage(keyword, page)) {
                    out << record + " @ " + keyword + " @ " + server_.url(PagePath(keyword, page));
                }
            }
        }
        return out;
    }

    LocalHttpServer server_;
    QTemporaryDir sessionDir_;
    CaptureConfig config_;
};

TEST_F(CaptureControllerTest, BatchAndRescanGiveEachRecordTheOriginOfItsPage) {
    const QStringList keywords{QStringLiteral("apple"), QStringLiteral("pear")};
    const int pages = 3;
    for (const QString& keyword : keywords) {
        for (int page = 1; page <= pages; ++page) {
            server_.setPage(PagePath(keyword, page), ResultPageOf(keyword, page, pages));
        }
    }
    PageSource source;
    CaptureController controller(config_, &source);
    QSignalSpy finished(controller.batchRunner(), &BatchRunner::finished);
    QSignalSpy failed(&controller, &CaptureController::failed);

    BatchPlan plan;
    plan.pages = pages;
    plan.minSeconds = 0;
    plan.maxSeconds = 0;
    controller.startBatch(keywords, plan);
    ASSERT_TRUE(WaitUntil(
        [&] { return finished.size() == 1 && controller.captureStream()->isIdle(); }, kTimeoutMs));
    EXPECT_EQ(controller.batchRunner()->run()->records(), 2 * pages * 2);

    // Every page requested once, in order, and its records with its origin.
    QStringList requested;
    for (const QString& keyword : keywords) {
        for (int page = 1; page <= pages; ++page) requested << PagePath(keyword, page);
    }
    QStringList searched;
    for (const QString& path : server_.requestedPaths()) {
        if (path.startsWith(QStringLiteral("/s?"))) searched << path;
    }
    EXPECT_EQ(searched, requested);
    const QStringList batch = Expected(keywords, pages);
    EXPECT_EQ(RowsWithOrigins(*controller.resultRows()), batch);

    // "保存数据" scans the whole stream again: the same records behind the
    // first ones, each with the origin of the page it lies in (not that of
    // the last page captured).
    const std::size_t before = controller.resultRows()->records().size();
    controller.rescanStream();
    ASSERT_TRUE(WaitUntil([&] { return controller.captureStream()->isIdle(); }, kTimeoutMs));
    EXPECT_EQ(RowsWithOrigins(*controller.resultRows(), before), batch);
    EXPECT_TRUE(failed.isEmpty());
}

// A result page of an engine of the test's own: its records (none: a page
// without results) and, when `next` is given, a link "Next »" to it.
QByteArray EnginePage(const QStringList& records, const QString& next = QString()) {
    QByteArray page = "<html><head><title>results</title></head><body>";
    for (const QString& record : records) page += "<p>" + record.toUtf8() + "</p>";
    if (!next.isEmpty()) page += "<a href=\"" + next.toUtf8() + "\">Next &raquo;</a>";
    return page + "</body></html>";
}

// Batches on engines other than 百度: the addresses, the pager rule and the
// end of a keyword come from the engine's file.
class EngineBatchTest : public CaptureControllerTest {
protected:
    // Runs a batch over `keywords`, `pages` pages each, on the engines `ids`,
    // and gives the requests that reached the server.
    QStringList RunBatch(const QStringList& keywords, int pages, const QStringList& ids) {
        config_.engines = LocalEngines(server_.port(), engines_);
        PageSource source;
        CaptureController controller(config_, &source);
        controller.setEngines(ids);
        QSignalSpy finished(controller.batchRunner(), &BatchRunner::finished);
        BatchPlan plan;
        plan.pages = pages;
        plan.minSeconds = 0;
        plan.maxSeconds = 0;
        controller.startBatch(keywords, plan);
        const bool ended =
            WaitUntil([&] { return finished.size() == 1 && controller.captureStream()->isIdle(); },
                      kTimeoutMs);
        EXPECT_TRUE(ended);
        rows_ = RowsWithOrigins(*controller.resultRows());
        QStringList results;
        for (const QString& path : server_.requestedPaths()) {
            if (path.startsWith(QStringLiteral("/find")) ||
                path.startsWith(QStringLiteral("/go"))) {
                results << path;
            }
        }
        return results;
    }

    QStringList engines_{
        QStringLiteral(R"({"id": "byaddress", "name": "按地址",
            "search": "%1/find?q={query}&start={offset}", "per_page": 10,
            "next": "address", "check": []})"),
        QStringLiteral(R"({"id": "bylink", "name": "按链接",
            "search": "%1/go?k={query}", "next": "link", "next_link_texts": ["Next"],
            "check": []})"),
    };
    QStringList rows_;
};

TEST_F(EngineBatchTest, AddressEngineBuildsEachPageFromItsAddress) {
    for (const char* keyword : {"a", "b"}) {
        for (int page = 1; page <= 4; ++page) {
            // No links at all: the pages come from the engine's address.
            server_.setPage(QStringLiteral("/find?q=%1&start=%2").arg(keyword).arg((page - 1) * 10),
                            EnginePage(RecordsOfPage(QString::fromLatin1(keyword), page)));
        }
    }
    const QStringList requested =
        RunBatch({QStringLiteral("a"), QStringLiteral("b")}, 3, {QStringLiteral("byaddress")});
    EXPECT_EQ(requested,
              (QStringList{"/find?q=a&start=0", "/find?q=a&start=10", "/find?q=a&start=20",
                           "/find?q=b&start=0", "/find?q=b&start=10", "/find?q=b&start=20"}));
    ASSERT_EQ(rows_.size(), 12);
    EXPECT_EQ(rows_.value(2), "http://a-2a.taobao.com @ a @ " + server_.url("/find?q=a&start=10"));
}

TEST_F(EngineBatchTest, AddressEngineEndsAKeywordAtAPageWithoutRecordsOrNotFound) {
    // "a": page 2 has no results; "b": page 2 is not there (HTTP 404).
    server_.setPage(QStringLiteral("/find?q=a&start=0"),
                    EnginePage(RecordsOfPage(QStringLiteral("a"), 1)));
    server_.setPage(QStringLiteral("/find?q=a&start=10"), EnginePage({}));
    server_.setPage(QStringLiteral("/find?q=a&start=20"),
                    EnginePage(RecordsOfPage(QStringLiteral("a"), 3)));
    server_.setPage(QStringLiteral("/find?q=b&start=0"),
                    EnginePage(RecordsOfPage(QStringLiteral("b"), 1)));
    server_.setPage(QStringLiteral("/find?q=b&start=20"),
                    EnginePage(RecordsOfPage(QStringLiteral("b"), 3)));
    const QStringList requested =
        RunBatch({QStringLiteral("a"), QStringLiteral("b")}, 3, {QStringLiteral("byaddress")});
    EXPECT_EQ(requested, (QStringList{"/find?q=a&start=0", "/find?q=a&start=10",
                                      "/find?q=b&start=0", "/find?q=b&start=10"}));
}

TEST_F(EngineBatchTest, LinkEngineFollowsItsOwnNextLinkCaptions) {
    for (const char* keyword : {"a", "b"}) {
        const QString k = QString::fromLatin1(keyword);
        server_.setPage(QStringLiteral("/go?k=") + k,
                        EnginePage(RecordsOfPage(k, 1), QStringLiteral("/go/%1/2").arg(k)));
        for (int page = 2; page <= 4; ++page) {
            server_.setPage(QStringLiteral("/go/%1/%2").arg(k).arg(page),
                            EnginePage(RecordsOfPage(k, page),
                                       QStringLiteral("/go/%1/%2").arg(k).arg(page + 1)));
        }
    }
    const QStringList requested =
        RunBatch({QStringLiteral("a"), QStringLiteral("b")}, 3, {QStringLiteral("bylink")});
    EXPECT_EQ(requested,
              (QStringList{"/go?k=a", "/go/a/2", "/go/a/3", "/go?k=b", "/go/b/2", "/go/b/3"}));
    EXPECT_EQ(rows_.size(), 12);
}

// A batch stopped while it is on its second engine goes on there with
// "继续": the pages the first engine gave and the second one's first page
// are not asked for again.
TEST_F(EngineBatchTest, StoppedOnTheSecondEngineGoesOnThere) {
    for (int page = 1; page <= 3; ++page) {
        server_.setPage(QStringLiteral("/find?q=a&start=%1").arg((page - 1) * 10),
                        EnginePage(RecordsOfPage(QStringLiteral("a"), page)));
    }
    server_.setPage(QStringLiteral("/go?k=a"),
                    EnginePage(RecordsOfPage(QStringLiteral("a"), 1), QStringLiteral("/go/a/2")));
    for (int page = 2; page <= 3; ++page) {
        server_.setPage(QStringLiteral("/go/a/%1").arg(page),
                        EnginePage(RecordsOfPage(QStringLiteral("a"), page),
                                   QStringLiteral("/go/a/%1").arg(page + 1)));
    }
    config_.engines = LocalEngines(server_.port(), engines_);
    PageSource source;
    CaptureController controller(config_, &source);
    controller.setEngines({QStringLiteral("byaddress"), QStringLiteral("bylink")});
    QSignalSpy finished(controller.batchRunner(), &BatchRunner::finished);
    BatchPlan plan;
    plan.pages = 3;
    // A second between pages: time to stop after the second engine's first page.
    plan.minSeconds = 1;
    plan.maxSeconds = 1;
    controller.startBatch({QStringLiteral("a")}, plan);
    ASSERT_TRUE(WaitUntil(
        [&] {
            return controller.resultRows()->records().size() == 8 &&
                   controller.captureStream()->isIdle();
        },
        kTimeoutMs));
    controller.stopBatch();
    ASSERT_FALSE(controller.batchRunner()->isRunning());
    EXPECT_TRUE(controller.batchRunner()->canContinue());
    controller.continueBatch();
    ASSERT_TRUE(WaitUntil(
        [&] { return finished.size() == 1 && controller.captureStream()->isIdle(); }, kTimeoutMs));
    QStringList requested;
    for (const QString& path : server_.requestedPaths()) {
        if (path.startsWith(QStringLiteral("/find")) || path.startsWith(QStringLiteral("/go"))) {
            requested << path;
        }
    }
    EXPECT_EQ(requested, (QStringList{"/find?q=a&start=0", "/find?q=a&start=10",
                                      "/find?q=a&start=20", "/go?k=a", "/go/a/2", "/go/a/3"}));
    const QStringList rows = RowsWithOrigins(*controller.resultRows());
    ASSERT_EQ(rows.size(), 12);
    EXPECT_EQ(rows.value(11), "http://a-3b.taobao.com @ a @ " + server_.url("/go/a/3"));
}

}  // namespace
