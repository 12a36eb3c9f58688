// A batch of 2,000 result pages at interval 0 through the real main window,
// against a local server: pages per second, the longest time the event loop
// did not turn, how much the process grew over the run, and the session
// store's size per record. Each page is a real result page of the search
// engine with about 100 records added and its pager pointing to the next.
// QUILLMERE_BENCH_PAGES sets another number of pages. Every captured record
// also goes into a record library of its own, as in the program, unless
// QUILLMERE_BENCH_LIBRARY=0; its size per record is printed too. Run under
// xvfb-run.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "batch_pages.h"
#include "gui/testing/main_window_driver.h"
#include "io/sqlite_record_library.h"
#include "testing/local_engines.h"
#include "testing/local_http_server.h"
#include "testing/settings_folder.h"

namespace {

int kPages = 2000;
constexpr int kRecordsPerPage = 100;

// The process's resident memory in bytes.
long long ResidentBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    return 0;
}

QString SerpDir() {
    const char* env = std::getenv("QUILLMERE_SERP_DIR");
    return QString::fromLocal8Bit(env != nullptr ? env : QUILLMERE_SERP_DIR);
}

// The batch has two keywords ("bench", "benchb"), each with half the pages:
// one keyword pages through at most 1,000.
const QStringList kKeywords = {QStringLiteral("bench"), QStringLiteral("benchb")};

int PagesPerKeyword() {
    return kPages / 2;
}

QString PagePath(const QString& keyword, int page) {
    return batch_pages::PagePath(keyword, page);
}

QByteArray Page(const QByteArray& real, const QString& keyword, int page) {
    return batch_pages::Page(real, keyword, page, kRecordsPerPage, page >= PagesPerKeyword());
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    if (const char* pages = std::getenv("QUILLMERE_BENCH_PAGES")) {
        kPages = std::clamp(std::atoi(pages), 2, 2000);
    }
    QTemporaryDir settings;  // the window's remembered values stay out of the figures
    UseSettingsFolder(settings.path());

    QByteArray real;
    const QDir dir(SerpDir());
    QFile file(dir.filePath(QStringLiteral("BaiduSpider_BaiduSpider__test_web_normal.html")));
    if (file.open(QIODevice::ReadOnly)) real = file.readAll();
    if (real.isEmpty()) real = "<html><body><p>http://x.baidu.com</p></body></html>";

    LocalHttpServer server;
    if (!server.start()) return 1;
    for (const QString& keyword : kKeywords) {
        for (int page = 1; page <= PagesPerKeyword(); ++page) {
            server.setPage(PagePath(keyword, page), Page(real, keyword, page));
        }
    }
    server.setPage(QStringLiteral("/start"), "<html><body></body></html>");

    QTemporaryDir sessions;
    MainWindowConfig config;
    config.capture.sessionFolder = sessions.path();
    config.shopAddress = server.url(QStringLiteral("/start"));
    config.capture.engines = LocalEngines(server.port());
    const std::string libraryPath = sessions.path().toStdString() + "/library/library.sqlite";
    const bool library = qEnvironmentVariable("QUILLMERE_BENCH_LIBRARY") != QStringLiteral("0");
    if (library) {
        config.capture.library = [libraryPath]() -> std::unique_ptr<quillmere::RecordLibrary> {
            return std::make_unique<quillmere::SqliteRecordLibrary>(libraryPath);
        };
    }
    std::printf("record library: %s\n", library ? libraryPath.c_str() : "off");
    auto window = std::make_unique<MainWindowDriver>(config);
    window->window()->show();
    window->setMarker(QStringLiteral("taobao.com"));
    window->showPage(MainWindowDriver::Page::Search);
    window->setBatch(PagesPerKeyword(), 0, 0);
    // The start page has completed before the clock starts.
    if (const ::testing::AssertionResult started = window->waitForStartPage(); !started) {
        std::fprintf(stderr, "batch_bench: the start page: %s\n", started.message());
        return 1;
    }

    // A timer that should fire every millisecond: the longest gap between two
    // of its ticks is the longest time the window did not answer.
    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (lastTick != 0) longestGap = std::max(longestGap, now - lastTick);
        lastTick = now;
    });

    const long long residentBefore = ResidentBytes();
    clock.start();
    ticker.start();
    if (!window->startKeywordList(kKeywords.join(QLatin1Char('\n')))) return 1;
    while (!window->batchEnded()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (clock.elapsed() > 600000) break;
    }
    const double seconds = clock.nsecsElapsed() / 1e9;
    ticker.stop();
    (void)window->waitForCapture();
    window->waitForStore();
    const long long residentAfter = ResidentBytes();
    const QString store = window->storePath();
    const long long storeBytes =
        QFileInfo(store).size() + QFileInfo(store + QStringLiteral("-wal")).size();

    std::printf("batch of %d result pages (%lld bytes each), interval 0\n", kPages,
                static_cast<long long>(Page(real, kKeywords[0], 1).size()));
    std::printf("end: %s\n", window->batchStatusText().toUtf8().constData());
    std::printf("result pages requested: %d\n",
                static_cast<int>(server.requestedPaths().filter(QStringLiteral("/s?")).size()));
    std::printf("other requests: %d\n",
                static_cast<int>(server.requestedPaths().size() -
                                 server.requestedPaths().filter(QStringLiteral("/s?")).size()));
    std::printf("records: %lld\n", static_cast<long long>(window->recordCount()));
    std::printf("time: %.2f s, %.1f pages/s\n", seconds, kPages / seconds);
    std::printf("longest event-loop gap: %.1f ms\n", longestGap / 1e6);
    std::printf("memory growth over the run: %.1f MB (resident %.1f -> %.1f MB)\n",
                (residentAfter - residentBefore) / 1048576.0, residentBefore / 1048576.0,
                residentAfter / 1048576.0);
    const long long records = std::max<long long>(1, window->recordCount());
    std::printf("session store: %.1f MB, %.1f bytes per record\n", storeBytes / 1048576.0,
                static_cast<double>(storeBytes) / static_cast<double>(records));
    window.reset();
    if (library) {
        // The window's end waits for the library's last calls.
        const long long libraryBytes =
            QFileInfo(QString::fromStdString(libraryPath)).size() +
            QFileInfo(QString::fromStdString(libraryPath + "-wal")).size();
        quillmere::SqliteRecordLibrary kept(libraryPath);
        quillmere::IoError err;
        std::int64_t rows = 0;
        if (kept.Open(nullptr, &err) && kept.Count({}, &rows, &err)) {
            std::printf("record library: %lld distinct records, %.1f MB\n",
                        static_cast<long long>(rows), libraryBytes / 1048576.0);
        } else {
            std::printf("record library: %s\n", err.Describe().c_str());
        }
    }
    return 0;
}
