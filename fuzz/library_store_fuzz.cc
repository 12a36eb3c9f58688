// Fuzz target for opening record libraries that may be damaged: the input
// becomes, in a folder of its own,
//   1. the library file itself;
//   2. the write-ahead log beside a whole library made at start-up;
//   3. changes to that whole library: every 3 bytes a 16-bit offset (modulo
//      the size) and the byte to put there, so that most of the file stays
//      well-formed and the damage reaches past the first checks.
// Each time the library is opened and used: a page recorded, a lookup, a
// count, every row read in several orders and with a search, a row deleted
// and put back, a clearing undone. Whatever the bytes, nothing may crash, and
//   - a library kept aside at opening is kept exactly as it was;
//   - a call that fails says why;
//   - a library that SQLite's integrity check finds whole (damage SQLite
//     itself does not notice in use, such as an index out of order, can only
//     be found by reading everything) answers consistently: what it just
//     recorded it holds, and its count matches the rows it gives.
// The folder is in /dev/shm where there is one, so that syncs cost nothing.
#include <sqlite3.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_report.h"
#include "io/sqlite_record_library.h"

namespace {

namespace fs = std::filesystem;
using quillmere::LibraryColumn;
using quillmere::LibraryOpening;
using quillmere::LibraryQuery;
using quillmere::LibraryRow;
using quillmere::LibraryUndo;
using quillmere::PageSightings;
using quillmere::SqliteRecordLibrary;

std::string g_folder;
std::string g_path;
std::string g_whole;
std::string_view g_input;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "library_store_fuzz: %s\n  input=%s\n", what.c_str(),
                 Quoted(g_input.substr(0, 256)).c_str());
    std::abort();
}

void Check(bool ok, const std::string& what) {
    if (!ok) Fail(what);
}

void Write(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Check(out.good(), "cannot write " + path);
}

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void EmptyFolder() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(g_folder, ec)) fs::remove_all(entry.path(), ec);
}

PageSightings SomePage(int n) {
    PageSightings page{"kw", "http://s/?pn=" + std::to_string(n), 1000 + n, {"shared"}};
    for (int i = 0; i < 40; ++i) {
        page.texts.push_back("http://item.taobao.com/" + std::to_string(n) + "/" +
                             std::to_string(i) + std::string(static_cast<std::size_t>(i), 'x'));
    }
    return page;
}

// Whether SQLite's integrity check finds the library in the folder whole: a
// copy (with its log) is checked, so the library itself is left as it is.
bool Whole() {
    const std::string copy = g_folder + "/check/library.sqlite";
    std::error_code ec;
    fs::create_directories(g_folder + "/check", ec);
    fs::copy_file(g_path, copy, fs::copy_options::overwrite_existing, ec);
    if (fs::exists(g_path + "-wal")) {
        fs::copy_file(g_path + "-wal", copy + "-wal", fs::copy_options::overwrite_existing, ec);
    }
    sqlite3* db = nullptr;
    bool whole = false;
    if (sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW) {
            const unsigned char* verdict = sqlite3_column_text(s, 0);
            whole = verdict != nullptr &&
                    std::string_view(reinterpret_cast<const char*>(verdict)) == "ok";
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    fs::remove_all(g_folder + "/check", ec);
    return whole;
}

// Opens the library in the folder and uses it; `original`, when given, is
// what the file held before.
void OpenAndUse(const std::string_view* original) {
    const bool whole = Whole();
    SqliteRecordLibrary library(g_path);
    LibraryOpening opening;
    quillmere::IoError err;
    if (!library.Open(&opening, &err)) {
        Check(library.failed() && err.failed(), "opening failed without a reason");
        return;
    }
    if (!opening.damaged_kept_as.empty()) {
        Check(fs::exists(opening.damaged_kept_as), "kept aside but gone");
        Check(original == nullptr || Read(opening.damaged_kept_as) == *original,
              "opening changed the damaged file it kept aside");
    }
    // Each call may find damage that opening did not; then it runs again on
    // a new library. Only a failure for good ends the run.
    const auto ok = [&](bool done) {
        Check(done || err.failed(), "a call failed without a reason");
        return done || !library.failed();
    };
    std::vector<bool> known;
    const PageSightings page = SomePage(7);
    if (!ok(library.Record(page, &known, &err))) return;
    if (!ok(library.Lookup(page.texts, &known, &err))) return;
    std::int64_t count = -1;
    std::vector<LibraryRow> rows;
    for (const LibraryColumn column : {LibraryColumn::kText, LibraryColumn::kKeyword,
                                       LibraryColumn::kFirstSeen, LibraryColumn::kSeen}) {
        const LibraryQuery query{column == LibraryColumn::kText ? "TAOBAO" : "", column,
                                 column == LibraryColumn::kSeen};
        if (!ok(library.Count(query, &count, &err))) return;
        if (!ok(library.Page(query, {}, 5000, &rows, &err))) return;
    }
    if (!rows.empty()) {
        LibraryUndo undo = 0;
        if (!ok(library.Delete({rows.front().id}, &undo, &err))) return;
        if (!ok(library.Undo(undo, &err))) return;
    }
    LibraryUndo cleared = 0;
    if (!ok(library.Clear(&cleared, &err))) return;
    if (!ok(library.Record(SomePage(8), &known, &err))) return;
    if (!ok(library.Undo(cleared, &err))) return;

    // Consistent now: what was just recorded is held, and the count is the
    // number of rows given.
    const PageSightings last = SomePage(9);
    if (!ok(library.Record(last, &known, &err))) return;
    if (!ok(library.Lookup(last.texts, &known, &err))) return;
    if (whole && library.TakeDamagedFiles().empty()) {
        for (std::size_t i = 0; i < known.size(); ++i) {
            Check(known[i], "a record just recorded is not held: " + last.texts[i]);
        }
        if (!ok(library.Count({}, &count, &err))) return;
        if (!ok(library.Page({}, {}, -1, &rows, &err))) return;
        Check(count == static_cast<std::int64_t>(rows.size()),
              "the count " + std::to_string(count) + " is not the " + std::to_string(rows.size()) +
                  " rows given");
    }
}

// A whole library with a few pages, closed.
std::string MakeWhole() {
    {
        SqliteRecordLibrary library(g_path);
        quillmere::IoError err;
        Check(library.Open(nullptr, &err), "cannot make the whole library: " + err.Describe());
        for (int n = 0; n < 6; ++n) {
            Check(library.Record(SomePage(n), nullptr, &err), "cannot fill it: " + err.Describe());
        }
    }
    std::string bytes = Read(g_path);
    EmptyFolder();
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    std::error_code ec;
    const std::string base = tmp != nullptr && *tmp != '\0'     ? tmp
                             : fs::is_directory("/dev/shm", ec) ? "/dev/shm"
                                                                : "/tmp";
    std::string tmpl = base + "/quillmere-library-fuzz-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) Fail("cannot make a folder in " + tmpl);
    g_folder = tmpl;
    g_path = g_folder + "/library.sqlite";
    std::atexit([] { fs::remove_all(g_folder); });
    g_whole = MakeWhole();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    g_input = std::string_view(reinterpret_cast<const char*>(data), size);

    EmptyFolder();
    Write(g_path, g_input);
    OpenAndUse(&g_input);

    EmptyFolder();
    Write(g_path, g_whole);
    Write(g_path + "-wal", g_input);
    const std::string_view whole = g_whole;
    OpenAndUse(&whole);

    EmptyFolder();
    std::string patched = g_whole;
    for (std::size_t i = 0; i + 3 <= size; i += 3) {
        const std::size_t offset = (std::size_t{data[i]} << 8 | data[i + 1]) % patched.size();
        patched[offset] = static_cast<char>(data[i + 2]);
    }
    const std::string_view patched_view = patched;
    Write(g_path, patched);
    OpenAndUse(&patched_view);
    return 0;
}
