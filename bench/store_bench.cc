// Figures of the session store on a disk folder: rows per second for one
// change that appends 400,000 rows, for one that removes every other row of
// them, for reading them back from an orphan, the time of a small change in
// the middle, and the bytes the database takes per row. Each figure is the
// best of three runs; commits are synced, so the folder's disk counts.
//
//   store_bench [FOLDER]   (default: a new folder under $TMPDIR or /tmp)
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "io/session_store.h"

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

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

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

    double append_s = 1e9, remove_s = 1e9, middle_s = 1e9, claim_s = 1e9;
    std::uintmax_t appended_size = 0, halved_size = 0, read_size = 0;
    for (int run = 0; run < kRuns; ++run) {
        {
            SessionStore store(folder);
            std::string err;
            // The file is made by the first change; the append is timed alone.
            if (!store.SetValue("place", "0", &err)) Die(err);
            auto start = Clock::now();
            if (!store.Apply(append, &err)) Die(err);
            append_s = std::min(append_s, Seconds(start));
            appended_size = SizeWithLog(store.path());

            start = Clock::now();
            if (!store.Apply(remove_half, &err)) Die(err);
            remove_s = std::min(remove_s, Seconds(start));
            halved_size = SizeWithLog(store.path());

            start = Clock::now();
            if (!store.Apply(middle, &err)) Die(err);
            middle_s = std::min(middle_s, Seconds(start));
        }

        // Reading back: a child leaves the 400,000 rows behind as an orphan.
        const pid_t child = ::fork();
        if (child == 0) {
            SessionStore store(folder);
            std::string err;
            if (!store.Apply(append, &err)) {
                std::fprintf(stderr, "store_bench: %s\n", err.c_str());
                ::_exit(1);
            }
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Die("the child failed");
        const auto start = Clock::now();
        std::string err;
        auto orphans = quillmere::ClaimOrphanSessions(folder, &err);
        const double took = Seconds(start);
        if (orphans.size() != 1 || orphans[0]->rows().size() != kRows) {
            Die("the orphan did not read back: " + err);
        }
        claim_s = std::min(claim_s, took);
        read_size = SizeWithLog(orphans[0]->path());
        if (!orphans[0]->Remove(&err)) Die(err);
    }
    std::printf("  append %d rows in one change: %8.0f ms  %10.0f rows/s\n", kRows, append_s * 1e3,
                kRows / append_s);
    std::printf("  remove every other row:        %8.0f ms  %10.0f rows/s\n", remove_s * 1e3,
                (kRows / 2) / remove_s);
    std::printf("  read back from an orphan:      %8.0f ms  %10.0f rows/s\n", claim_s * 1e3,
                kRows / claim_s);
    std::printf("  1,000 rows upserted in the middle: %.1f ms\n", middle_s * 1e3);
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
