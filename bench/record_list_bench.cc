// The result list's rows (Google Benchmark): appending 500,000 records,
// RemoveRepeats over 400,000, one edit in the middle of 400,000, then a summary
// of the heap bytes a row costs beyond its text, counted by this program's
// own operator new (the resident size of the process says little here, as the
// heap reuses what the benchmarks freed).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/record_list.h"

namespace {

// Heap bytes in use, as malloc hands them out (its rounding included).
std::atomic<std::int64_t> g_heap_bytes{0};

}  // namespace

void* operator new(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    g_heap_bytes.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p)),
                           std::memory_order_relaxed);
    return p;
}

// This operator new takes its memory from malloc, so free is the match that
// GCC cannot see here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    g_heap_bytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)),
                           std::memory_order_relaxed);
    std::free(p);
}
#pragma GCC diagnostic pop

void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace {

using quillmere::Provenance;
using quillmere::RecordList;
using quillmere::RecordRow;

const std::shared_ptr<const Provenance>& Capture() {
    static const std::shared_ptr<const Provenance> capture = std::make_shared<Provenance>(
        Provenance{"手机+壳", "http://www.baidu.com/s?wd=%E6%89%8B%E6%9C%BA&pn=10",
                   "2026-12-13T16:40:05+08:00"});
    return capture;
}

// `count` record texts like the captured addresses (about 45 bytes); every
// `repeat_every`th repeats an earlier one (0: none repeat).
std::vector<std::string> Records(std::size_t count, std::size_t repeat_every = 0) {
    std::vector<std::string> texts;
    texts.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t id =
            repeat_every != 0 && i % repeat_every == repeat_every - 1 ? i / 2 : i;
        texts.push_back("http://shop" + std::to_string(id) +
                        ".taobao.com/item.htm?id=" + std::to_string(id * 7919));
    }
    return texts;
}

RecordList ListOf(const std::vector<std::string>& texts) {
    RecordList list;
    list.Append(texts, Capture());
    return list;
}

void BM_Append500k(benchmark::State& state) {
    const std::vector<std::string> texts = Records(500'000);
    for (auto _ : state) {
        RecordList list;
        list.Append(texts, Capture());
        benchmark::DoNotOptimize(list.size());
        state.PauseTiming();
        list = RecordList();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 500'000);
}
BENCHMARK(BM_Append500k)->Unit(benchmark::kMillisecond);

// The same rows arriving as a capture brings them: 100 a page.
void BM_Append500kByPages(benchmark::State& state) {
    const std::vector<std::string> all = Records(500'000);
    std::vector<std::vector<std::string>> pages;
    for (std::size_t i = 0; i < all.size(); i += 100) {
        pages.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(i),
                           all.begin() + static_cast<std::ptrdiff_t>(i + 100));
    }
    for (auto _ : state) {
        RecordList list;
        for (const auto& page : pages) list.Append(page, Capture());
        benchmark::DoNotOptimize(list.size());
        state.PauseTiming();
        list = RecordList();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 500'000);
}
BENCHMARK(BM_Append500kByPages)->Unit(benchmark::kMillisecond);

// A quarter of the rows repeat an earlier one.
void BM_RemoveRepeats400k(benchmark::State& state) {
    const RecordList full = ListOf(Records(400'000, 4));
    std::vector<RecordRow> rows;
    for (std::size_t i = 0; i < full.size(); ++i) rows.push_back(full.row(i));
    std::size_t removed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RecordList list;
        list.Restore(rows);
        state.ResumeTiming();
        removed = list.RemoveRepeats().removed_positions.size();
        state.PauseTiming();
        list = RecordList();
        state.ResumeTiming();
    }
    state.counters["removed"] = static_cast<double>(removed);
    state.SetItemsProcessed(state.iterations() * 400'000);
}
BENCHMARK(BM_RemoveRepeats400k)->Unit(benchmark::kMillisecond);

// One edit of a line near the middle of 400,000 rows; single_lines:0 has one
// row in every 100 over two lines, so that rows are found through the line
// index and it is patched after the edit. The edits: typing in a line (as many
// rows after), Enter at its end (one row more, the rows after it move), and a
// line deleted (one row fewer). Each iteration edits a line 3 further on, so
// that no gap between positions runs out.
bool HoldsBreak(const RecordList& list, std::int64_t line) {
    return list.row(list.RowOfRawLine(line)).text.find("\r\n") != std::string::npos;
}

void RunEdit(benchmark::State& state, int kind) {
    std::vector<std::string> texts = Records(400'000);
    if (state.range(0) == 0) {
        for (std::size_t i = 0; i < texts.size(); i += 100) texts[i] += "\r\nsecond line";
    }
    RecordList list = ListOf(texts);
    std::int64_t line = list.RawLineCount() / 2;
    for (auto _ : state) {
        state.PauseTiming();
        line += 3;
        while (HoldsBreak(list, line) || HoldsBreak(list, line + 1)) ++line;
        std::vector<std::string> lines;
        switch (kind) {
            case 0:
                lines = {"typed by hand"};
                break;
            case 1:
                lines = {list.row(list.RowOfRawLine(line)).text, ""};
                break;
            default:
                lines = {list.row(list.RowOfRawLine(line + 1)).text};
                break;
        }
        state.ResumeTiming();
        list.ReplaceLines(line, kind == 2 ? 2 : 1, lines);
    }
    state.counters["rows"] = static_cast<double>(list.size());
}
void BM_TypeInTheMiddle400k(benchmark::State& state) {
    RunEdit(state, 0);
}
void BM_EnterInTheMiddle400k(benchmark::State& state) {
    RunEdit(state, 1);
}
void BM_DeleteALineInTheMiddle400k(benchmark::State& state) {
    RunEdit(state, 2);
}
BENCHMARK(BM_TypeInTheMiddle400k)
    ->ArgName("single_lines")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(20000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EnterInTheMiddle400k)
    ->ArgName("single_lines")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(20000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeleteALineInTheMiddle400k)
    ->ArgName("single_lines")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(20000)
    ->Unit(benchmark::kMicrosecond);

// Heap bytes of the text strings' own buffers (none for short texts).
std::int64_t TextHeapBytes(const RecordList& list) {
    std::int64_t bytes = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string& text = list.row(i).text;
        const char* inside = reinterpret_cast<const char*>(&text);
        if (text.data() < inside || text.data() >= inside + sizeof text) {
            bytes += static_cast<std::int64_t>(malloc_usable_size(const_cast<char*>(text.data())));
        }
    }
    return bytes;
}

// Heap bytes of a list of `texts` appended `page` at a time, counted when
// nothing but the list is left.
void PrintMemory(const char* how, const std::vector<std::string>& texts, std::size_t page) {
    const std::int64_t heap_before = g_heap_bytes.load();
    RecordList list;
    {
        std::vector<std::string> part;
        for (std::size_t i = 0; i < texts.size(); i += page) {
            const std::size_t end = std::min(i + page, texts.size());
            part.assign(texts.begin() + static_cast<std::ptrdiff_t>(i),
                        texts.begin() + static_cast<std::ptrdiff_t>(end));
            list.Append(std::move(part), Capture());
            part.clear();
        }
    }
    const double rows = static_cast<double>(list.size());
    const std::int64_t heap = g_heap_bytes.load() - heap_before;
    const std::int64_t text_heap = TextHeapBytes(list);
    std::printf("  %-44s %6.1f bytes a row beyond its text (%6.1f with it)\n", how,
                static_cast<double>(heap - text_heap) / rows, static_cast<double>(heap) / rows);
}

void PrintSummary() {
    std::printf(
        "\nHeap bytes of 400,000 rows, counted by operator new (sizeof(RecordRow) = %zu):\n",
        sizeof(RecordRow));
    const std::vector<std::string> addresses = Records(400'000);
    PrintMemory("addresses, one Append", addresses, addresses.size());
    PrintMemory("addresses, appended 100 at a time", addresses, 100);
    std::vector<std::string> records = addresses;
    for (std::size_t i = 0; i < records.size(); i += 100) records[i] += "\r\nsecond line";
    PrintMemory("1 in 100 over two lines, 100 at a time", records, 100);
    const std::vector<std::string> short_texts(400'000, "short text");
    PrintMemory("short texts kept inside the row", short_texts, 100);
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
