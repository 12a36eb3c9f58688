// Throughput of the record scan in MB/s on real result pages and on worst cases.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/byte_text.h"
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
