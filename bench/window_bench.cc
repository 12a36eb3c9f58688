// Figures of the real main window: from a page's body markup to the last
// record shown, appending to the result list, the length filter, and the
// memory that captures cost. Run under xvfb-run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "gui/main_window/frm_main.h"
#include "gui/main_window/unit_state.h"
#include "gui/widgets/line_list_memo.h"
#include "gui/widgets/numeric_edit.h"
#include "ui_frm_main.h"

namespace {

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

TFrm_main& Window() {
    static std::unique_ptr<TFrm_main> window = [] {
        MainWindowConfig config;
        config.shopAddress = QStringLiteral("about:blank");
        auto w = std::make_unique<TFrm_main>(config);
        w->show();
        w->ui->RzComboBox_KeyW2->setEditText(QStringLiteral("baidu.com"));
        w->ui->RzPageControl1->setCurrentIndex(1);
        QApplication::processEvents();
        return w;
    }();
    return *window;
}

void ResetLists(TFrm_main& w) {
    w.Memo1Lines->clear();
    w.Memo2Lines->clear();
    w.Memo3Lines->clear();
    QApplication::processEvents();
}

// From the markup's arrival to the last record painted.
void CapturePage(benchmark::State& state, const QByteArray& bytes) {
    if (bytes.isEmpty()) {
        state.SkipWithError("no result pages found (QUILLMERE_SERP_DIR)");
        return;
    }
    TFrm_main& w = Window();
    const QString markup = QString::fromUtf8(bytes);
    qint64 records = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ResetLists(w);
        state.ResumeTiming();
        w.CaptureMarkup(markup);
        QApplication::processEvents();
        records = w.Memo2Lines->count();
    }
    state.counters["records"] = static_cast<double>(records);
    state.counters["records_per_s"] =
        benchmark::Counter(static_cast<double>(records) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

void BM_CaptureRealPage500KB(benchmark::State& state) {
    CapturePage(state, LargestRealPage());
}
BENCHMARK(BM_CaptureRealPage500KB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CapturePage10MB(benchmark::State& state) {
    CapturePage(state, RealPages(10 << 20));
}
BENCHMARK(BM_CapturePage10MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CapturePage50MB(benchmark::State& state) {
    CapturePage(state, RealPages(50 << 20));
}
BENCHMARK(BM_CapturePage50MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Records appended one by one, the counter following each of them.
void BM_Append50000Records(benchmark::State& state) {
    TFrm_main& w = Window();
    w.ui->RzPageControl1->setCurrentIndex(2);
    for (auto _ : state) {
        state.PauseTiming();
        ResetLists(w);
        state.ResumeTiming();
        for (int i = 0; i < 50000; ++i) {
            w.Memo2Lines->append(QStringLiteral("http://shop%1.taobao.com").arg(i));
        }
        QApplication::processEvents();
    }
    w.ui->RzPageControl1->setCurrentIndex(1);
}
BENCHMARK(BM_Append50000Records)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Filter100000Lines(benchmark::State& state) {
    TFrm_main& w = Window();
    w.ui->RzPageControl1->setCurrentIndex(2);
    ResetLists(w);
    QString text;
    for (int i = 0; i < 100000; ++i) {
        text += QStringLiteral("http://shop%1.example.taobao.com/item\r\n").arg(i % 7919);
    }
    text.chop(2);
    w.Memo2Lines->append(text);
    for (auto _ : state) {
        w.ui->RzButton6->click();
        QApplication::processEvents();
    }
    state.counters["kept"] = static_cast<double>(w.Memo3Lines->count());
    w.ui->RzPageControl1->setCurrentIndex(1);
}
BENCHMARK(BM_Filter100000Lines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// 100 captures of 1 MB pages: memory above the start, per captured MB.
void BM_Capture100PagesOf1MB(benchmark::State& state) {
    const QByteArray bytes = RealPages(1 << 20);
    if (bytes.isEmpty()) {
        state.SkipWithError("no result pages found (QUILLMERE_SERP_DIR)");
        return;
    }
    TFrm_main& w = Window();
    ResetLists(w);
    const QString markup = QString::fromUtf8(bytes);
    const long before_kb = ResidentKb();
    const qint64 stream_before = CaptureStream->Size();
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            w.Memo1Lines->clear();  // as each completed document does first
            w.CaptureMarkup(markup);
            QApplication::processEvents();
        }
    }
    const double stream_mb = (CaptureStream->Size() - stream_before) / 1048576.0;
    const double grown_mb = (ResidentKb() - before_kb) / 1024.0;
    state.counters["stream_MB"] = stream_mb;
    state.counters["rss_growth_MB"] = grown_mb;
    state.counters["growth_per_stream_MB"] = grown_mb / stream_mb;
    state.counters["records"] = static_cast<double>(w.Memo2Lines->count());
}
BENCHMARK(BM_Capture100PagesOf1MB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
