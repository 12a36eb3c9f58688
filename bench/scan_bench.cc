// Throughput of the record scan on real result pages and on worst cases
// (Google Benchmark), then a summary: the scan's speed per core and on all
// threads, and the cost of window 2,000,000,000 against window 50.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "core/byte_text.h"
#include "core/chunked_scan.h"
#include "core/record_scan.h"

namespace {

using quillmere::Encoding;
using quillmere::ScanCallbacks;
using quillmere::ScanParams;

constexpr std::size_t kTextSize = 64 << 20;

std::string RepeatTo(const std::string& unit, std::size_t size) {
    std::string out;
    if (unit.empty()) return out;
    out.reserve(size + unit.size());
    while (out.size() < size) out += unit;
    out.resize(size);
    return out;
}

std::filesystem::path SerpDir() {
    if (const char* env = std::getenv("QUILLMERE_SERP_DIR"); env != nullptr && *env != '\0') {
        return env;
    }
    return QUILLMERE_SERP_DIR;
}

// The real pages concatenated (in name order) and repeated to 64 MB; empty
// when there are none.
const std::string& RealPages() {
    static const std::string text = [] {
        std::vector<std::filesystem::path> files;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(SerpDir(), ec)) {
            if (entry.path().extension() == ".html") files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        std::string all;
        for (const auto& path : files) {
            std::ifstream in(path, std::ios::binary);
            all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return RepeatTo(all, kTextSize);
    }();
    return text;
}

// Scans `text` once per iteration, counting records (the records are not kept).
void RunScan(benchmark::State& state, const std::string& text, const ScanParams& params) {
    if (text.empty()) {
        state.SkipWithError(
            ("no result pages in " + SerpDir().string() + " (set QUILLMERE_SERP_DIR)").c_str());
        return;
    }
    std::int64_t records = 0;
    std::size_t record_bytes = 0;
    ScanCallbacks callbacks;
    callbacks.on_record = [&](std::string_view record) {
        ++records;
        record_bytes += record.size();
    };
    callbacks.on_progress = [](int percent) { benchmark::DoNotOptimize(percent); };
    for (auto _ : state) {
        records = 0;
        quillmere::ScanRecords(text, params, callbacks);
    }
    benchmark::DoNotOptimize(record_bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
    state.counters["records"] = static_cast<double>(records);
    state.counters["record_bytes"] = static_cast<double>(record_bytes) / state.iterations();
}

void BM_RealPagesUtf8(benchmark::State& state) {
    RunScan(state, RealPages(), ScanParams{"http://", "baidu.com", 50, Encoding::Utf8});
}

// A window far longer than any record: the cost stays that of window 50.
void BM_RealPagesHugeWindow(benchmark::State& state) {
    RunScan(state, RealPages(), ScanParams{"http://", "baidu.com", 2'000'000'000, Encoding::Utf8});
}

// The same bytes read as GBK: the boundary rules of the double-byte encoding
// apply to every window that begins with the prefix.
void BM_RealPagesGbk(benchmark::State& state) {
    RunScan(state, RealPages(), ScanParams{"http://", "baidu.com", 50, Encoding::Gbk});
}

// A marker that never occurs: only the prefix search and the per-window
// marker test, no record building.
void BM_RealPagesNoMarker(benchmark::State& state) {
    RunScan(state, RealPages(), ScanParams{"http://", "zzqqxxjj.example", 50, Encoding::Utf8});
}

// A prefix that never occurs: the cost of the prefix search alone.
void BM_RealPagesNoPrefix(benchmark::State& state) {
    RunScan(state, RealPages(), ScanParams{"qqzzjjxx://", "baidu.com", 50, Encoding::Utf8});
}

// Worst case for the window test: a prefix at every 7th byte, no marker.
void BM_WorstPrefixOnly(benchmark::State& state) {
    static const std::string text = RepeatTo("http://", kTextSize);
    RunScan(state, text, ScanParams{"http://", "baidu.com", 50, Encoding::Utf8});
}

// Worst case for record building: every window that begins with the prefix
// passes and yields a record.
void BM_WorstEveryWindowPasses(benchmark::State& state) {
    static const std::string text = RepeatTo("http://baidu.com", kTextSize);
    RunScan(state, text, ScanParams{"http://", "baidu.com", 50, Encoding::Utf8});
}

void BM_WorstPrefixOnlyGbk(benchmark::State& state) {
    static const std::string text = RepeatTo("http://", kTextSize);
    RunScan(state, text, ScanParams{"http://", "baidu.com", 50, Encoding::Gbk});
}

}  // namespace

BENCHMARK(BM_RealPagesUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealPagesHugeWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealPagesGbk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealPagesNoMarker)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealPagesNoPrefix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorstPrefixOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorstEveryWindowPasses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorstPrefixOnlyGbk)->Unit(benchmark::kMillisecond);

namespace {

double CpuSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Figures {
    double wall = 1e9;  // seconds, best of the runs
    double cpu = 1e9;   // processor seconds of the whole process, best of the runs
    std::int64_t records = 0;
    std::int64_t record_bytes = 0;
};

// The best of five runs of `scan`, which counts the records it finds into the
// Figures it is given; `clock` measures the processor time.
template <typename Scan>
Figures BestOfFive(clockid_t clock, const Scan& scan) {
    Figures best;
    for (int run = 0; run < 5; ++run) {
        Figures f;
        const double cpu0 = CpuSeconds(clock);
        const auto t0 = std::chrono::steady_clock::now();
        scan(f);
        f.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        f.cpu = CpuSeconds(clock) - cpu0;
        best.wall = std::min(best.wall, f.wall);
        best.cpu = std::min(best.cpu, f.cpu);
        best.records = f.records;
        best.record_bytes = f.record_bytes;
    }
    return best;
}

// The text fed in 128 KB pieces (as a file is read) into a chunked scan on
// `threads` threads; records are counted on the caller's thread.
Figures MeasureChunked(const std::string& text, std::int64_t window, int threads) {
    quillmere::ChunkedScanOptions options;
    options.threads = threads;
    options.total_size = static_cast<std::int64_t>(text.size());
    return BestOfFive(CLOCK_PROCESS_CPUTIME_ID, [&](Figures& f) {
        quillmere::ChunkedScan scan(ScanParams{"http://", "baidu.com", window, Encoding::Utf8},
                                    options, [&](std::int64_t, std::string_view record) {
                                        ++f.records;
                                        f.record_bytes += static_cast<std::int64_t>(record.size());
                                    });
        constexpr std::size_t kRead = 128 * 1024;
        for (std::size_t at = 0; at < text.size(); at += kRead) {
            scan.Feed(std::string_view(text).substr(at, kRead));
        }
        scan.Finish();
    });
}

// The whole text in one call of the record scan, on this thread.
Figures MeasureWhole(const std::string& text, std::int64_t window) {
    return BestOfFive(CLOCK_THREAD_CPUTIME_ID, [&](Figures& f) {
        ScanCallbacks callbacks;
        callbacks.on_record = [&](std::string_view record) {
            ++f.records;
            f.record_bytes += static_cast<std::int64_t>(record.size());
        };
        quillmere::ScanRecords(text, ScanParams{"http://", "baidu.com", window, Encoding::Utf8},
                               callbacks);
    });
}

void PrintSummary() {
    const std::string& text = RealPages();
    if (text.empty()) return;
    const double gb = static_cast<double>(text.size()) / 1e9;
    const int all = std::max(1u, std::thread::hardware_concurrency());
    std::printf(
        "\nScan summary: real result pages repeated to %.0f MB, prefix \"http://\", "
        "marker \"baidu.com\" (best of 5 runs)\n",
        static_cast<double>(text.size()) / 1e6);
    const auto line = [&](const char* what, const Figures& f) {
        std::printf(
            "  %-44s %7.1f ms  %6.2f GB/s  (processor time %6.1f ms: %6.2f GB/s a core)  "
            "%lld records, %.1f MB\n",
            what, f.wall * 1e3, gb / f.wall, f.cpu * 1e3, gb / f.cpu,
            static_cast<long long>(f.records), static_cast<double>(f.record_bytes) / 1e6);
    };
    const Figures w50 = MeasureWhole(text, 50);
    const Figures wbig = MeasureWhole(text, 2'000'000'000);
    line("one call, window 50", w50);
    line("one call, window 2,000,000,000", wbig);
    std::printf(
        "  window 2,000,000,000 / window 50: %.2f x the time (processor time %.2f x), "
        "%.1f x the record bytes\n",
        wbig.wall / w50.wall, wbig.cpu / w50.cpu,
        static_cast<double>(wbig.record_bytes) / static_cast<double>(w50.record_bytes));
    const Figures c1 = MeasureChunked(text, 50, 1);
    line("fed in 128 KB pieces, 1 thread, window 50", c1);
    char what[96];
    std::snprintf(what, sizeof what, "fed in 128 KB pieces, %d threads, window 50", all);
    const Figures cn = MeasureChunked(text, 50, all);
    line(what, cn);
    const Figures cnbig = MeasureChunked(text, 2'000'000'000, all);
    std::snprintf(what, sizeof what, "fed in 128 KB pieces, %d threads, window 2e9", all);
    line(what, cnbig);
    std::printf(
        "  %d threads against 1: %.2f x faster (wall clock; the machine's other load "
        "counts)\n",
        all, c1.wall / cn.wall);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintSummary();
    return 0;
}
