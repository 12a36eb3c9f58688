// Figures of the session store on a disk folder: rows per second for one
// change that appends 400,000 rows, for one that removes every other row of
// them, for reading them back from an earlier session, the time of a small change in
// the middle, and the bytes the database takes per row. Each figure is the
// best of three runs; commits are synced, so the folder's disk counts.
//
//   store_bench [FOLDER]   (default: a new folder under $TMPDIR or /tmp)
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "io/session/earlier_sessions.h"
#include "io/session/session_store.h"

namespace {

using quillmere::RowChange;
using quillmere::SessionStore;
using quillmere::StoredRow;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 400000;
constexpr int kRuns = 3;

// A row as a result page gives it: a link, its keyword, the page's address.
StoredRow MakeRow(int i) {
    const std::string n = std::to_string(i);
    const std::string keyword = "keyword " + std::to_string(i % 100);
    return StoredRow{i, "http://shop" + std::to_string(i % 977) + ".example.com/item/" + n, keyword,
                     "http://www.example.com/s?wd=" + keyword + "&pn=" + std::to_string(i % 50),
                     "2024-05-01T10:00:00+08:00"};
}

double CpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The best of the runs of one measure: the time it took, and the processor
// time this process spent (on a busy machine the first can be far larger).
struct Figure {
    double wall = 1e9;
    double cpu = 1e9;

    template <typename Run>
    void Time(const Run& run) {
        const auto start = Clock::now();
        const double cpu_start = CpuSeconds();
        run();
        wall = std::min(wall, std::chrono::duration<double>(Clock::now() - start).count());
        cpu = std::min(cpu, CpuSeconds() - cpu_start);
    }
    void Print(const char* what, int rows) const {
        std::printf("  %-34s %7.0f ms (processor %5.0f ms) %10.0f rows/s\n", what, wall * 1e3,
                    cpu * 1e3, rows / wall);
    }
};

std::uintmax_t SizeWithLog(const std::string& path) {
    std::error_code ec;
    std::uintmax_t size = std::filesystem::file_size(path, ec);
    const std::uintmax_t log = std::filesystem::file_size(path + "-wal", ec);
    if (!ec) size += log;
    return size;
}

[[noreturn]] void Die(const std::string& what) {
    std::fprintf(stderr, "store_bench: %s\n", what.c_str());
    std::exit(1);
}

[[noreturn]] void Die(const quillmere::IoError& error) {
    Die(error.Describe());
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder;
    if (argc > 1) {
        folder = argv[1];
    } else {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                           "/quillmere-store-bench-XXXXXX";
        if (::mkdtemp(tmpl.data()) == nullptr) Die("cannot make a folder in " + tmpl);
        folder = tmpl;
    }
    struct statfs fs {};
    ::statfs(folder.c_str(), &fs);
    std::printf("session store, %d rows, best of %d, folder %s (file system type 0x%lx)\n", kRows,
                kRuns, folder.c_str(), static_cast<unsigned long>(fs.f_type));

    RowChange append;
    for (int i = 0; i < kRows; ++i) append.upserted.push_back(MakeRow(i));
    RowChange remove_half;
    for (int i = 0; i < kRows; i += 2) remove_half.removed.push_back(i);
    RowChange middle;
    for (int i = 0; i < 1000; ++i) middle.upserted.push_back(MakeRow(kRows / 2 + 2 * i + 1));

    Figure append_time, remove_time, middle_time, claim_time;
    std::uintmax_t appended_size = 0, halved_size = 0, read_size = 0;
    for (int run = 0; run < kRuns; ++run) {
        {
            SessionStore store(folder);
            quillmere::IoError err;
            // The file is made by the first change; the append is timed alone.
            if (!store.SetValue("place", "0", &err)) Die(err);
            append_time.Time([&] {
                if (!store.Apply(append, &err)) Die(err);
            });
            appended_size = SizeWithLog(store.path());
            remove_time.Time([&] {
                if (!store.Apply(remove_half, &err)) Die(err);
            });
            halved_size = SizeWithLog(store.path());
            middle_time.Time([&] {
                if (!store.Apply(middle, &err)) Die(err);
            });
        }

        // Reading back: a child leaves the 400,000 rows behind as an earlier session.
        const pid_t child = ::fork();
        if (child == 0) {
            SessionStore store(folder);
            quillmere::IoError err;
            if (!store.Apply(append, &err)) {
                std::fprintf(stderr, "store_bench: %s\n", err.Describe().c_str());
                ::_exit(1);
            }
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Die("the child failed");
        quillmere::IoError err;
        std::vector<std::unique_ptr<quillmere::EarlierSession>> sessions;
        std::vector<quillmere::IoError> problems;
        claim_time.Time([&] { sessions = quillmere::ClaimEarlierSessions(folder, &problems); });
        if (sessions.size() != 1 || sessions[0]->rows().size() != kRows) {
            std::string why;
            for (const quillmere::IoError& problem : problems) why += problem.Describe();
            Die("the earlier session did not read back: " + why);
        }
        read_size = SizeWithLog(sessions[0]->path());
        if (!sessions[0]->Remove(&err)) Die(err);
    }
    append_time.Print("append 400,000 rows in one change", kRows);
    remove_time.Print("remove every other row", kRows / 2);
    claim_time.Print("read back from an earlier session", kRows);
    middle_time.Print("upsert 1,000 rows in the middle", 1000);
    std::printf(
        "  bytes per row (database and log): %.1f after the append, %.1f after removing"
        " half; %.1f once checkpointed (fields: %zu bytes a row)\n",
        static_cast<double>(appended_size) / kRows, static_cast<double>(halved_size) / (kRows / 2),
        static_cast<double>(read_size) / kRows,
        append.upserted[kRows / 2].text.size() + append.upserted[kRows / 2].keyword.size() +
            append.upserted[kRows / 2].address.size() + append.upserted[kRows / 2].time.size());
    if (argc <= 1) std::filesystem::remove_all(folder);
    return 0;
}
