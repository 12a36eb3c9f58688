// A batch of 200 result pages at interval 0 through the real main window,
// against a local server: pages per second and the longest time the event
// loop did not turn. Each page is a real result page of the search engine
// with its pager pointing to the next. Run under xvfb-run.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "gui/testing/local_http_server.h"
#include "gui/testing/main_window_driver.h"

namespace {

constexpr int kPages = 200;

QString SerpDir() {
    const char* env = std::getenv("QUILLMERE_SERP_DIR");
    return QString::fromLocal8Bit(env != nullptr ? env : QUILLMERE_SERP_DIR);
}

QString PagePath(int page) {
    return page == 1 ? QStringLiteral("/s?wd=bench")
                     : QStringLiteral("/s?wd=bench&pn=%1").arg((page - 1) * 10);
}

// A real result page with its own pager replaced by one pointing to `next`.
// Scripts, style sheets, pictures and frames go: the page must not reach for
// anything beyond the local server.
QByteArray Page(const QByteArray& real, int page) {
    QString html = QString::fromUtf8(real);
    using RE = QRegularExpression;
    const auto opts = RE::CaseInsensitiveOption | RE::DotMatchesEverythingOption;
    html.remove(RE(QStringLiteral("<script\\b.*?</script>"), opts));
    html.remove(RE(QStringLiteral("<(link|img|iframe|source|embed|object)\\b[^>]*>"), opts));
    html.remove(RE(QStringLiteral("<style\\b.*?</style>"), opts));
    html.replace(QStringLiteral("下一页"),
                 QStringLiteral("下页"));  // its own next link no longer counts
    QString pager;
    if (page < kPages) {
        QString next = PagePath(page + 1);
        next.replace(QStringLiteral("&"), QStringLiteral("&amp;"));
        pager = QStringLiteral("<div id=\"page\"><a class=\"n\" href=\"%1\">下一页 &gt;</a></div>")
                    .arg(next);
    }
    const qsizetype end = html.lastIndexOf(QStringLiteral("</body>"));
    html.insert(end < 0 ? html.size() : end, pager);
    return html.toUtf8();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QTemporaryDir settings;  // the window's remembered values stay out of the figures
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());

    QByteArray real;
    const QDir dir(SerpDir());
    QFile file(dir.filePath(QStringLiteral("BaiduSpider_BaiduSpider__test_web_normal.html")));
    if (file.open(QIODevice::ReadOnly)) real = file.readAll();
    if (real.isEmpty()) real = "<html><body><p>http://x.baidu.com</p></body></html>";

    LocalHttpServer server;
    if (!server.start()) return 1;
    for (int page = 1; page <= kPages; ++page) server.setPage(PagePath(page), Page(real, page));
    server.setPage(QStringLiteral("/start"), "<html><body></body></html>");

    MainWindowConfig config;
    config.shopAddress = server.url(QStringLiteral("/start"));
    config.searchHost = QStringLiteral("127.0.0.1:%1").arg(server.port());
    auto window = std::make_unique<MainWindowDriver>(config);
    window->window()->show();
    window->setMarker(QStringLiteral("baidu.com"));
    window->showPage(MainWindowDriver::Page::Search);
    window->setBatch(kPages, 0, 0);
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

    clock.start();
    ticker.start();
    window->batchSearch(QStringLiteral("bench"));
    while (!window->batchEnded()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (clock.elapsed() > 600000) break;
    }
    const double seconds = clock.nsecsElapsed() / 1e9;
    ticker.stop();

    std::printf("batch of %d result pages (%lld bytes each), interval 0\n", kPages,
                static_cast<long long>(Page(real, 1).size()));
    std::printf("end: %s\n", window->batchStatusText().toUtf8().constData());
    std::printf("result pages requested: %d\n",
                static_cast<int>(server.requestedPaths().filter(QStringLiteral("/s?")).size()));
    std::printf("other requests: %d\n",
                static_cast<int>(server.requestedPaths().size() -
                                 server.requestedPaths().filter(QStringLiteral("/s?")).size()));
    std::printf("records: %lld\n", static_cast<long long>(window->recordCount()));
    std::printf("time: %.2f s, %.1f pages/s\n", seconds, kPages / seconds);
    std::printf("longest event-loop gap: %.1f ms\n", longestGap / 1e6);
    window.reset();
    return 0;
}
