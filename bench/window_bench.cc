// Figures of the real main window: from a page's body markup to the last
// record shown, appending to the result list, the length filter, the memory
// that captures cost, the longest time the window does not answer while it
// captures or imports a large keyword file, and how soon a key typed into a
// long list is painted. Run under xvfb-run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gui/dialogs/keyword_list_dialog.h"
#include "gui/testing/main_window_driver.h"
#include "testing/settings_folder.h"

namespace {

using List = MainWindowDriver::List;
using Page = MainWindowDriver::Page;

QString SerpDir() {
    const char* env = std::getenv("QUILLMERE_SERP_DIR");
    return QString::fromLocal8Bit(env != nullptr ? env : QUILLMERE_SERP_DIR);
}

// The real result pages, one after the other, repeated to `size` bytes.
QByteArray RealPages(qsizetype size) {
    QByteArray all;
    const QDir dir(SerpDir());
    for (const QString& name : dir.entryList({"*.html"}, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly)) all += f.readAll();
    }
    if (all.isEmpty()) return {};
    QByteArray out;
    while (out.size() < size) out += all;
    out.truncate(size);
    return out;
}

QByteArray LargestRealPage() {
    QByteArray best;
    const QDir dir(SerpDir());
    for (const QString& name : dir.entryList({"*.html"}, QDir::Files)) {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly)) {
            QByteArray page = f.readAll();
            if (page.size() > best.size()) best = page;
        }
    }
    return best;
}

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        std::getline(status, key);
    }
    return 0;
}

// Handles events until every capture queued so far has been scanned and its
// records shown.
void WaitForScans(MainWindowDriver& w) {
    constexpr int kHourMs = 60 * 60 * 1000;
    if (const ::testing::AssertionResult idle = w.waitForCapture(kHourMs); !idle) {
        std::fprintf(stderr, "window_bench: %s\n", idle.message());
        std::abort();
    }
}

// The longest time between two ticks of a 5 ms timer: how long the window at
// most did not answer.
class EventLoopGap {
public:
    EventLoopGap() {
        clock_.start();
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.elapsed();
            max_ = std::max(max_, now - last_);
            last_ = now;
        });
        timer_.start(5);
    }
    qint64 MaxMs() const { return std::max(max_, clock_.elapsed() - last_); }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 max_ = 0;
};

// Times every event the window's thread handles, so that a long gap can be
// traced to the event that made it.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_ > 0) {
            ++depth_;
            const bool handled = QApplication::notify(receiver, event);
            --depth_;
            NotePaint(receiver, event);
            return handled;
        }
        QElapsedTimer clock;
        clock.start();
        ++depth_;
        const bool handled = QApplication::notify(receiver, event);
        --depth_;
        const qint64 ms = clock.elapsed();
        NotePaint(receiver, event);
        if (painted_) {
            // The event that painted (the window's update request) has also
            // put the picture on the screen.
            painted_ = false;
            ++paints_;
            lastShownNs_ = sinceStart_.nsecsElapsed();
        }
        if (ms > watchedSlowestMs_ && Watched(receiver)) watchedSlowestMs_ = ms;
        if (ms > slowestMs_) {
            slowestMs_ = ms;
            slowest_ = QStringLiteral("%1 to %2 \"%3\"")
                           .arg(int(event->type()))
                           .arg(QString::fromLatin1(receiver->metaObject()->className()),
                                receiver->objectName());
        }
        return handled;
    }

    void ResetSlowest() {
        slowestMs_ = 0;
        slowest_.clear();
        watchedSlowestMs_ = 0;
    }
    qint64 slowestMs() const { return slowestMs_; }
    const QString& slowest() const { return slowest_; }
    // The slowest event since ResetSlowest() among those to `root`, to the
    // objects under it and to the application itself (queued calls from
    // worker threads): one part of the window's work, without the paints of
    // the rest of it.
    void Watch(const QObject* root) { watched_ = root; }
    qint64 watchedSlowestMs() const { return watchedSlowestMs_; }

    // Counts the paints of `target` (null: none) and notes when the last one
    // ended, and when the event that held it ended (the window's update
    // request, which then puts the picture on the screen), on the clock of
    // NowNs().
    void WatchPaints(const QObject* target) {
        paintTarget_ = target;
        paints_ = 0;
    }
    qint64 paints() const { return paints_; }
    qint64 lastPaintEndNs() const { return lastPaintEndNs_; }
    qint64 lastShownNs() const { return lastShownNs_; }
    qint64 NowNs() const { return sinceStart_.nsecsElapsed(); }

private:
    // Paints come inside the window's update request: nested events count too.
    void NotePaint(const QObject* receiver, const QEvent* event) {
        if (receiver == paintTarget_ && event->type() == QEvent::Paint) {
            painted_ = true;
            lastPaintEndNs_ = sinceStart_.nsecsElapsed();
        }
    }

    bool Watched(const QObject* receiver) const {
        if (watched_ == nullptr) return false;
        if (receiver == this) return true;
        for (const QObject* o = receiver; o != nullptr; o = o->parent()) {
            if (o == watched_) return true;
        }
        return false;
    }

    const QObject* watched_ = nullptr;
    qint64 watchedSlowestMs_ = 0;
    QElapsedTimer sinceStart_ = [] {
        QElapsedTimer clock;
        clock.start();
        return clock;
    }();
    const QObject* paintTarget_ = nullptr;
    bool painted_ = false;
    qint64 paints_ = 0;
    qint64 lastPaintEndNs_ = 0;
    qint64 lastShownNs_ = 0;
    int depth_ = 0;
    qint64 slowestMs_ = 0;
    QString slowest_;
};

TimedApplication* App() {
    return static_cast<TimedApplication*>(QCoreApplication::instance());
}

std::unique_ptr<MainWindowDriver> OpenWindow(const QString& sessionFolder) {
    MainWindowConfig config;
    config.shopAddress = QStringLiteral("about:blank");
    config.capture.sessionFolder = sessionFolder;
    auto w = std::make_unique<MainWindowDriver>(config);
    w->window()->show();
    w->setMarker(QStringLiteral("baidu.com"));
    w->showPage(Page::Search);
    QApplication::processEvents();
    return w;
}

void ResetLists(MainWindowDriver& w) {
    w.clearList(List::PageText);
    w.clearList(List::Results);
    w.clearList(List::Filtered);
    QApplication::processEvents();
}

// From the markup's arrival to the last record painted.
void CapturePage(benchmark::State& state, MainWindowDriver& w, const QByteArray& bytes) {
    if (bytes.isEmpty()) {
        state.SkipWithError("no result pages found (QUILLMERE_SERP_DIR)");
        return;
    }
    const QString markup = QString::fromUtf8(bytes);
    qint64 records = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ResetLists(w);
        state.ResumeTiming();
        w.captureMarkup(markup);
        WaitForScans(w);
        QApplication::processEvents();
        records = w.recordCount();
    }
    state.counters["records"] = static_cast<double>(records);
    state.counters["records_per_s"] =
        benchmark::Counter(static_cast<double>(records) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_CaptureRealPage500KB(benchmark::State& state, MainWindowDriver& w) {
    CapturePage(state, w, LargestRealPage());
}

void BM_CapturePage10MB(benchmark::State& state, MainWindowDriver& w) {
    CapturePage(state, w, RealPages(10 << 20));
}

void BM_CapturePage50MB(benchmark::State& state, MainWindowDriver& w) {
    CapturePage(state, w, RealPages(50 << 20));
}

// Records appended one by one, the counter following each of them.
void BM_Append50000Records(benchmark::State& state, MainWindowDriver& w) {
    w.showPage(Page::Results);
    for (auto _ : state) {
        state.PauseTiming();
        ResetLists(w);
        state.ResumeTiming();
        for (int i = 0; i < 50000; ++i) {
            w.append(List::Results, QStringLiteral("http://shop%1.taobao.com").arg(i));
        }
        QApplication::processEvents();
    }
    w.showPage(Page::Search);
}

void BM_Filter100000Lines(benchmark::State& state, MainWindowDriver& w) {
    w.showPage(Page::Results);
    ResetLists(w);
    QString text;
    for (int i = 0; i < 100000; ++i) {
        text += QStringLiteral("http://shop%1.example.taobao.com/item\r\n").arg(i % 7919);
    }
    text.chop(2);
    w.append(List::Results, text);
    for (auto _ : state) {
        w.runFilter();
        QApplication::processEvents();
    }
    state.counters["kept"] = static_cast<double>(w.lineCount(List::Filtered));
    w.showPage(Page::Search);
}

// "去重" on a result list of 400,000 rows, 50,000 of them repeats: from the
// click until the list shows the rest and the store has them.
void BM_RemoveRepeats400000Lines(benchmark::State& state, MainWindowDriver& w) {
    w.showPage(Page::Results);
    for (auto _ : state) {
        state.PauseTiming();
        ResetLists(w);
        QStringList lines;
        lines.reserve(400000);
        for (int i = 0; i < 400000; ++i) {
            lines << QStringLiteral("http://shop%1.example.taobao.com/item").arg(i % 350000);
        }
        w.appendLines(List::Results, lines);
        w.waitForStore();
        QApplication::processEvents();
        state.ResumeTiming();
        w.removeResultRepeats();
        QApplication::processEvents();
    }
    state.counters["rows"] = static_cast<double>(w.recordCount());
    w.showPage(Page::Search);
}

// `pages` captures of a page of `page_bytes`: how much the process grows
// above the start, also per captured MB.
void CaptureRepeatedly(benchmark::State& state, MainWindowDriver& w, int page_bytes, int pages) {
    const QByteArray bytes = RealPages(page_bytes);
    if (bytes.isEmpty()) {
        state.SkipWithError("no result pages found (QUILLMERE_SERP_DIR)");
        return;
    }
    ResetLists(w);
    const QString markup = QString::fromUtf8(bytes);
    const long before_kb = ResidentKb();
    const qint64 stream_before = w.streamSize();
    for (auto _ : state) {
        for (int i = 0; i < pages; ++i) {
            w.clearList(List::PageText);  // as each completed document does first
            w.captureMarkup(markup);
            WaitForScans(w);
        }
    }
    const double stream_mb = (w.streamSize() - stream_before) / 1048576.0;
    const double grown_mb = (ResidentKb() - before_kb) / 1024.0;
    state.counters["stream_MB"] = stream_mb;
    state.counters["rss_growth_MB"] = grown_mb;
    state.counters["growth_per_stream_MB"] = grown_mb / stream_mb;
    state.counters["records"] = static_cast<double>(w.recordCount());
    std::printf("%d captures of %d KB: stream %.0f MB, process grew %.0f MB, %lld records\n", pages,
                page_bytes / 1024, stream_mb, grown_mb, static_cast<long long>(w.recordCount()));
}

// 100 captures of 1 MB pages.
void BM_Capture100PagesOf1MB(benchmark::State& state, MainWindowDriver& w) {
    CaptureRepeatedly(state, w, 1 << 20, 100);
}

// Each iteration: empty lists, then one capture of `markup` until every scan
// has ended. Returns the longest event-loop gap seen.
qint64 CaptureTimed(benchmark::State& state, MainWindowDriver& w, const QString& markup) {
    qint64 max_gap = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ResetLists(w);
        state.ResumeTiming();
        EventLoopGap gap;
        App()->ResetSlowest();
        w.captureMarkup(markup);
        WaitForScans(w);
        max_gap = std::max(max_gap, gap.MaxMs());
    }
    return max_gap;
}

// The longest event-loop gap from a page's markup handed to the window until
// its last record is shown, at the window length `window`.
void MeasureCaptureGap(benchmark::State& state, MainWindowDriver& w, const char* what,
                       const QByteArray& bytes, qint64 window) {
    if (bytes.isEmpty()) {
        state.SkipWithError("no result pages found (QUILLMERE_SERP_DIR)");
        return;
    }
    const QString markup = QString::fromUtf8(bytes);
    w.setWindowLength(window);
    const qint64 max_gap = CaptureTimed(state, w, markup);
    w.setWindowLength(50);
    state.counters["records"] = static_cast<double>(w.recordCount());
    state.counters["max_event_loop_gap_ms"] = static_cast<double>(max_gap);
    std::printf("%s: longest event-loop gap %lld ms, %lld records; slowest event %lld ms (%s)\n",
                what, static_cast<long long>(max_gap), static_cast<long long>(w.recordCount()),
                static_cast<long long>(App()->slowestMs()), qPrintable(App()->slowest()));
}

void BM_EventLoopGapPage50MB(benchmark::State& state, MainWindowDriver& w) {
    MeasureCaptureGap(state, w, "50 MB page", RealPages(50 << 20), 50);
}

void BM_EventLoopGapPage9_5MBWindow2e9(benchmark::State& state, MainWindowDriver& w) {
    MeasureCaptureGap(state, w, "9.5 MB page at window 2,000,000,000", RealPages(9500 * 1024),
                      2000000000);
}

// A keyword file of 10 MB (374,491 lines, as a large list of searches) made in
// a temporary folder, imported into the keyword-list dialog: the longest
// event-loop gap from the click on "导入" until the list box holds every line,
// and the slowest event of the import itself (the window's own paints, the
// browser's among them, make the rest of the gap).
void BM_EventLoopGapKeywordImport10MB(benchmark::State& state, MainWindowDriver& w) {
    constexpr int kLines = 374491;
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("keywords.txt"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the keyword file");
            return;
        }
        QByteArray bytes;
        for (int i = 0; i < kLines; ++i) {
            // 28 bytes a line.
            bytes += QStringLiteral("搜索词%1+手机壳\r\n").arg(i, 7, 10, QLatin1Char('0')).toUtf8();
        }
        file.write(bytes);
    }
    KeywordListDialog* dialog = w.openKeywordList();
    QApplication::processEvents();
    App()->Watch(dialog);
    qint64 max_gap = 0;
    qint64 lines = 0;
    for (auto _ : state) {
        QEventLoop loop;
        QObject::connect(dialog, &KeywordListDialog::importFinished, &loop, &QEventLoop::quit);
        EventLoopGap gap;
        App()->ResetSlowest();
        w.importKeywordFile(path);
        loop.exec();
        max_gap = std::max(max_gap, gap.MaxMs());
        lines = dialog->keywords().size();
    }
    const qint64 import_ms = App()->watchedSlowestMs();
    App()->Watch(nullptr);
    dialog->reject();
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["max_event_loop_gap_ms"] = static_cast<double>(max_gap);
    state.counters["slowest_import_event_ms"] = static_cast<double>(import_ms);
    std::printf(
        "10 MB keyword file (%lld bytes): longest event-loop gap %lld ms, %lld lines in "
        "the list; slowest event of the import %lld ms, of all %lld ms (%s)\n",
        static_cast<long long>(QFileInfo(path).size()), static_cast<long long>(max_gap),
        static_cast<long long>(lines), static_cast<long long>(import_ms),
        static_cast<long long>(App()->slowestMs()), qPrintable(App()->slowest()));
}

// Records from a page that holds nothing else, through the scan and the
// window's batches into the visible result list, the counter following.
void BM_RecordsIntoVisibleList(benchmark::State& state, MainWindowDriver& w) {
    constexpr int kRecords = 500000;
    QString markup;
    markup.reserve(kRecords * 30);
    for (int i = 0; i < kRecords; ++i) {
        markup += QStringLiteral("http://r%1.baidu.com\n").arg(i);
    }
    w.showPage(Page::Results);
    const qint64 max_gap = CaptureTimed(state, w, markup);
    w.showPage(Page::Search);
    state.counters["records"] = static_cast<double>(w.recordCount());
    state.counters["records_per_s"] =
        benchmark::Counter(static_cast<double>(kRecords) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.counters["max_event_loop_gap_ms"] = static_cast<double>(max_gap);
    std::printf("500,000 records: longest event-loop gap %lld ms; slowest event %lld ms (%s)\n",
                static_cast<long long>(max_gap), static_cast<long long>(App()->slowestMs()),
                qPrintable(App()->slowest()));
}

// The result list alone: batches of 4096 records as the window receives them.
void BM_AppendBatchesOf4096(benchmark::State& state, MainWindowDriver& w) {
    constexpr int kRecords = 500000;
    std::vector<QStringList> batches;
    for (int i = 0; i < kRecords; ++i) {
        if (i % 4096 == 0) batches.emplace_back();
        batches.back() << QStringLiteral("http://shop%1.taobao.com").arg(i);
    }
    w.showPage(Page::Results);
    for (auto _ : state) {
        state.PauseTiming();
        ResetLists(w);
        state.ResumeTiming();
        for (const QStringList& batch : batches) w.appendLines(List::Results, batch);
        QApplication::processEvents();
    }
    w.showPage(Page::Search);
    state.counters["records_per_s"] =
        benchmark::Counter(static_cast<double>(kRecords) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

// Typing into a long result list with the session store on: 100,000 records
// captured (each with its origin, all of them stored), then 200 characters
// typed key by key at the end of row 50,000, each keystroke a real key event
// on the list's box. For each, the time from the key press until the box has
// painted it (the longest should stay under a frame, 16 ms), and until the
// window's update has also put it on the screen (the window is composed with
// OpenGL because of the browser view: under xvfb a software renderer).
void BM_TypeIntoRow50000Of100000(benchmark::State& state, MainWindowDriver& w) {
    constexpr int kRows = 100000;
    constexpr qint64 kRow = 49999;  // row 50,000
    constexpr int kKeys = 200;
    constexpr qint64 kPaintDeadlineNs = 10'000'000'000;
    QString markup;
    markup.reserve(kRows * 30);
    for (int i = 0; i < kRows; ++i) markup += QStringLiteral("http://r%1.baidu.com\n").arg(i);
    std::vector<qint64> waits;
    std::vector<qint64> shown;
    bool unpainted = false;
    qint64 storeBehindNs = 0;
    qint64 typingNs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ResetLists(w);
        w.showPage(Page::Results);
        w.captureMarkup(markup);
        WaitForScans(w);
        w.waitForStore();
        w.goToLine(List::Results, kRow);
        w.pressKey(List::Results, Qt::Key_End);
        QApplication::processEvents();
        state.ResumeTiming();
        App()->WatchPaints(w.listView(List::Results));
        const qint64 typingStart = App()->NowNs();
        for (int i = 0; i < kKeys && !unpainted; ++i) {
            const qint64 paints = App()->paints();
            const qint64 start = App()->NowNs();
            w.typeText(List::Results, QString(QChar(u'a' + i % 26)));
            while (App()->paints() == paints) {
                if (App()->NowNs() - start > kPaintDeadlineNs) {
                    unpainted = true;
                    break;
                }
                QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
            }
            waits.push_back(App()->lastPaintEndNs() - start);
            shown.push_back(App()->lastShownNs() - start);
        }
        App()->WatchPaints(nullptr);
        state.PauseTiming();
        const qint64 typed = App()->NowNs();
        typingNs = typed - typingStart;
        w.waitForStore();
        storeBehindNs = App()->NowNs() - typed;
        state.ResumeTiming();
    }
    if (unpainted) {
        state.SkipWithError("the list was not painted within 10 s of a keystroke");
        return;
    }
    std::sort(waits.begin(), waits.end());
    std::sort(shown.begin(), shown.end());
    const auto ms = [](qint64 ns) { return static_cast<double>(ns) / 1e6; };
    const double longest = ms(waits.back());
    const double median = ms(waits[waits.size() / 2]);
    const QString row = w.line(List::Results, kRow);
    state.counters["longest_key_to_paint_ms"] = longest;
    state.counters["median_key_to_paint_ms"] = median;
    state.counters["longest_key_to_screen_ms"] = ms(shown.back());
    state.counters["store_behind_ms"] = ms(storeBehindNs);
    std::printf(
        "%d keys typed into row 50,000 of 100,000 (store on): key to paint longest %.1f ms "
        "(target < 16 ms), median %.1f ms; key to screen longest %.1f ms, median %.1f ms; all "
        "keys %.0f ms; the store had them all %.0f ms after the last key; the row ends \"%s\"\n",
        kKeys, longest, median, ms(shown.back()), ms(shown[shown.size() / 2]), ms(typingNs),
        ms(storeBehindNs), qPrintable(row.right(12)));
    w.showPage(Page::Search);
}

// --- A million lines in the result list.

constexpr int kMillion = 1000000;

// Line `i` of the million-line lists: about 35 bytes, one in ten a repeat of
// an earlier line.
QString MillionLine(int i) {
    return QStringLiteral("http://shop%1.example.taobao.com/i")
        .arg(i % 900000, 7, 10, QLatin1Char('0'));
}

QStringList MillionLines() {
    QStringList lines;
    lines.reserve(kMillion);
    for (int i = 0; i < kMillion; ++i) lines << MillionLine(i);
    return lines;
}

// Handles events until `done` holds (or an hour has passed).
template <typename Done>
void RunUntil(Done done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 60 * 60 * 1000) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
}

// The result list holds `lines` alone, appended as captures do, and the
// store has them.
void FillResults(MainWindowDriver& w, const QStringList& lines) {
    ResetLists(w);
    w.showPage(Page::Results);
    for (qsizetype i = 0; i < lines.size(); i += 4096) {
        w.appendLines(List::Results, lines.mid(i, 4096));
    }
    w.waitForStore();
    QApplication::processEvents();
}

// The result list holds the million lines, the store has them.
void FillMillion(MainWindowDriver& w) {
    FillResults(w, MillionLines());
}

bool CounterShows(MainWindowDriver& w, qint64 count) {
    return w.resultCounterText().contains(QString::number(count));
}

void PrintMillion(const char* what, qint64 gap_ms, qint64 total_ms, qint64 store_ms) {
    std::printf(
        "%s: longest event-loop gap %lld ms, done in %lld ms (store %lld ms later), resident "
        "%.0f MB; slowest event %lld ms (%s)\n",
        what, static_cast<long long>(gap_ms), static_cast<long long>(total_ms),
        static_cast<long long>(store_ms), ResidentKb() / 1024.0,
        static_cast<long long>(App()->slowestMs()), qPrintable(App()->slowest()));
}

// Ctrl+V of a million lines (36 MB) into the empty result list: the longest
// event-loop gap, and the time until the counter shows every line and the
// store has them all.
void BM_PasteMillionLines(benchmark::State& state, MainWindowDriver& w) {
    const QString text = MillionLines().join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    qint64 gap_ms = 0;
    qint64 total_ms = 0;
    qint64 store_ms = 0;
    double empty_mb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ResetLists(w);
        w.waitForStore();
        w.placeCursorAtLineEnd(List::Results, 0);
        QApplication::processEvents();
        empty_mb = ResidentKb() / 1024.0;
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        EventLoopGap gap;
        App()->ResetSlowest();
        w.pasteWithKeys(List::Results, text);
        RunUntil([&] { return CounterShows(w, kMillion) && w.recordCount() == kMillion; });
        total_ms = clock.elapsed();
        gap_ms = gap.MaxMs();
        w.waitForStore();
        store_ms = clock.elapsed() - total_ms;
    }
    state.counters["max_event_loop_gap_ms"] = static_cast<double>(gap_ms);
    state.counters["rows"] = static_cast<double>(w.recordCount());
    std::printf("resident with empty lists, the text on the clipboard: %.0f MB\n", empty_mb);
    PrintMillion("paste of 1,000,000 lines (36 MB)", gap_ms, total_ms, store_ms);
}

// Keys typed at the end of the last line and of line 500,000 of a million:
// the longest time from a key to the box's paint of it. The million lines
// come once as captures append them, once as the user's own text (put in as
// one paste: a paragraph a line).
void BM_TypeIntoMillionLines(benchmark::State& state, MainWindowDriver& w) {
    constexpr int kKeys = 40;
    constexpr qint64 kPaintDeadlineNs = 10'000'000'000;
    const char* fills[2] = {"appended", "pasted as one"};
    const char* places[2] = {"at the end", "at line 500,000"};
    double longest[2][2] = {};
    double median[2][2] = {};
    for (auto _ : state) {
        for (int f = 0; f < 2; ++f) {
            state.PauseTiming();
            if (f == 0) {
                FillMillion(w);
            } else {
                ResetLists(w);
                w.setListText(List::Results, MillionLines().join(QStringLiteral("\r\n")));
                w.waitForStore();
                QApplication::processEvents();
            }
            state.ResumeTiming();
            const qint64 rows[2] = {kMillion - 1, kMillion / 2 - 1};
            for (int k = 0; k < 2; ++k) {
                w.placeCursorAtLineEnd(List::Results, rows[k]);
                QApplication::processEvents();
                std::vector<qint64> waits;
                App()->WatchPaints(w.listView(List::Results));
                for (int i = 0; i < kKeys; ++i) {
                    const qint64 paints = App()->paints();
                    const qint64 start = App()->NowNs();
                    w.typeText(List::Results, QString(QChar(u'a' + i % 26)));
                    while (App()->paints() == paints && App()->NowNs() - start < kPaintDeadlineNs) {
                        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
                    }
                    waits.push_back(App()->lastPaintEndNs() - start);
                }
                App()->WatchPaints(nullptr);
                std::sort(waits.begin(), waits.end());
                longest[f][k] = static_cast<double>(waits.back()) / 1e6;
                median[f][k] = static_cast<double>(waits[waits.size() / 2]) / 1e6;
            }
            state.PauseTiming();
            w.waitForStore();
            state.ResumeTiming();
        }
    }
    for (int f = 0; f < 2; ++f) {
        for (int k = 0; k < 2; ++k) {
            state.counters[std::string(f == 0 ? "appended_" : "pasted_") +
                           (k == 0 ? "end" : "middle") + "_longest_ms"] = longest[f][k];
            std::printf(
                "keys typed into 1,000,000 lines %s, %s (target < 16 ms): key to paint longest "
                "%.1f ms, median %.1f ms\n",
                fills[f], places[k], longest[f][k], median[f][k]);
        }
    }
    std::printf("resident %.0f MB\n", ResidentKb() / 1024.0);
}

// "CLR" of 900,000 lines, then Ctrl+Z: until the counter and the store have
// them back.
void BM_UndoClearOf900000Lines(benchmark::State& state, MainWindowDriver& w) {
    constexpr int kRows = 900000;
    qint64 gap_ms = 0;
    qint64 total_ms = 0;
    qint64 store_ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QStringList lines = MillionLines();
        lines.resize(kRows);
        FillResults(w, lines);
        w.clearResults();
        w.waitForStore();
        QApplication::processEvents();
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        EventLoopGap gap;
        App()->ResetSlowest();
        w.undoIn(List::Results);
        RunUntil([&] { return CounterShows(w, kRows) && w.recordCount() == kRows; });
        total_ms = clock.elapsed();
        gap_ms = gap.MaxMs();
        w.waitForStore();
        store_ms = clock.elapsed() - total_ms;
    }
    state.counters["max_event_loop_gap_ms"] = static_cast<double>(gap_ms);
    PrintMillion("Ctrl+Z after CLR of 900,000 lines", gap_ms, total_ms, store_ms);
}

// "去重" of the million lines (100,000 repeats).
void BM_RemoveRepeatsMillionLines(benchmark::State& state, MainWindowDriver& w) {
    constexpr int kKept = 900000;
    qint64 gap_ms = 0;
    qint64 total_ms = 0;
    qint64 store_ms = 0;
    double filled_mb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        FillMillion(w);
        filled_mb = ResidentKb() / 1024.0;
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        EventLoopGap gap;
        App()->ResetSlowest();
        w.removeResultRepeats();
        RunUntil([&] { return CounterShows(w, kKept) && w.recordCount() == kKept; });
        total_ms = clock.elapsed();
        gap_ms = gap.MaxMs();
        w.waitForStore();
        store_ms = clock.elapsed() - total_ms;
    }
    state.counters["max_event_loop_gap_ms"] = static_cast<double>(gap_ms);
    std::printf("1,000,000 lines in the result list: resident %.0f MB\n", filled_mb);
    PrintMillion("去重 of 1,000,000 lines", gap_ms, total_ms, store_ms);
    // The length filter copies them all into the second list.
    w.filter(0, 1000);
    QApplication::processEvents();
    std::printf("after the filter copied %lld lines: resident %.0f MB\n",
                static_cast<long long>(w.lineCount(List::Filtered)), ResidentKb() / 1024.0);
}

// "去重" of a million lines whose 100,000 repeats lie in `places` runs spread
// over the list (the case above has them in one run at the end): the box
// takes the runs out one by one up to ResultRows::kMostRunsTakenOut, and
// shows the whole list again beyond.
void RemoveScatteredRepeats(benchmark::State& state, MainWindowDriver& w, int places) {
    constexpr int kRepeats = 100000;
    const int run = kRepeats / places;
    const int every = kMillion / places;
    QStringList lines;
    lines.reserve(kMillion);
    int unique = 0;
    for (int i = 0; i < kMillion; ++i) {
        // The last `run` lines of every stretch of `every` repeat the first line.
        const bool repeat = i % every >= every - run && i / every < places;
        lines << QStringLiteral("http://shop%1.example.taobao.com/s")
                     .arg(repeat ? 0 : unique++, 7, 10, QLatin1Char('0'));
    }
    const qint64 kept = unique;
    qint64 gap_ms = 0;
    qint64 total_ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        FillResults(w, lines);
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        EventLoopGap gap;
        w.removeResultRepeats();
        RunUntil([&] { return CounterShows(w, kept) && w.recordCount() == kept; });
        total_ms = clock.elapsed();
        gap_ms = gap.MaxMs();
        w.waitForStore();
    }
    state.counters["max_event_loop_gap_ms"] = static_cast<double>(gap_ms);
    std::printf(
        "去重 of 1,000,000 lines, %d repeats in %d places: longest event-loop gap %lld ms, done "
        "in %lld ms\n",
        kRepeats, places, static_cast<long long>(gap_ms), static_cast<long long>(total_ms));
}

void BM_RemoveRepeatsIn4096Places(benchmark::State& state, MainWindowDriver& w) {
    RemoveScatteredRepeats(state, w, 4096);
}

void BM_RemoveRepeatsIn100000Places(benchmark::State& state, MainWindowDriver& w) {
    RemoveScatteredRepeats(state, w, 100000);
}

// 1,000 captures of a 500 KB page: how much the process grows.
void BM_Capture1000PagesOf500KB(benchmark::State& state, MainWindowDriver& w) {
    CaptureRepeatedly(state, w, 500 * 1024, 1000);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    TimedApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The window, and the browser pages in it, go before the application and
    // its browser profile do.
    // The session store goes to a folder of the bench's own, and so do the
    // settings, which the window writes as they change.
    const QTemporaryDir session_dir;
    const QTemporaryDir settings;
    UseSettingsFolder(settings.path());
    const std::unique_ptr<MainWindowDriver> window = OpenWindow(session_dir.path());
    MainWindowDriver& w = *window;
    // `iterations` 0: as many as the library finds it needs.
    const auto add = [&w](const char* name, void (*bench)(benchmark::State&, MainWindowDriver&),
                          int iterations) {
        auto* b = benchmark::RegisterBenchmark(
                      name, [&w, bench](benchmark::State& state) { bench(state, w); })
                      ->Unit(benchmark::kMillisecond)
                      ->UseRealTime();
        if (iterations > 0) b->Iterations(iterations);
    };
    add("BM_CaptureRealPage500KB", BM_CaptureRealPage500KB, 0);
    add("BM_CapturePage10MB", BM_CapturePage10MB, 3);
    add("BM_CapturePage50MB", BM_CapturePage50MB, 1);
    add("BM_Append50000Records", BM_Append50000Records, 3);
    add("BM_Filter100000Lines", BM_Filter100000Lines, 3);
    add("BM_RemoveRepeats400000Lines", BM_RemoveRepeats400000Lines, 1);
    add("BM_Capture100PagesOf1MB", BM_Capture100PagesOf1MB, 1);
    add("BM_EventLoopGapPage50MB", BM_EventLoopGapPage50MB, 1);
    add("BM_EventLoopGapPage9_5MBWindow2e9", BM_EventLoopGapPage9_5MBWindow2e9, 1);
    add("BM_EventLoopGapKeywordImport10MB", BM_EventLoopGapKeywordImport10MB, 1);
    add("BM_RecordsIntoVisibleList", BM_RecordsIntoVisibleList, 1);
    add("BM_AppendBatchesOf4096", BM_AppendBatchesOf4096, 1);
    add("BM_TypeIntoRow50000Of100000", BM_TypeIntoRow50000Of100000, 1);
    add("BM_Capture1000PagesOf500KB", BM_Capture1000PagesOf500KB, 1);
    add("BM_PasteMillionLines", BM_PasteMillionLines, 1);
    add("BM_TypeIntoMillionLines", BM_TypeIntoMillionLines, 1);
    add("BM_UndoClearOf900000Lines", BM_UndoClearOf900000Lines, 1);
    add("BM_RemoveRepeatsMillionLines", BM_RemoveRepeatsMillionLines, 1);
    add("BM_RemoveRepeatsIn4096Places", BM_RemoveRepeatsIn4096Places, 1);
    add("BM_RemoveRepeatsIn100000Places", BM_RemoveRepeatsIn100000Places, 1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
