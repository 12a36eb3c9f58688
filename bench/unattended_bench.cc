// `quillmere batch` over 2,000 result pages at interval 0, as a program with
// no display (Qt's offscreen platform), against a local server: the time from
// its start to its first request, pages per second, and how much the process
// grew from its first request to its end (its resident memory, read from
// /proc while it runs). The pages are those of batch_bench (a real result
// page with about 100 records added and its pager pointing to the next), so
// the figures compare with the window's. QUILLMERE_BENCH_PAGES sets another
// number of pages. Runs the tests' batch_command_host (the program's command
// with its searches pointed at the local server); its record library, session
// store and settings go to a temporary home.
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "batch_pages.h"
#include "testing/local_http_server.h"

namespace {

int kPages = 2000;
constexpr int kRecordsPerPage = 100;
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

// A process's resident memory in bytes; 0 once it is gone.
long long ResidentBytes(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (const char* pages = std::getenv("QUILLMERE_BENCH_PAGES")) {
        kPages = std::clamp(std::atoi(pages), 2, 2000);
    }
    QByteArray real;
    const char* serp = std::getenv("QUILLMERE_SERP_DIR");
    QFile file(QDir(QString::fromLocal8Bit(serp != nullptr ? serp : QUILLMERE_SERP_DIR))
                   .filePath(QStringLiteral("BaiduSpider_BaiduSpider__test_web_normal.html")));
    if (file.open(QIODevice::ReadOnly)) real = file.readAll();
    if (real.isEmpty()) real = "<html><body><p>http://x.baidu.com</p></body></html>";

    LocalHttpServer server;
    if (!server.start()) return 1;
    for (const QString& keyword : kKeywords) {
        for (int page = 1; page <= PagesPerKeyword(); ++page) {
            server.setPage(PagePath(keyword, page), Page(real, keyword, page));
        }
    }
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        env.remove(QString::fromLatin1(name));
    }
    env.insert(QStringLiteral("HOME"), home.path());
    for (const char* name :
         {"XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        env.insert(QString::fromLatin1(name), home.filePath(QString::fromLatin1(name)));
    }
    if (::geteuid() == 0) env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), "1");
    env.insert(QStringLiteral("QUILLMERE_TEST_PORT"), QString::number(server.port()));

    QProcess batch;
    batch.setProcessEnvironment(env);
    batch.setStandardOutputFile(QProcess::nullDevice());
    batch.setStandardErrorFile(home.filePath(QStringLiteral("progress.log")));
    QElapsedTimer clock;
    clock.start();
    batch.start(QStringLiteral(QUILLMERE_BATCH_HOST),
                {QStringLiteral("batch"), QStringLiteral("-n"), QString::number(PagesPerKeyword()),
                 QStringLiteral("-i"), QStringLiteral("0,0"), QStringLiteral("--csv"),
                 home.filePath(QStringLiteral("records.csv")), kKeywords[0], kKeywords[1]});
    if (!batch.waitForStarted(10000)) return 1;
    const qint64 pid = batch.processId();

    qint64 firstRequestMs = -1;
    long long residentAtFirst = 0;
    long long residentPeak = 0;
    long long residentLast = 0;
    long long residentAtLast = 0;  // at the last page's request
    while (batch.state() != QProcess::NotRunning) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (firstRequestMs < 0 && !server.requestedPaths().isEmpty()) {
            firstRequestMs = clock.elapsed();
            residentAtFirst = ResidentBytes(pid);
        }
        if (residentAtLast == 0 &&
            server.requestedPaths().filter(QStringLiteral("/s?")).size() >= kPages) {
            residentAtLast = ResidentBytes(pid);
        }
        if (const long long now = ResidentBytes(pid); now > 0) {
            residentLast = now;
            residentPeak = std::max(residentPeak, now);
        }
        if (clock.elapsed() > 1800000) {
            batch.kill();
            break;
        }
    }
    const double seconds = clock.nsecsElapsed() / 1e9 - firstRequestMs / 1e3;
    const int requested =
        static_cast<int>(server.requestedPaths().filter(QStringLiteral("/s?")).size());
    std::printf("quillmere batch, %d result pages, interval 0, no display (offscreen)\n", kPages);
    std::printf("exit status: %d\n", batch.exitCode());
    std::printf("result pages requested: %d\n", requested);
    std::printf("start to first request: %.2f s\n", firstRequestMs / 1e3);
    std::printf("first request to end: %.2f s, %.1f pages/s\n", seconds, requested / seconds);
    std::printf(
        "memory growth from the first request: %.1f MB at the last page's request, %.1f "
        "MB at its peak (the outputs written), %.1f MB at the end (resident %.1f -> "
        "%.1f -> peak %.1f MB)\n",
        (residentAtLast - residentAtFirst) / 1048576.0,
        (residentPeak - residentAtFirst) / 1048576.0, (residentLast - residentAtFirst) / 1048576.0,
        residentAtFirst / 1048576.0, residentAtLast / 1048576.0, residentPeak / 1048576.0);
    QFile csv(home.filePath(QStringLiteral("records.csv")));
    std::printf("CSV: %lld bytes\n", static_cast<long long>(csv.size()));
    return 0;
}
