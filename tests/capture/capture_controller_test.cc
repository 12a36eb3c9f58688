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
        config_.searchHost = QStringLiteral("127.0.0.1:%1").arg(server_.port());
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

}  // namespace
