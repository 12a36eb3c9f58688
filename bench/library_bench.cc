// Figures of the record library (a plain program that prints them): distinct
// records of 40 bytes go in, pages of result-page size, several pages to a
// transaction as a writer that is behind records them (--coalesce), then
//   - the insert rate, overall and over the last tenth, counting only the
//     writer's calls (the pages are made between them), by the clock and by
//     the writer thread's processor time, and the slowest call; then the same with
//     one page a transaction, against the full library;
//   - the file's bytes per record beyond the text, and per table and index;
//   - the cost of recording a captured page of 1,000 records (all known, all
//     new, half and half) and of only looking them up;
//   - the time to count and fetch the first page of rows in each order, from
//     an object opened just before, and a page far down;
//   - the time until the first row of a few searches shows, and to count them;
//   - with --fts, what an FTS5 trigram index on the texts costs and gains.
//
//   library_bench [--records N] [--page N] [--coalesce N] [--folder DIR] [--fts] [--keep]
//                 [--reuse]
//   library_bench --postgresql [ADDRESS] [--records N] [--page N] [--coalesce N]
//
// --postgresql measures the library in a PostgreSQL database instead: the one
// ADDRESS names (it should be empty), else a private server started in a
// temporary folder as the tests start theirs (over its Unix socket). It
// prints the insert rate, the new-only check of a page of 1,000 records, the
// first page in a few orders and a few searches (default 1,000,000 records).
//
// Defaults: 10,000,000 records, pages of 100, 10 pages a call, a new folder under $TMPDIR or
// /tmp (removed at the end unless --keep). --reuse measures again a library
// an earlier run with the same --records kept in --folder (the lookups add a
// few thousand records to it). Commits are not synced (the library's own
// setting), so the disk counts only through the page cache.
#include <sqlite3.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "io/pg_record_library.h"
#include "io/sqlite_record_library.h"
#ifdef QUILLMERE_BENCH_PG_SERVER
#include "testing/pg_test_server.h"
#endif

namespace {

using quillmere::LibraryColumn;
using quillmere::LibraryQuery;
using quillmere::LibraryRow;
using quillmere::PageSightings;
using quillmere::PageStart;
using quillmere::SqliteRecordLibrary;
using Clock = std::chrono::steady_clock;

[[noreturn]] void Die(const std::string& what) {
    std::fprintf(stderr, "library_bench: %s\n", what.c_str());
    std::exit(1);
}

[[noreturn]] void Die(const quillmere::IoError& error) {
    Die(error.Describe());
}

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// The calling thread's processor time, in seconds.
double ThreadSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Time spent in the library's calls: by the clock and by this thread.
struct Spent {
    double wall = 0;
    double cpu = 0;
    std::int64_t records = 0;
    double slowest = 0;  // the slowest call by the clock

    // Times `call`, which handles `count` records, and adds it to `to`.
    template <typename Call>
    static void Time(std::int64_t count, const Call& call, std::initializer_list<Spent*> to) {
        const auto start = Clock::now();
        const double cpu_start = ThreadSeconds();
        call();
        const double cpu_spent = ThreadSeconds() - cpu_start;
        const double wall_spent = Seconds(start);
        for (Spent* spent : to) {
            spent->wall += wall_spent;
            spent->cpu += cpu_spent;
            spent->records += count;
            spent->slowest = std::max(spent->slowest, wall_spent);
        }
    }
    std::string Rates() const {
        char text[128];
        std::snprintf(text, sizeof text,
                      "%.0f records/s (%.0f by processor time), slowest call %.0f ms",
                      records / wall, records / cpu, slowest * 1e3);
        return text;
    }
};

// The page of result-page size number `p`: records p * size .. p * size +
// size - 1, no later than `records`.
PageSightings MakePage(std::int64_t p, std::int64_t size, std::int64_t records, bool planted);

// Record i: 40 bytes, as a shop's item link, distinct for every i below
// 10^12; the numbers are scattered (a multiplication modulo 10^12 by a number
// prime to it), so that records come in no order of their texts.
std::string Text(std::int64_t i) {
    constexpr unsigned __int128 kModulus = 1000000000000;
    const auto number =
        static_cast<std::int64_t>((static_cast<unsigned __int128>(i) * 982451653 + 13) % kModulus);
    char text[64];
    std::snprintf(text, sizeof text, "http://item.taobao.com/i%012" PRId64 ".htm", number);
    return text;
}

// Pages of the first and last hundred records carry a word no other record
// has, so that searches find their first row at either end.
std::string PlantedText(std::int64_t i, std::int64_t records) {
    std::string text = Text(i);
    if (i < 100) text.replace(23, 8, "OLDMARK_");
    if (i >= records - 100) text.replace(23, 8, "NEWMARK_");
    return text;
}

PageSightings MakePage(std::int64_t p, std::int64_t size, std::int64_t records, bool planted) {
    PageSightings page;
    page.keyword = "keyword " + std::to_string(p % 1000);
    page.address = "http://www.baidu.com/s?wd=keyword+" + std::to_string(p % 1000) +
                   "&pn=" + std::to_string(p);
    page.time = 1700000000 + p;
    for (std::int64_t i = p * size; i < (p + 1) * size && (!planted || i < records); ++i) {
        page.texts.push_back(planted ? PlantedText(i, records) : Text(i));
    }
    return page;
}

std::uintmax_t FileSize(const std::string& path) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}

// Runs `sql` on its own connection and prints each row's columns.
void PrintSql(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        Die("cannot open " + path);
    }
    sqlite3_exec(
        db, sql,
        [](void*, int n, char** values, char**) {
            std::printf("   ");
            for (int i = 0; i < n; ++i) std::printf(" %s", values[i] ? values[i] : "NULL");
            std::printf("\n");
            return 0;
        },
        nullptr, nullptr);
    sqlite3_close(db);
}

// Median of `runs` timings of `run`, in milliseconds.
double MedianMs(int runs, const std::function<void()>& run) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        run();
        times.push_back(Seconds(start) * 1e3);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The time until `query`'s first row arrives, and then until all its rows
// (at most `limit`) are there.
void TimeFirstRow(quillmere::RecordLibrary& library, const char* what, const LibraryQuery& query,
                  const PageStart& start = {}, std::int64_t limit = 100) {
    const auto begin = Clock::now();
    double first = -1;
    std::int64_t rows = 0;
    quillmere::IoError err;
    const bool ok = library.Rows(
        query, start, limit,
        [&](LibraryRow&&) {
            if (rows++ == 0) first = Seconds(begin) * 1e3;
            return true;
        },
        &err);
    if (!ok) Die(err);
    std::printf("  %-58s first row %8.1f ms, %4" PRId64 " rows %8.1f ms\n", what, first, rows,
                Seconds(begin) * 1e3);
}

// Inserts `records` records into `library` in pages of `page_size`,
// `coalesce` pages a call, and prints the rate.
void TimeInserts(quillmere::RecordLibrary& library, std::int64_t records, std::int64_t page_size,
                 std::int64_t coalesce) {
    quillmere::IoError err;
    const std::int64_t pages = (records + page_size - 1) / page_size;
    const std::int64_t tenth = pages - pages / 10;
    Spent all;
    Spent last;
    std::vector<std::vector<bool>> known;
    std::vector<PageSightings> waiting;
    for (std::int64_t p = 0; p < pages;) {
        waiting.clear();
        std::int64_t count = 0;
        for (; p < pages && static_cast<std::int64_t>(waiting.size()) < coalesce; ++p) {
            waiting.push_back(MakePage(p, page_size, records, true));
            count += static_cast<std::int64_t>(waiting.back().texts.size());
        }
        const auto call = [&] {
            if (!library.RecordPages(waiting, &known, &err)) Die(err);
        };
        if (p > tenth) {
            Spent::Time(count, call, {&all, &last});
        } else {
            Spent::Time(count, call, {&all});
        }
        for (const std::vector<bool>& page : known) {
            if (std::find(page.begin(), page.end(), true) != page.end()) {
                Die("a distinct record was taken as known");
            }
        }
    }
    std::printf("  insert, %" PRId64 " pages a call: %s overall (%.1f s), %s over the last tenth\n",
                coalesce, all.Rates().c_str(), all.wall, last.Rates().c_str());
}

// The cost of the new-only check of a captured page of 1,000 records (all
// known, all new, half and half), and of only looking them up.
void TimeNewOnlyCheck(quillmere::RecordLibrary& library, std::int64_t records) {
    quillmere::IoError err;
    std::int64_t fresh = records + 1000000;
    const auto page_of = [&](int known_count) {
        PageSightings page;
        page.keyword = "check";
        page.address = "http://www.baidu.com/s?wd=check";
        page.time = 1800000000;
        std::mt19937_64 random(static_cast<std::uint64_t>(fresh));
        for (int i = 0; i < 1000; ++i) {
            page.texts.push_back(
                i < known_count ? Text(static_cast<std::int64_t>(
                                           random() % static_cast<std::uint64_t>(records - 200)) +
                                       100)
                                : Text(fresh++));
        }
        return page;
    };
    for (const int known_count : {1000, 0, 500}) {
        std::vector<bool> known;
        const double ms = MedianMs(9, [&] {
            const PageSightings page = page_of(known_count);
            if (!library.Record(page, &known, &err)) Die(err);
        });
        std::printf("  record a page of 1,000 records, %4d known: %7.2f ms\n", known_count, ms);
    }
    const PageSightings page = page_of(500);
    std::vector<bool> known;
    const double ms = MedianMs(9, [&] {
        if (!library.Lookup(page.texts, &known, &err)) Die(err);
    });
    std::printf("  look up a page of 1,000 records (half known): %7.2f ms\n", ms);
}

// The whole measurement on PostgreSQL.
int RunPostgres(std::string address, std::int64_t records, std::int64_t page_size,
                std::int64_t coalesce) {
#ifdef QUILLMERE_BENCH_PG_SERVER
    std::unique_ptr<PgTestServer> server;
    if (address.empty()) {
        // Synced commits, as a user's server has them.
        PgTestServer::Options options;
        options.fsync = true;
        server = std::make_unique<PgTestServer>(options);
        if (!server->available()) {
            Die(server->skipReason().empty() ? server->error() : server->skipReason());
        }
        if (!server->CreateDatabase("bench")) Die("cannot make the database: " + server->error());
        address = server->socketAddress("bench");
    }
#else
    if (address.empty()) Die("--postgresql: give an address (this build has no test server)");
#endif
    std::printf("record library on PostgreSQL, %" PRId64 " records of 40 bytes in pages of %" PRId64
                ", %" PRId64 " pages a call, %s\n",
                records, page_size, coalesce, address.c_str());
    quillmere::PgRecordLibrary library(address);
    quillmere::IoError err;
    if (!library.Open(nullptr, &err)) Die(err);
    std::printf("  search by trigram index: %s\n",
                library.searchIndexed() ? "yes" : "no (plain scan)");
    TimeInserts(library, records, page_size, 1);
    // Again with several pages a call, on rows of their own.
    {
        const auto start = Clock::now();
        std::int64_t count = 0;
        std::vector<PageSightings> waiting;
        std::int64_t base = records + 100000000;
        for (std::int64_t call = 0; call < 20; ++call) {
            waiting.clear();
            for (std::int64_t p = 0; p < coalesce; ++p) {
                PageSightings page = MakePage(p, page_size, records, false);
                for (std::string& text : page.texts) text = Text(base++);
                count += static_cast<std::int64_t>(page.texts.size());
                waiting.push_back(std::move(page));
            }
            if (!library.RecordPages(waiting, nullptr, &err)) Die(err);
        }
        std::printf("  insert, %" PRId64 " pages a call: %.0f records/s\n", coalesce,
                    static_cast<double>(count) / Seconds(start));
    }
    TimeNewOnlyCheck(library, records);
    std::int64_t count = 0;
    const auto count_start = Clock::now();
    if (!library.Count({}, &count, &err)) Die(err);
    std::printf("  count %" PRId64 " rows: %.1f ms\n", count, Seconds(count_start) * 1e3);
    TimeFirstRow(library, "first 100 rows by first time (newest first)",
                 {"", LibraryColumn::kFirstSeen, true});
    TimeFirstRow(library, "first 100 rows by text", {"", LibraryColumn::kText, false});
    TimeFirstRow(library, "first 100 rows by keyword", {"", LibraryColumn::kKeyword, false});
    TimeFirstRow(library, "100 rows 500,000 rows down by first time",
                 {"", LibraryColumn::kFirstSeen, true},
                 {nullptr, std::min<std::int64_t>(500000, count / 2)});
    TimeFirstRow(library, "search \"NEWMARK\" (the newest 100 rows)",
                 {"NEWMARK", LibraryColumn::kFirstSeen, true});
    TimeFirstRow(library, "search \"OLDMARK\" (the oldest 100 rows), newest first",
                 {"OLDMARK", LibraryColumn::kFirstSeen, true});
    TimeFirstRow(library, "search \"nowhere\" (no row)",
                 {"nowhere", LibraryColumn::kFirstSeen, true});
    for (const char* needle : {"OLDMARK", "i0000"}) {
        LibraryQuery query;
        query.contains = needle;
        std::int64_t found = 0;
        const auto start = Clock::now();
        if (!library.Count(query, &found, &err)) Die(err);
        std::printf("  count search \"%s\": %" PRId64 " rows, %.1f ms\n", needle, found,
                    Seconds(start) * 1e3);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::int64_t records = 10000000;
    std::int64_t page_size = 100;
    std::int64_t coalesce = 10;
    std::string folder;
    bool fts = false;
    bool keep = false;
    bool reuse = false;
    bool postgres = false;
    bool records_given = false;
    std::string address;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--records" && i + 1 < argc) {
            records = std::atoll(argv[++i]);
            records_given = true;
        } else if (arg == "--postgresql") {
            postgres = true;
            if (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) address = argv[++i];
        } else if (arg == "--page" && i + 1 < argc) {
            page_size = std::atoll(argv[++i]);
        } else if (arg == "--coalesce" && i + 1 < argc) {
            coalesce = std::atoll(argv[++i]);
        } else if (arg == "--folder" && i + 1 < argc) {
            folder = argv[++i];
        } else if (arg == "--fts") {
            fts = true;
        } else if (arg == "--keep") {
            keep = true;
        } else if (arg == "--reuse") {
            reuse = true;
            keep = true;
        } else {
            Die("usage: library_bench [--records N] [--page N] [--coalesce N] [--folder DIR] "
                "[--fts]"
                " [--keep] [--reuse]\n       library_bench --postgresql [ADDRESS] [--records N]"
                " [--page N] [--coalesce N]");
        }
    }
    if (postgres) {
        if (!records_given) records = 1000000;
        if (records < 1000 || page_size < 1 || coalesce < 1) {
            Die("at least 1,000 records, pages of 1 and 1 page a call");
        }
        return RunPostgres(address, records, page_size, coalesce);
    }
    if (records < 1000 || page_size < 1 || coalesce < 1) {
        Die("at least 1,000 records, pages of 1 and 1 page a call");
    }
    if (folder.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                           "/quillmere-library-bench-XXXXXX";
        if (::mkdtemp(tmpl.data()) == nullptr) Die("cannot make a folder in " + tmpl);
        folder = tmpl;
    } else {
        std::filesystem::create_directories(folder);
    }
    const std::string path = folder + "/library.sqlite";
    if (reuse && FileSize(path) == 0) Die("--reuse: no library in " + folder);
    if (!reuse) std::filesystem::remove(path);
    struct statvfs disk {};
    ::statvfs(folder.c_str(), &disk);
    const double free_gb = static_cast<double>(disk.f_bavail) * disk.f_frsize / 1e9;
    // Bytes a record may take with an FTS index, generously.
    if (free_gb * 1e9 < static_cast<double>(records) * (fts ? 500 : 250)) {
        Die("not enough free space in " + folder);
    }
    std::printf("record library, %" PRId64 " records of 40 bytes in pages of %" PRId64 ", %" PRId64
                " pages a call, folder %s (%.0f GB free)\n",
                records, page_size, coalesce, folder.c_str(), free_gb);

    // Inserting.
    if (!reuse) {
        SqliteRecordLibrary library(path);
        quillmere::IoError err;
        if (!library.Open(nullptr, &err)) Die(err);
        TimeInserts(library, records, page_size, coalesce);
    }
    const std::uintmax_t size = FileSize(path);
    std::printf("  file: %.2f GB, %.1f bytes a record, %.1f beyond its 40 bytes of text\n",
                size / 1e9, static_cast<double>(size) / records,
                static_cast<double>(size) / records - 40);
    std::printf("  bytes a record by table and index:\n");
    const std::string per_record = "SELECT name, printf('%.1f', sum(pgsize) * 1.0 / " +
                                   std::to_string(records) +
                                   ") FROM dbstat GROUP BY name ORDER BY sum(pgsize) DESC";
    PrintSql(path, per_record.c_str());

    // Opening, counting and the first page in each order.
    {
        const auto start = Clock::now();
        SqliteRecordLibrary library(path);
        quillmere::IoError err;
        if (!library.Open(nullptr, &err)) Die(err);
        const double open_ms = Seconds(start) * 1e3;
        std::int64_t count = 0;
        const auto count_start = Clock::now();
        if (!library.Count({}, &count, &err)) Die(err);
        const double count_ms = Seconds(count_start) * 1e3;
        std::vector<LibraryRow> rows;
        const auto page_start = Clock::now();
        if (!library.Page({"", LibraryColumn::kFirstSeen, true}, {}, 100, &rows, &err)) Die(err);
        const double page_ms = Seconds(page_start) * 1e3;
        std::printf("  open %.1f ms, count %" PRId64
                    " rows %.1f ms, first 100 rows by first"
                    " time (newest first) %.1f ms: %.1f ms in all\n",
                    open_ms, count, count_ms, page_ms, Seconds(start) * 1e3);
        const struct {
            const char* name;
            LibraryColumn column;
        } columns[] = {{"记录 (text)", LibraryColumn::kText},
                       {"关键字 (keyword)", LibraryColumn::kKeyword},
                       {"网址 (address)", LibraryColumn::kAddress},
                       {"首次时间 (first seen)", LibraryColumn::kFirstSeen},
                       {"最近时间 (last seen)", LibraryColumn::kLastSeen},
                       {"次数 (count)", LibraryColumn::kSeen}};
        for (const auto& c : columns) {
            for (const bool descending : {false, true}) {
                const std::string what =
                    std::string("first 100 rows by ") + c.name + (descending ? ", descending" : "");
                TimeFirstRow(library, what.c_str(), {"", c.column, descending});
            }
        }
        // Scrolling on from the last row held, far down, and a jump there.
        if (!library.Page({"", LibraryColumn::kFirstSeen, false}, {nullptr, records / 2}, 1, &rows,
                          &err) ||
            rows.empty()) {
            Die("no row half way: " + err.Describe());
        }
        const LibraryRow middle = rows[0];
        TimeFirstRow(library, "100 rows after a row half way down (by first time)",
                     {"", LibraryColumn::kFirstSeen, false}, {&middle, 0});
        TimeFirstRow(library, "100 rows skipping to half way (by first time)",
                     {"", LibraryColumn::kFirstSeen, false}, {nullptr, records / 2});
        TimeFirstRow(library, "100 rows after a row half way down (by keyword)",
                     {"", LibraryColumn::kKeyword, false}, {&middle, 0});

        // Searches, newest first as the window opens.
        // Ten digits of record 150, whose trigrams are in most blocks.
        const std::string digits = Text(150).substr(26, 10);
        const struct {
            std::string name;
            std::string text;
        } searches[] = {{"in every record (\"taobao\")", "taobao"},
                        {"in the newest 100 (\"newmark\")", "newmark"},
                        {"in the oldest 100 (\"OLDMARK\")", "OLDMARK"},
                        {"in none (\"tmall\")", "tmall"},
                        {"of ten digits in one old record", digits}};
        for (const auto& s : searches) {
            const std::string what = "search " + s.name;
            TimeFirstRow(library, what.c_str(), {s.text, LibraryColumn::kFirstSeen, true});
            const auto count_begin = Clock::now();
            if (!library.Count({s.text, LibraryColumn::kFirstSeen, true}, &count, &err)) Die(err);
            std::printf("  %-58s count %" PRId64 " in %.1f ms\n", "", count,
                        Seconds(count_begin) * 1e3);
        }
    }

    // A captured page of 1,000 records against the full library.
    {
        SqliteRecordLibrary library(path);
        quillmere::IoError err;
        if (!library.Open(nullptr, &err)) Die(err);
        std::mt19937_64 random(42);
        std::int64_t fresh = records;
        const auto make_page = [&](int known_count, int size) {
            PageSightings page{"keyword 1", "http://www.baidu.com/s?wd=x", 1800000000, {}};
            for (int i = 0; i < size; ++i) {
                page.texts.push_back(
                    i < known_count
                        ? PlantedText(static_cast<std::int64_t>(
                                          random() % static_cast<std::uint64_t>(records)),
                                      records)
                        : Text(fresh++));
            }
            return page;
        };
        // The first calls of an object read what it keeps between calls: the
        // keys of the rows added since the last merge, then for a write the
        // filter of every key.
        {
            const PageSightings page = make_page(0, 100);
            std::vector<bool> known;
            const auto start = Clock::now();
            if (!library.Lookup({PlantedText(records / 2, records)}, &known, &err)) Die(err);
            const double lookup_ms = Seconds(start) * 1e3;
            const auto record_start = Clock::now();
            if (!library.Record(page, &known, &err)) Die(err);
            std::printf("  first lookup after opening %.1f ms, first record %.1f ms\n", lookup_ms,
                        Seconds(record_start) * 1e3);
        }
        // Each timed call gets a page of its own, made beforehand.
        const auto median_ms = [&](int known_count, int size, bool record) {
            std::vector<PageSightings> pages;
            for (int i = 0; i < 21; ++i) pages.push_back(make_page(known_count, size));
            std::size_t next = 0;
            std::vector<bool> known;
            return MedianMs(21, [&] {
                const PageSightings& page = pages[next++];
                if (!(record ? library.Record(page, &known, &err)
                             : library.Lookup(page.texts, &known, &err))) {
                    Die(err);
                }
            });
        };
        for (const int size : {1000, 100}) {
            for (const int known_count : {size, size / 2, 0}) {
                const double lookup_ms = median_ms(known_count, size, false);
                const double record_ms = median_ms(known_count, size, true);
                std::printf(
                    "  a page of %5d records, %4d known: lookup %7.2f ms, record %7.2f ms"
                    " (median of 21)\n",
                    size, known_count, lookup_ms, record_ms);
            }
        }
        // New records one page a transaction, as a writer that keeps up.
        Spent single;
        for (int p = 0; p < 2000; ++p) {
            const PageSightings page = make_page(0, static_cast<int>(page_size));
            std::vector<bool> known;
            Spent::Time(page_size,
                        [&] {
                            if (!library.Record(page, &known, &err)) Die(err);
                        },
                        {&single});
        }
        std::printf("  insert, one page a call, 2,000 pages: %s\n", single.Rates().c_str());
    }

    // The searches again through SQLite directly: a plain scan with instr
    // (bytes as they are, letter case counts) against the library's LIKE
    // (ASCII letters in either case), counting every match.
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) Die("cannot open " + path);
    sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;", nullptr, nullptr,
                 nullptr);
    // Runs `sql` with `text` bound as ?1; prints the time of its first row
    // and of all of them.
    const auto timed = [&](const char* what, const std::string& sql, const std::string& text) {
        sqlite3_stmt* s = nullptr;
        const auto start = Clock::now();
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
            Die(std::string(what) + ": " + sqlite3_errmsg(db));
        }
        sqlite3_bind_text(s, 1, text.c_str(), -1, SQLITE_TRANSIENT);
        std::int64_t rows = 0;
        double first = -1;
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            if (rows++ == 0) first = Seconds(start) * 1e3;
        }
        if (rc != SQLITE_DONE) Die(std::string(what) + ": " + sqlite3_errmsg(db));
        sqlite3_finalize(s);
        std::printf("  %-58s first row %8.1f ms, %8" PRId64 " rows %8.1f ms\n", what, first, rows,
                    Seconds(start) * 1e3);
    };
    for (const char* text : {"NEWMARK", "tmall"}) {
        timed(("scan with instr for \"" + std::string(text) + "\"").c_str(),
              "SELECT id FROM records WHERE instr(text, ?1) > 0", text);
        timed(("scan with LIKE for \"" + std::string(text) + "\"").c_str(),
              "SELECT id FROM records WHERE text LIKE '%' || ?1 || '%'", text);
    }
    if (fts) {
        // An FTS5 trigram index over the texts, outside the library's own
        // tables (content='records'): its size and its searches, which it
        // answers with candidates that LIKE then checks.
        for (const char* detail : {"none", "full"}) {
            auto start = Clock::now();
            char* message = nullptr;
            const std::string make =
                std::string(
                    "CREATE VIRTUAL TABLE records_fts USING fts5(text, content='records',"
                    " content_rowid='id', tokenize='trigram', detail='") +
                detail +
                "');"
                "INSERT INTO records_fts(records_fts) VALUES('rebuild');"
                "PRAGMA wal_checkpoint(TRUNCATE);";
            if (sqlite3_exec(db, make.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
                Die(std::string("FTS: ") + (message ? message : ""));
            }
            const double built = Seconds(start);
            std::printf("  FTS5 trigram, detail=%s: built in %.1f s\n", detail, built);
            PrintSql(path, ("SELECT '    ' || printf('%.1f', sum(pgsize) * 1.0 / " +
                            std::to_string(records) +
                            ") || ' bytes a record in its tables' FROM dbstat WHERE name LIKE "
                            "'records_fts%'")
                               .c_str());
            for (const char* text : {"taobao", "NEWMARK", "OLDMARK", "tmall"}) {
                timed(("FTS search \"" + std::string(text) + "\", newest first").c_str(),
                      "SELECT r.id FROM records r WHERE r.id IN (SELECT rowid FROM records_fts"
                      " WHERE text LIKE '%' || ?1 || '%') ORDER BY r.first_seen DESC LIMIT 100",
                      text);
                timed(("FTS count \"" + std::string(text) + "\"").c_str(),
                      "SELECT rowid FROM records_fts WHERE text LIKE '%' || ?1 || '%'", text);
            }
            if (sqlite3_exec(db, "DROP TABLE records_fts;", nullptr, nullptr, &message) !=
                SQLITE_OK) {
                Die(std::string("FTS: ") + (message ? message : ""));
            }
        }
    }
    sqlite3_close(db);
    if (!keep) std::filesystem::remove_all(folder);
    return 0;
}
