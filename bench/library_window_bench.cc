// The record library's window on a large library: the time from making its
// table model until the first rows are shown, and from a keystroke in the
// search box until the first row of the search is shown (and a keystroke that
// interrupts the search before it). Reads a library that library_bench kept
// (--library FOLDER/library.sqlite, made with `library_bench --folder FOLDER
// --keep`), or makes one of --records N records (default 100,000) in a
// temporary folder. Runs on Qt's offscreen platform; prints its figures.
//
//   library_window_bench [--library PATH | --records N]
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHeaderView>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gui/library/library_model.h"
#include "io/sqlite_record_library.h"

namespace {

[[noreturn]] void Die(const std::string& why) {
    std::fprintf(stderr, "library_window_bench: %s\n", why.c_str());
    std::exit(1);
}

std::string Text(std::int64_t i) {
    char text[64];
    std::snprintf(text, sizeof text, "http://item.taobao.com/i%012" PRId64 ".htm",
                  (i * 982451653 + 13) % 1000000000000);
    return text;
}

// Waits until `model` shows the first rows of what it was last asked.
double WaitLoaded(LibraryModel& model, const QElapsedTimer& clock) {
    QEventLoop loop;
    double at = -1;
    const auto connection = QObject::connect(&model, &LibraryModel::loaded, &loop, [&] {
        at = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        loop.quit();
    });
    QObject::connect(&model, &LibraryModel::failed, &loop, [&] { loop.quit(); });
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    if (!model.loadedOnce()) loop.exec();
    QObject::disconnect(connection);
    if (at < 0) at = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    return at;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::string path;
    std::int64_t records = 100000;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--library" && i + 1 < argc) {
            path = argv[++i];
        } else if (arg == "--records" && i + 1 < argc) {
            records = std::atoll(argv[++i]);
        } else {
            Die("usage: library_window_bench [--library PATH | --records N]");
        }
    }
    QTemporaryDir folder;
    if (path.empty()) {
        path = folder.path().toStdString() + "/library.sqlite";
        quillmere::SqliteRecordLibrary library(path);
        quillmere::IoError err;
        if (!library.Open(nullptr, &err)) Die(err.Describe());
        std::vector<quillmere::PageSightings> pages;
        for (std::int64_t p = 0; p * 1000 < records; ++p) {
            quillmere::PageSightings page;
            page.keyword = "keyword " + std::to_string(p % 1000);
            page.address = "http://www.baidu.com/s?wd=k&pn=" + std::to_string(p);
            page.time = 1700000000 + p;
            for (std::int64_t i = p * 1000; i < (p + 1) * 1000 && i < records; ++i) {
                page.texts.push_back(i == 5 ? std::string("http://item.taobao.com/OLDMARK_.htm")
                                            : Text(i));
            }
            pages.push_back(std::move(page));
            if (pages.size() == 10) {
                if (!library.RecordPages(pages, nullptr, &err)) Die(err.Describe());
                pages.clear();
            }
        }
        if (!pages.empty() && !library.RecordPages(pages, nullptr, &err)) Die(err.Describe());
    }
    {
        quillmere::SqliteRecordLibrary library(path);
        quillmere::IoError err;
        std::int64_t count = 0;
        if (!library.Open(nullptr, &err) || !library.Count({}, &count, &err)) {
            Die(err.Describe());
        }
        std::printf("library window, %s, %" PRId64 " records\n", path.c_str(), count);
    }
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer clock;
        clock.start();
        QTableView view;
        auto* model =
            new LibraryModel(std::make_unique<quillmere::SqliteRecordLibrary>(path), &view);
        view.setModel(model);
        view.setSortingEnabled(true);
        view.horizontalHeader()->setSortIndicator(3, Qt::DescendingOrder);
        view.resize(860, 480);
        view.show();
        const double opened = WaitLoaded(*model, clock);
        QApplication::processEvents();
        const double shown = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        std::printf("  run %d: open, first %d rows shown %.1f ms (model ready %.1f ms)\n", run + 1,
                    model->rowCount(), shown, opened);
        const struct {
            const char* what;
            const char* text;
        } searches[] = {
            {"a text in every record", "taobao"},
            {"a text only in one old record", "OLDMARK_"},
            {"a text in no record", "NOSUCHTEXT"},
        };
        for (const auto& search : searches) {
            clock.restart();
            model->setSearch(QString::fromLatin1(search.text));
            const double first = WaitLoaded(*model, clock);
            std::printf("    search, %-30s first row shown %.1f ms (%d rows)\n", search.what, first,
                        model->rowCount());
        }
        // A keystroke while a slow search runs: the next one answers.
        clock.restart();
        model->setSearch(QStringLiteral("NOSUCHTEX"));
        model->setSearch(QStringLiteral("taobao"));
        const double next = WaitLoaded(*model, clock);
        std::printf("    a keystroke interrupting a search that finds nothing: %.1f ms\n", next);
    }
    return 0;
}
