// The record library: what recording, importing, deleting and clearing do to
// the rows; searching, sorting and paging; two instances on one library. These
// run on every kind of library: the SQLite file twice (with merges of keys as
// the library's size sets them, none at these sizes, and with a merge at every
// write) and a PostgreSQL database on a private server the tests start. Then,
// for the SQLite file alone: a kill in mid-transaction or before keys were
// merged; damaged, older, newer and unwritable files; and for the server
// alone: two machines recording the same new records at once, a newer format,
// a password in the address.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "io/library_location.h"
#include "io/pg_connection.h"
#include "io/pg_record_library.h"
#include "io/sqlite_record_library.h"
#include "testing/pg_test_server.h"

namespace fs = std::filesystem;
using quillmere::ImportedRecord;
using quillmere::IoError;
using quillmere::LibraryColumn;
using quillmere::LibraryOpening;
using quillmere::LibraryQuery;
using quillmere::LibraryRow;
using quillmere::LibraryUndo;
using quillmere::PageSightings;
using quillmere::PageStart;
using quillmere::PgRecordLibrary;
using quillmere::RecordLibrary;
using quillmere::SqliteRecordLibrary;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using namespace std::string_literals;

namespace quillmere {
void PrintTo(const LibraryRow& row, std::ostream* os) {
    *os << "{" << row.id << ", " << ::testing::PrintToString(row.text) << ", "
        << ::testing::PrintToString(row.keyword) << ", " << ::testing::PrintToString(row.address)
        << ", " << row.first_seen << ", " << row.last_seen << ", " << row.seen << "}";
}
}  // namespace quillmere

namespace {

// A row without its id, for comparing what the library holds.
using Summary =
    std::tuple<std::string, std::string, std::string, std::int64_t, std::int64_t, std::int64_t>;
Summary Sum(const LibraryRow& r) {
    return {r.text, r.keyword, r.address, r.first_seen, r.last_seen, r.seen};
}

PageSightings Page(std::string keyword, std::string address, std::int64_t time,
                   std::vector<std::string> texts) {
    return PageSightings{std::move(keyword), std::move(address), time, std::move(texts)};
}

// Every row `query` shows (by default by first sighting then id); Count
// agrees.
std::vector<LibraryRow> AllRows(quillmere::RecordLibrary& library, LibraryQuery query = {}) {
    std::vector<LibraryRow> rows;
    IoError err;
    EXPECT_TRUE(library.Page(query, {}, -1, &rows, &err)) << err;
    std::int64_t count = -1;
    EXPECT_TRUE(library.Count(query, &count, &err)) << err;
    EXPECT_EQ(count, static_cast<std::int64_t>(rows.size())) << "the count of what is shown";
    return rows;
}

// What a search finds, done plainly: ASCII letters in either case, a text
// with a NUL byte byte for byte.
bool ModelContains(const std::string& text, const std::string& part) {
    if (part.find('\0') != std::string::npos) return text.find(part) != std::string::npos;
    const auto lower = [](std::string s) {
        for (char& c : s) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return s;
    };
    return lower(text).find(lower(part)) != std::string::npos;
}

// `all` as `query` shows it, done plainly.
std::vector<LibraryRow> ModelRows(const std::vector<LibraryRow>& all, const LibraryQuery& query) {
    const auto key = [](const LibraryRow& r, LibraryColumn column) {
        switch (column) {
            case LibraryColumn::kText:
                return std::make_tuple(r.text, std::string(), std::int64_t{0});
            case LibraryColumn::kKeyword:
                return std::make_tuple(r.keyword, r.address, std::int64_t{0});
            case LibraryColumn::kAddress:
                return std::make_tuple(r.address, r.keyword, std::int64_t{0});
            case LibraryColumn::kFirstSeen:
                return std::make_tuple(std::string(), std::string(), r.first_seen);
            case LibraryColumn::kLastSeen:
                return std::make_tuple(std::string(), std::string(), r.last_seen);
            case LibraryColumn::kSeen:
                return std::make_tuple(std::string(), std::string(), r.seen);
        }
        return std::make_tuple(std::string(), std::string(), std::int64_t{0});
    };
    std::vector<LibraryRow> expected;
    for (const LibraryRow& row : all) {
        if (ModelContains(row.text, query.contains)) expected.push_back(row);
    }
    std::sort(expected.begin(), expected.end(), [&](const LibraryRow& a, const LibraryRow& b) {
        const auto ka = std::make_tuple(key(a, query.sort), a.id);
        const auto kb = std::make_tuple(key(b, query.sort), b.id);
        return query.descending ? kb < ka : ka < kb;
    });
    return expected;
}

std::vector<Summary> Summaries(const std::vector<LibraryRow>& rows) {
    std::vector<Summary> out;
    for (const LibraryRow& row : rows) out.push_back(Sum(row));
    return out;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs SQL on the file through a connection of the test's own; returns the
// rows' first columns as text, or "error: ..." as the only row.
std::vector<std::string> Sql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::vector<std::string> out;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return {"error: cannot open"};
    }
    sqlite3_busy_timeout(db, 10000);
    const auto collect = [](void* rows, int, char** values, char**) {
        static_cast<std::vector<std::string>*>(rows)->push_back(values[0] ? values[0] : "NULL");
        return 0;
    };
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), collect, &out, &message) != SQLITE_OK) {
        out = {std::string("error: ") + (message ? message : "")};
    }
    sqlite3_free(message);
    sqlite3_close(db);
    return out;
}

// Writes and reads one message through a pipe: its length, then its bytes.
void Send(int fd, const std::string& message) {
    const std::uint32_t size = static_cast<std::uint32_t>(message.size());
    if (::write(fd, &size, sizeof size) != sizeof size ||
        ::write(fd, message.data(), message.size()) != static_cast<ssize_t>(message.size())) {
        ::_exit(3);
    }
}
bool Receive(int fd, std::string* message) {
    std::uint32_t size = 0;
    if (::read(fd, &size, sizeof size) != sizeof size) return false;
    message->resize(size);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, message->data() + got, size - got);
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// A forked process that runs `body` with the write end of a pipe to the test.
struct Child {
    pid_t pid = -1;
    int from = -1;

    static std::unique_ptr<Child> Start(const std::function<void(int to_parent)>& body) {
        auto child = std::make_unique<Child>();
        int fds[2];
        if (::pipe(fds) != 0) return child;
        child->pid = ::fork();
        if (child->pid == 0) {
            ::close(fds[0]);
            body(fds[1]);
            ::_exit(0);
        }
        ::close(fds[1]);
        child->from = fds[0];
        return child;
    }
    void Kill() const {
        ::kill(pid, SIGKILL);
        Wait();
    }
    int Wait() const {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    }
    ~Child() {
        if (from >= 0) ::close(from);
    }
};

class RecordLibraryTest : public ::testing::Test {
protected:
    RecordLibraryTest() {
        char tmpl[] = "/tmp/quillmere-library-XXXXXX";
        root_ = ::mkdtemp(tmpl);
        folder_ = root_ + "/data/quillmere";
        path_ = folder_ + "/library.sqlite";
    }
    ~RecordLibraryTest() override {
        std::error_code ec;
        fs::permissions(root_, fs::perms::owner_all, ec);
        for (const auto& entry : fs::recursive_directory_iterator(root_, ec)) {
            if (entry.is_directory()) fs::permissions(entry.path(), fs::perms::owner_all, ec);
        }
        fs::remove_all(root_);
    }

    std::unique_ptr<SqliteRecordLibrary> Opened(LibraryOpening* opening = nullptr) {
        auto library = std::make_unique<SqliteRecordLibrary>(path_, options_);
        IoError err;
        EXPECT_TRUE(library->Open(opening, &err)) << err;
        return library;
    }

    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder_, ec)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string root_;
    std::string folder_;
    std::string path_;
    SqliteRecordLibrary::Options options_;
};

// Keys merged as the library's size sets them, or at every write: each write
// merges its largest chunk of keys, and the Bloom filter starts small.
class RecordLibraryMergeTest : public RecordLibraryTest,
                               public ::testing::WithParamInterface<std::int64_t> {
protected:
    RecordLibraryMergeTest() {
        options_.merge_batch = GetParam();
        // With merges at every write, the Bloom filter also grows by layers
        // and is made again when it has too many.
        if (GetParam() != 0) options_.filter_keys = 1;
    }
};

INSTANTIATE_TEST_SUITE_P(, RecordLibraryMergeTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<std::int64_t>& info) {
                             return info.param == 0 ? "MergedByLibrarySize" : "MergedAtEveryWrite";
                         });

// Where a behaviour test's library is.
struct Backend {
    const char* name;
    bool postgres;
    std::int64_t merge_batch;  // the SQLite file's (see above)
};

void PrintTo(const Backend& backend, std::ostream* os) {
    *os << backend.name;
}

// The private PostgreSQL server of these tests, started once for all of them.
PgTestServer& Server() {
    static PgTestServer server;
    return server;
}

// The first value of what `sql` gives in `database` ("" for none).
std::string ServerValue(const std::string& database, const std::string& sql) {
    const std::vector<std::vector<std::string>> rows = Server().Query(database, sql);
    return rows.empty() || rows[0].empty() ? "" : rows[0][0];
}

// The same behaviour on each kind of library. Each test gets a library of its
// own (a new file, or a new database on the server); NewLibrary() makes
// another.
class RecordLibraryBackendTest : public RecordLibraryTest,
                                 public ::testing::WithParamInterface<Backend> {
protected:
    RecordLibraryBackendTest() {
        options_.merge_batch = GetParam().merge_batch;
        if (GetParam().merge_batch != 0) options_.filter_keys = 1;
    }

    void SetUp() override {
        if (postgres() && !Server().available()) GTEST_SKIP() << Server().skipReason();
        NewLibrary();
    }

    bool postgres() const { return GetParam().postgres; }

    void NewLibrary() {
        fs::remove_all(folder_);
        if (!postgres()) return;
        static int databases = 0;
        database_ = "library_" + std::to_string(++databases);
        ASSERT_TRUE(Server().CreateDatabase(database_)) << Server().error();
        address_ = Server().address(database_);
    }

    // A library object, not yet open.
    std::unique_ptr<RecordLibrary> Made() const {
        if (postgres()) return std::make_unique<PgRecordLibrary>(address_);
        return std::make_unique<SqliteRecordLibrary>(path_, options_);
    }

    std::unique_ptr<RecordLibrary> Opened(LibraryOpening* opening = nullptr) const {
        auto library = Made();
        IoError err;
        EXPECT_TRUE(library->Open(opening, &err)) << err;
        return library;
    }

    // How many deletions and clearings wait to be undone or let go.
    std::string Undoable() const {
        if (postgres()) {
            return ServerValue(database_, "SELECT count(DISTINCT undo) FROM quillmere_undo");
        }
        const std::vector<std::string> tables =
            Sql(path_, "SELECT count(*) FROM sqlite_schema WHERE name LIKE 'cleared%'");
        return tables.empty() ? "" : tables[0];
    }

    std::string database_;
    std::string address_;
};

INSTANTIATE_TEST_SUITE_P(, RecordLibraryBackendTest,
                         ::testing::Values(Backend{"SqliteMergedByLibrarySize", false, 0},
                                           Backend{"SqliteMergedAtEveryWrite", false, 1},
                                           Backend{"PostgreSQL", true, 0}),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                             return std::string(info.param.name);
                         });

const std::string kNul("nul\0inside", 10);
const std::string kInvalidUtf8 = "\xFF\xFE\xC3(\x80";

TEST_P(RecordLibraryBackendTest, RecordingAndImportingFollowTheRules) {
    using Step = std::function<void(quillmere::RecordLibrary&)>;
    // Records a page and checks the library's answer.
    const auto record = [](PageSightings page, std::vector<bool> known) -> Step {
        return [page, known](quillmere::RecordLibrary& library) {
            std::vector<bool> got;
            IoError err;
            ASSERT_TRUE(library.Record(page, &got, &err)) << err;
            EXPECT_EQ(got, known) << "page at " << page.time;
        };
    };
    // Records pages in one transaction.
    const auto record_pages = [](std::vector<PageSightings> pages,
                                 std::vector<std::vector<bool>> known) -> Step {
        return [pages, known](quillmere::RecordLibrary& library) {
            std::vector<std::vector<bool>> got;
            IoError err;
            ASSERT_TRUE(library.RecordPages(pages, &got, &err)) << err;
            EXPECT_EQ(got, known);
        };
    };
    const auto import = [](std::vector<ImportedRecord> records, std::int64_t added) -> Step {
        return [records, added](quillmere::RecordLibrary& library) {
            std::int64_t got = -1;
            IoError err;
            ASSERT_TRUE(library.Import(records, &got, &err)) << err;
            EXPECT_EQ(got, added);
        };
    };
    const auto lookup = [](std::vector<std::string> texts, std::vector<bool> known) -> Step {
        return [texts, known](quillmere::RecordLibrary& library) {
            std::vector<bool> got;
            IoError err;
            ASSERT_TRUE(library.Lookup(texts, &got, &err)) << err;
            EXPECT_EQ(got, known);
        };
    };
    const std::string big(3000, 'x');
    const struct {
        const char* name;
        std::vector<Step> steps;
        std::vector<Summary> rows;  // by first sighting, then id
    } cases[] = {
        {"new records keep their page's origin and time",
         {record(Page("手机+壳", "http://s/1", 100, {"a", "b"}), {false, false})},
         {{"a", "手机+壳", "http://s/1", 100, 100, 1},
          {"b", "手机+壳", "http://s/1", 100, 100, 1}}},
        {"a known record keeps its first origin; count and last time move",
         {record(Page("k1", "u1", 100, {"a", "b"}), {false, false}),
          record(Page("k2", "u2", 200, {"b", "c"}), {true, false})},
         {{"a", "k1", "u1", 100, 100, 1},
          {"b", "k1", "u1", 100, 200, 2},
          {"c", "k2", "u2", 200, 200, 1}}},
        {"pages recorded together answer as one after the other",
         {record_pages({Page("k1", "u1", 100, {"a", "b", "a"}), Page("k2", "u2", 200, {}),
                        Page("k3", "u3", 50, {"b", "c"})},
                       {{false, false, false}, {}, {true, false}}),
          record_pages({Page("k4", "u4", 300, {"c"})}, {{true}})},
         {{"b", "k3", "u3", 50, 100, 2},
          {"c", "k3", "u3", 50, 300, 2},
          {"a", "k1", "u1", 100, 100, 2}}},
        {"twice on one page: new both times, seen twice",
         {record(Page("k", "u", 100, {"x", "y", "x"}), {false, false, false}),
          record(Page("k", "u", 150, {"x"}), {true})},
         {{"x", "k", "u", 100, 150, 3}, {"y", "k", "u", 100, 100, 1}}},
        {"an earlier sighting takes the first one's place; the last time stays",
         {record(Page("late", "u2", 200, {"a"}), {false}),
          record(Page("early", "u1", 50, {"a"}), {true})},
         {{"a", "early", "u1", 50, 200, 2}}},
        {"an empty page changes nothing", {record(Page("k", "u", 1, {}), {})}, {}},
        {"bytes are kept exactly",
         {record(Page(kNul, kInvalidUtf8, 7, {kNul, kInvalidUtf8, "a\r\nb", "淘宝", "", big}),
                 {false, false, false, false, false, false}),
          lookup({kNul, std::string("nul"), "a\r\nb", "A\r\nb", ""},
                 {true, false, true, false, true})},
         {{kNul, kNul, kInvalidUtf8, 7, 7, 1},
          {kInvalidUtf8, kNul, kInvalidUtf8, 7, 7, 1},
          {"a\r\nb", kNul, kInvalidUtf8, 7, 7, 1},
          {"淘宝", kNul, kInvalidUtf8, 7, 7, 1},
          {"", kNul, kInvalidUtf8, 7, 7, 1},
          {big, kNul, kInvalidUtf8, 7, 7, 1}}},
        {"lookups change nothing",
         {lookup({"a"}, {false}), record(Page("k", "u", 5, {"a"}), {false}),
          lookup({"a", "b", "a"}, {true, false, true})},
         {{"a", "k", "u", 5, 5, 1}}},
        {"imports add what is missing with their own origins, seen once",
         {record(Page("k", "u", 100, {"a"}), {false}),
          import({{"a", "ik", "iu", 300}, {"n", "ik", "iu", 300}, {"m", "", "", 310}}, 2)},
         {{"a", "k", "u", 100, 100, 1},
          {"n", "ik", "iu", 300, 300, 1},
          {"m", "", "", 310, 310, 1}}},
        {"an import's earlier time takes the first sighting; no count",
         {record(Page("k", "u", 100, {"a"}), {false}), import({{"a", "old", "ou", 10}}, 0)},
         {{"a", "old", "ou", 10, 100, 1}}},
        {"importing twice, and a text twice in one import, adds once",
         {import({{"a", "k", "u", 1}, {"a", "k", "u", 1}}, 1), import({{"a", "k", "u", 1}}, 0)},
         {{"a", "k", "u", 1, 1, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NewLibrary();
        LibraryOpening opening;
        auto library = Opened(&opening);
        EXPECT_TRUE(opening.created);
        EXPECT_EQ(opening.damaged_kept_as, "");
        for (const Step& step : c.steps) step(*library);
        EXPECT_EQ(Summaries(AllRows(*library)), c.rows);
        // The same after closing and opening again.
        library.reset();
        library = Opened(&opening);
        EXPECT_FALSE(opening.created);
        EXPECT_EQ(Summaries(AllRows(*library)), c.rows);
    }
}

TEST_P(RecordLibraryBackendTest, ALongImportGoesInSeveralTransactions) {
    auto library = Opened();
    std::vector<ImportedRecord> records;
    for (std::size_t i = 0; i < 2 * SqliteRecordLibrary::kImportBatch + 5; ++i) {
        records.push_back({"r" + std::to_string(i), "k", "u", 1000});
    }
    // Repeats across transactions.
    records.push_back({"r0", "k", "u", 999});
    records.push_back({"r" + std::to_string(SqliteRecordLibrary::kImportBatch + 1), "k", "u", 1});
    std::int64_t added = 0;
    IoError err;
    ASSERT_TRUE(library->Import(records, &added, &err)) << err;
    EXPECT_EQ(added, static_cast<std::int64_t>(records.size()) - 2);
    std::int64_t count = 0;
    ASSERT_TRUE(library->Count({}, &count, &err)) << err;
    EXPECT_EQ(count, added);
    std::vector<LibraryRow> rows;
    ASSERT_TRUE(library->Page({}, {}, 2, &rows, &err)) << err;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(Sum(rows[0]), (Summary{"r" + std::to_string(SqliteRecordLibrary::kImportBatch + 1),
                                     "k", "u", 1, 1000, 1}));
    EXPECT_EQ(Sum(rows[1]), (Summary{"r0", "k", "u", 999, 1000, 1}));
}

TEST_P(RecordLibraryBackendTest, DeletedRowsComeBackUntilLetGo) {
    auto library = Opened();
    ASSERT_TRUE(library->Record(Page("k1", "u1", 100, {"a", "b", "c"}), nullptr, nullptr));
    ASSERT_TRUE(library->Record(Page("k2", "u2", 200, {"b", "d"}), nullptr, nullptr));
    const std::vector<LibraryRow> before = AllRows(*library);
    ASSERT_EQ(before.size(), 4u);
    const LibraryRow& a = before[0];
    const LibraryRow& b = before[1];
    const LibraryRow& d = before[3];

    LibraryUndo undo = 0;
    IoError err;
    ASSERT_TRUE(library->Delete({b.id, d.id, 999999, b.id}, &undo, &err)) << err;
    EXPECT_EQ(Summaries(AllRows(*library)), Summaries({before[0], before[2]}));
    // The origin only d had is gone with it; k1's stays for a and c.
    if (!postgres()) {
        EXPECT_EQ(Sql(path_, "SELECT keyword FROM origins ORDER BY id"),
                  (std::vector<std::string>{"k1"}));
    }

    // b is captured again meanwhile: a new row, until the undo joins them.
    std::vector<bool> known;
    ASSERT_TRUE(library->Record(Page("k3", "u3", 300, {"b"}), &known, nullptr));
    EXPECT_EQ(known, std::vector<bool>{false});

    ASSERT_TRUE(library->Undo(undo, &err)) << err;
    const std::vector<LibraryRow> after = AllRows(*library);
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[0], a);
    EXPECT_EQ(Sum(after[1]), (Summary{"b", "k1", "u1", 100, 300, 3}));
    EXPECT_EQ(after[3], d) << "d comes back with its id, origin, times and count";
    EXPECT_FALSE(library->Undo(undo, &err));
    EXPECT_THAT(err.Describe(), HasSubstr("Nothing to undo"));

    // Let go: the rows stay deleted.
    ASSERT_TRUE(library->Delete({a.id}, &undo, &err)) << err;
    ASSERT_TRUE(library->Release(undo, &err)) << err;
    EXPECT_FALSE(library->Undo(undo, &err));
    EXPECT_EQ(AllRows(*library).size(), 3u);
    EXPECT_FALSE(library->failed());
}

TEST_P(RecordLibraryBackendTest, AClearingComesBackUntilLetGo) {
    auto library = Opened();
    ASSERT_TRUE(library->Record(Page("k1", "u1", 100, {"a", "b"}), nullptr, nullptr));
    ASSERT_TRUE(library->Record(Page("k2", "u2", 200, {"b"}), nullptr, nullptr));
    const std::vector<LibraryRow> before = AllRows(*library);

    LibraryUndo undo = 0;
    IoError err;
    ASSERT_TRUE(library->Clear(&undo, &err)) << err;
    std::int64_t count = -1;
    ASSERT_TRUE(library->Count({}, &count, &err)) << err;
    EXPECT_EQ(count, 0);
    // After a clearing, every record is new again.
    std::vector<bool> known;
    ASSERT_TRUE(library->Record(Page("k3", "u3", 300, {"b", "c"}), &known, &err)) << err;
    EXPECT_EQ(known, (std::vector<bool>{false, false}));
    const std::vector<LibraryRow> since = AllRows(*library);
    ASSERT_EQ(since.size(), 2u);
    EXPECT_GT(since[0].id, before.back().id) << "ids are never given twice";

    ASSERT_TRUE(library->Undo(undo, &err)) << err;
    const std::vector<LibraryRow> after = AllRows(*library);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1].id, before[1].id);
    EXPECT_EQ(Sum(after[1]), (Summary{"b", "k1", "u1", 100, 300, 3}));
    EXPECT_EQ(after[2], since[1]) << "c, captured after the clearing, keeps its id";
    EXPECT_EQ(Undoable(), "0");
    // The records table is the old one again, with its indexes in use.
    if (!postgres()) {
        EXPECT_EQ(Sql(path_, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    }

    // Let go: the rows and the origins only they used are gone for good.
    ASSERT_TRUE(library->Clear(&undo, &err)) << err;
    ASSERT_TRUE(library->Record(Page("k4", "u4", 400, {"z"}), nullptr, &err)) << err;
    ASSERT_TRUE(library->Release(undo, &err)) << err;
    EXPECT_FALSE(library->Undo(undo, &err));
    EXPECT_EQ(Summaries(AllRows(*library)), (std::vector<Summary>{{"z", "k4", "u4", 400, 400, 1}}));
    if (!postgres()) {
        EXPECT_EQ(Sql(path_, "SELECT keyword FROM origins"), std::vector<std::string>{"k4"});
    }
    EXPECT_EQ(Undoable(), "0");

    // Two clearings undone in the opposite order put everything back.
    ASSERT_TRUE(library->Record(Page("k5", "u5", 500, {"y"}), nullptr, &err)) << err;
    const std::vector<LibraryRow> two = AllRows(*library);
    LibraryUndo first = 0;
    LibraryUndo second = 0;
    ASSERT_TRUE(library->Clear(&first, &err)) << err;
    ASSERT_TRUE(library->Record(Page("k6", "u6", 600, {"z"}), nullptr, &err)) << err;
    ASSERT_TRUE(library->Clear(&second, &err)) << err;
    ASSERT_TRUE(library->Undo(first, &err)) << err;
    ASSERT_TRUE(library->Undo(second, &err)) << err;
    const std::vector<LibraryRow> back = AllRows(*library);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1], two[1]);
    EXPECT_EQ(Sum(back[0]), (Summary{"z", "k4", "u4", 400, 600, 2}));
}

// The undos a destroyed object held are let go; one held by a process that
// was killed is let go by the next object to open the library, but never one
// that another live object holds, in this process or another.
TEST_P(RecordLibraryBackendTest, ClearingsOfEndedHoldersAreLetGo) {
    const auto cleared_tables = [&] { return std::vector<std::string>{Undoable()}; };
    {
        auto library = Opened();
        ASSERT_TRUE(library->Record(Page("k", "u", 1, {"a"}), nullptr, nullptr));
        ASSERT_TRUE(library->Clear(nullptr, nullptr));
        ASSERT_TRUE(library->Record(Page("k", "u", 2, {"b"}), nullptr, nullptr));
        auto other = Opened();
        EXPECT_EQ(cleared_tables(), std::vector<std::string>{"1"}) << "held by a live object";
    }
    EXPECT_EQ(cleared_tables(), std::vector<std::string>{"0"}) << "let go by the destructor";

    auto child = Child::Start([&](int to_parent) {
        auto library = Made();
        IoError err;
        const bool ok = library->Open(nullptr, &err) &&
                        library->Record(Page("gone", "u", 3, {"c"}), nullptr, &err) &&
                        library->Clear(nullptr, &err) &&
                        library->Record(Page("after", "u", 4, {"d"}), nullptr, &err);
        Send(to_parent, ok ? "" : err.Describe());
        for (;;) ::pause();
    });
    std::string report = "no report";
    ASSERT_TRUE(Receive(child->from, &report));
    ASSERT_EQ(report, "");
    Opened().reset();
    EXPECT_EQ(cleared_tables(), std::vector<std::string>{"1"}) << "its holder still lives";
    child->Kill();
    if (postgres()) {
        // The server lets go of the child's locks once it sees the
        // connection closed.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (ServerValue(database_,
                           "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory'") != "0" &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    auto library = Opened();
    EXPECT_EQ(cleared_tables(), std::vector<std::string>{"0"});
    // What the child cleared (b and c) is gone with their origins; what it
    // recorded after the clearing stays.
    if (!postgres()) {
        EXPECT_EQ(Sql(path_, "SELECT keyword FROM origins"), std::vector<std::string>{"after"});
    }
    EXPECT_EQ(Summaries(AllRows(*library)), (std::vector<Summary>{{"d", "after", "u", 4, 4, 1}}));
}

// A library with every column varied, searched, sorted and paged against the
// same done in memory.
TEST_P(RecordLibraryBackendTest, SearchSortAndPagingAgreeWithAPlainModel) {
    auto library = Opened();
    std::mt19937 random(11);
    const std::vector<std::string> keywords = {"手机", "Phone", "", "phone", "a+b"};
    const std::vector<std::string> words = {
        "http://A.taobao.com/", "http://a.TAOBAO.com/x", "100%_done\\", "淘宝网", kNul,
        "http://b.taobao.com/"};
    std::int64_t time = 1000;
    for (int page = 0; page < 40; ++page) {
        std::vector<std::string> texts;
        const int n = std::uniform_int_distribution<int>(0, 6)(random);
        for (int i = 0; i < n; ++i) {
            texts.push_back(words[random() % words.size()] + std::to_string(random() % 30));
        }
        // Times go back now and then, as two instances' clocks may.
        time += std::uniform_int_distribution<int>(-3, 5)(random);
        ASSERT_TRUE(library->Record(Page(keywords[random() % keywords.size()],
                                         "http://s/" + std::to_string(random() % 7), time, texts),
                                    nullptr, nullptr));
    }
    const std::vector<LibraryRow> all = AllRows(*library);
    ASSERT_GT(all.size(), 60u);

    const std::vector<std::string> searches = {"",   "taobao", "TAOBAO.COM/X",         "%_",
                                               "\\", "淘宝",   std::string("\0in", 3), "none here"};
    for (const LibraryColumn column :
         {LibraryColumn::kText, LibraryColumn::kKeyword, LibraryColumn::kAddress,
          LibraryColumn::kFirstSeen, LibraryColumn::kLastSeen, LibraryColumn::kSeen}) {
        for (const bool descending : {false, true}) {
            for (const std::string& search : searches) {
                const LibraryQuery query{search, column, descending};
                SCOPED_TRACE("column " + std::to_string(static_cast<int>(column)) +
                             (descending ? " descending" : "") + ", search " +
                             ::testing::PrintToString(search));
                const std::vector<LibraryRow> expected = ModelRows(all, query);
                std::int64_t count = -1;
                IoError err;
                ASSERT_TRUE(library->Count(query, &count, &err)) << err;
                EXPECT_EQ(count, static_cast<std::int64_t>(expected.size()));
                EXPECT_EQ(AllRows(*library, query), expected);

                // Page by page after the last row held, and by skipping.
                std::vector<LibraryRow> walked;
                std::vector<LibraryRow> page;
                for (;;) {
                    const PageStart start{walked.empty() ? nullptr : &walked.back(), 0};
                    ASSERT_TRUE(library->Page(query, start, 4, &page, &err)) << err;
                    if (page.empty()) break;
                    ASSERT_LE(page.size(), 4u);
                    walked.insert(walked.end(), page.begin(), page.end());
                    ASSERT_LE(walked.size(), expected.size());
                }
                EXPECT_EQ(walked, expected);
                const std::int64_t middle = count / 2;
                ASSERT_TRUE(library->Page(query, {nullptr, middle}, 3, &page, &err)) << err;
                EXPECT_EQ(page, std::vector<LibraryRow>(
                                    expected.begin() + middle,
                                    expected.begin() + std::min<std::int64_t>(count, middle + 3)));
                if (count > 2) {
                    ASSERT_TRUE(library->Page(query, {&expected[0], 1}, 1, &page, &err)) << err;
                    EXPECT_EQ(page, std::vector<LibraryRow>{expected[2]}) << "after, then skip";
                }
            }
        }
    }

    // `each` may stop early; Interrupt stops a read from its next step on.
    int given = 0;
    IoError err;
    ASSERT_TRUE(library->Rows(
        {}, {}, -1, [&](LibraryRow&&) { return ++given < 5; }, &err));
    EXPECT_EQ(given, 5);
    given = 0;
    EXPECT_FALSE(library->Rows(
        {}, {}, -1,
        [&](LibraryRow&&) {
            library->Interrupt();
            ++given;
            return true;
        },
        &err));
    EXPECT_THAT(err.Describe(), HasSubstr("interrupted"));
    EXPECT_LT(given, static_cast<int>(all.size()));
    EXPECT_FALSE(library->failed());
    EXPECT_EQ(AllRows(*library).size(), all.size()) << "the next read runs whole";
}

// Searches over many blocks of rows, among them a row deleted before its
// block had its trigrams and put back after, the rows of a clearing undone
// and the rows after the last block: what they find agrees with the plain
// model in every order, whole and page by page, past the rows a search reads
// in the order shown before it looks through the blocks.
TEST_P(RecordLibraryBackendTest, SearchesOverManyBlocksAgreeWithAPlainModel) {
    auto library = Opened();
    std::mt19937 random(7);
    constexpr int kRows = 6000;
    constexpr int kPage = 50;
    std::vector<std::string> texts;
    for (int i = 0; i < kRows; ++i) {
        std::string text = "http://item.taobao.com/" + std::to_string(i * 7919 % 100000);
        if (i == 3 || i == 2000 || i == 4500 || i == kRows - 2) text += "/RaRe";
        if (i % 40 == 0) text += "/every40";
        if (i % 97 == 0) text += "/淘宝";
        if (i == 4000) text += std::string("/nul\0RaRe", 9);
        texts.push_back(text);
    }
    std::int64_t time = 1000;
    const auto record = [&](const std::vector<std::string>& from, int begin, int end) {
        time += std::uniform_int_distribution<int>(-2, 5)(random);
        ASSERT_TRUE(library->Record(
            Page("kw" + std::to_string(begin % 7), "http://s/" + std::to_string(begin), time,
                 {from.begin() + begin, from.begin() + end}),
            nullptr, nullptr));
    };
    record(texts, 0, kPage);
    // Deleted while its block has no bitmap yet; put back once it has one.
    std::vector<LibraryRow> first = AllRows(*library, {texts[3], LibraryColumn::kText});
    ASSERT_EQ(first.size(), 1u);
    LibraryUndo undo = 0;
    IoError err;
    ASSERT_TRUE(library->Delete({first[0].id}, &undo, &err)) << err;
    for (int begin = kPage; begin < kRows; begin += kPage) record(texts, begin, begin + kPage);
    ASSERT_TRUE(library->Undo(undo, &err)) << err;
    // A clearing undone after new rows.
    std::vector<std::string> later;
    for (int i = 0; i < 300; ++i) {
        later.push_back("http://later/" + std::to_string(i) + (i % 50 == 0 ? "/RARE" : "") +
                        (i % 40 == 0 ? "/every40" : ""));
    }
    ASSERT_TRUE(library->Clear(&undo, &err)) << err;
    for (int begin = 0; begin < 300; begin += kPage) record(later, begin, begin + kPage);
    record(texts, 10, 20);
    ASSERT_TRUE(library->Undo(undo, &err)) << err;

    const std::vector<LibraryRow> all = AllRows(*library);
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kRows + 300));
    const std::vector<std::string> searches = {
        "rare", "RARE", "every40", "淘宝",         "item.TAOBAO",
        "zz",   "ra",   "e",       "nothing here", std::string("\0RaRe", 5)};
    const struct {
        LibraryColumn column;
        bool descending;
    } orders[] = {{LibraryColumn::kFirstSeen, true}, {LibraryColumn::kFirstSeen, false},
                  {LibraryColumn::kLastSeen, true},  {LibraryColumn::kText, false},
                  {LibraryColumn::kKeyword, false},  {LibraryColumn::kSeen, true}};
    for (const std::string& search : searches) {
        for (const auto& order : orders) {
            const LibraryQuery query{search, order.column, order.descending};
            SCOPED_TRACE("search " + ::testing::PrintToString(search) + ", column " +
                         std::to_string(static_cast<int>(order.column)) +
                         (order.descending ? " descending" : ""));
            const std::vector<LibraryRow> expected = ModelRows(all, query);
            EXPECT_EQ(AllRows(*library, query), expected);
            if (expected.empty() || expected.size() > 200) continue;
            std::vector<LibraryRow> walked;
            std::vector<LibraryRow> page;
            for (;;) {
                const PageStart start{walked.empty() ? nullptr : &walked.back(), 0};
                ASSERT_TRUE(library->Page(query, start, 7, &page, &err)) << err;
                if (page.empty()) break;
                walked.insert(walked.end(), page.begin(), page.end());
                ASSERT_LE(walked.size(), expected.size());
            }
            EXPECT_EQ(walked, expected);
            const std::int64_t middle = static_cast<std::int64_t>(expected.size()) / 2;
            ASSERT_TRUE(library->Page(query, {nullptr, middle}, 2, &page, &err)) << err;
            EXPECT_EQ(page, std::vector<LibraryRow>(
                                expected.begin() + middle,
                                expected.begin() +
                                    std::min<std::int64_t>(
                                        static_cast<std::int64_t>(expected.size()), middle + 2)));
        }
    }
    // A search stops when interrupted.
    int given = 0;
    EXPECT_FALSE(library->Rows(
        {"every40", LibraryColumn::kFirstSeen, true}, {}, -1,
        [&](LibraryRow&&) {
            library->Interrupt();
            ++given;
            return true;
        },
        &err));
    EXPECT_THAT(err.Describe(), HasSubstr("interrupted"));
    EXPECT_LT(given, static_cast<int>(ModelRows(all, {"every40"}).size()));
    EXPECT_FALSE(library->failed());
}

// The page of the two-instance tests: `n` records of this round and one that
// every page shares.
PageSightings NumberedPage(int n, int records) {
    PageSightings page = Page("kw", "http://s/?pn=" + std::to_string(n), 1000 + n, {"shared"});
    for (int i = 0; i < records; ++i) {
        page.texts.push_back("p" + std::to_string(n) + "-r" + std::to_string(i));
    }
    return page;
}

TEST_P(RecordLibraryBackendTest, TwoInstancesShareOneLibrary) {
    constexpr int kPages = 100;
    constexpr int kRecords = 20;
    // Two objects, on two threads of this process, and then two processes,
    // record interleaved pages; both see every page whole.
    const auto check = [&](int writers) {
        auto library = Opened();
        std::vector<LibraryRow> shared;
        IoError err;
        ASSERT_TRUE(library->Page({"shared", LibraryColumn::kText}, {}, -1, &shared, &err));
        ASSERT_EQ(shared.size(), 1u);
        EXPECT_EQ(shared[0].seen, writers * kPages);
        std::int64_t count = 0;
        ASSERT_TRUE(library->Count({}, &count, &err)) << err;
        EXPECT_EQ(count, 1 + writers * kPages * kRecords);
        if (!postgres()) {
            EXPECT_EQ(Sql(path_, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
        }
    };
    const auto write = [&](int writer, IoError* err) {
        auto library = Made();
        if (!library->Open(nullptr, err)) return false;
        for (int n = 0; n < kPages; ++n) {
            if (!library->Record(NumberedPage(writer * kPages + n, kRecords), nullptr, err)) {
                return false;
            }
            // Each also reads what the other wrote so far.
            std::int64_t count = 0;
            if (!library->Count({}, &count, err)) return false;
        }
        if (!library->TakeDamagedFiles().empty()) {
            *err = IoError::Because(quillmere::IoReason::kOther,
                                    {"took the other's library for a damaged one"});
            return false;
        }
        return true;
    };
    {
        IoError err0;
        IoError err1;
        bool ok0 = false;
        bool ok1 = false;
        std::thread other([&] { ok1 = write(1, &err1); });
        ok0 = write(0, &err0);
        other.join();
        ASSERT_TRUE(ok0) << err0;
        ASSERT_TRUE(ok1) << err1;
        check(2);
    }
    // Each round, the two processes also make the library at the same time.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        NewLibrary();
        std::vector<std::unique_ptr<Child>> children;
        for (int writer = 0; writer < 2; ++writer) {
            children.push_back(Child::Start([&, writer](int to_parent) {
                IoError err;
                Send(to_parent, write(writer, &err) ? "" : err.Describe());
            }));
        }
        for (const auto& child : children) {
            std::string report = "no report";
            EXPECT_TRUE(Receive(child->from, &report));
            EXPECT_EQ(report, "");
            child->Wait();
        }
        check(2);
    }
}

// A new file that another instance holds as it makes the library: switching
// the file to its log needs it alone, and SQLite answers busy at once there,
// without waiting as it does elsewhere. Opening waits for the other instance
// instead of failing.
TEST_F(RecordLibraryTest, OpeningANewFileAnotherInstanceHoldsWaitsForIt) {
    const struct {
        const char* name;
        const char* hold;
    } cases[] = {
        {"reading it", "BEGIN; SELECT count(*) FROM sqlite_schema;"},
        {"about to write it", "BEGIN IMMEDIATE;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &other, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                  nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, c.hold, nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(other);
        std::atomic<bool> done{false};
        bool opened = false;
        IoError err;
        SqliteRecordLibrary library(path_);
        std::thread opener([&] {
            opened = library.Open(nullptr, &err);
            done = true;
        });
        // A fixed wait only to show that nothing happens meanwhile: Open
        // neither fails nor goes on while the file is held.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(done) << "Open returned while another instance held the file: " << err;
        EXPECT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(other);
        opener.join();
        ASSERT_TRUE(opened) << err;
        std::vector<bool> known;
        ASSERT_TRUE(library.Record(Page("k", "u", 1, {"one"}), &known, &err)) << err;
        EXPECT_EQ(known, std::vector<bool>{false});
    }
}

// Opening a second object in this process must not drop the locks SQLite
// holds for the first: closing any descriptor of the file in this process
// would drop them all, and another process closing the library could then
// take itself for the last user of its log. While a connection is open in
// WAL mode, SQLite holds a read lock on its "shared" bytes of the file (510
// bytes from 2^30 + 2, beside the lock-byte page of the file format).
TEST_F(RecordLibraryTest, ASecondObjectKeepsTheFirstOnesLocks) {
    auto first = Opened();
    ASSERT_TRUE(first->Record(Page("k", "u", 1, {"one"}), nullptr, nullptr));
    const auto locked_by_this_process = [&] {
        auto child = Child::Start([&](int to_parent) {
            const int fd = ::open(path_.c_str(), O_RDONLY);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            lock.l_start = 0x40000002;
            lock.l_len = 510;
            const bool held = fd >= 0 && ::fcntl(fd, F_GETLK, &lock) == 0 &&
                              lock.l_type != F_UNLCK && lock.l_pid == ::getppid();
            Send(to_parent, held ? "held" : "not held");
        });
        std::string report = "no report";
        Receive(child->from, &report);
        child->Wait();
        return report;
    };
    ASSERT_EQ(locked_by_this_process(), "held");
    auto second = Opened();
    ASSERT_TRUE(second->Record(Page("k", "u", 2, {"two"}), nullptr, nullptr));
    EXPECT_EQ(locked_by_this_process(), "held");
    std::vector<bool> known;
    ASSERT_TRUE(first->Lookup({"one", "two"}, &known, nullptr));
    EXPECT_EQ(known, (std::vector<bool>{true, true}));
}

// A child records pages and reports each commit; it is killed at a random
// moment, most likely inside a transaction. The library opens whole (no
// damage), holds every page it reported, and each page whole or not at all.
TEST_P(RecordLibraryMergeTest, AKillInMidTransactionLeavesTheLibraryWhole) {
    constexpr int kRounds = 6;
    constexpr int kRecords = 400;
    std::mt19937 random(20260101);
    int page_base = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto child = Child::Start([&](int to_parent) {
            SqliteRecordLibrary library(path_, options_);
            IoError err;
            if (!library.Open(nullptr, &err)) Send(to_parent, "failed: " + err.Describe());
            for (int n = page_base;; ++n) {
                if (!library.Record(NumberedPage(n, kRecords), nullptr, &err)) {
                    Send(to_parent, "failed: " + err.Describe());
                    ::_exit(1);
                }
                Send(to_parent, std::to_string(n));
            }
        });
        std::string message;
        ASSERT_TRUE(Receive(child->from, &message));
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 150)(random)));
        child->Kill();
        int last = page_base - 1;
        do {
            ASSERT_THAT(message, ::testing::Not(StartsWith("failed")));
            last = std::stoi(message);
        } while (Receive(child->from, &message));

        LibraryOpening opening;
        auto library = Opened(&opening);
        EXPECT_EQ(opening.damaged_kept_as, "");
        EXPECT_EQ(Sql(path_, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
        std::int64_t pages = 0;
        for (int n = page_base; n <= last + 1; ++n) {
            std::vector<bool> known;
            ASSERT_TRUE(library->Lookup(NumberedPage(n, kRecords).texts, &known, nullptr));
            const auto held = std::count(known.begin() + 1, known.end(), true);
            EXPECT_TRUE(held == 0 || held == kRecords) << "page " << n << ": " << held;
            if (n <= last) {
                EXPECT_EQ(held, kRecords) << "page " << n << " was reported";
            }
            pages += held == kRecords ? 1 : 0;
        }
        std::vector<LibraryRow> shared;
        ASSERT_TRUE(library->Page({"shared", LibraryColumn::kText}, {}, -1, &shared, nullptr));
        ASSERT_EQ(shared.size(), 1u);
        EXPECT_EQ(shared[0].seen, pages + page_base) << "counted once per page recorded";
        page_base += static_cast<int>(pages);
    }
}

// Keys of rows recorded since the last merge live only in the objects that
// read them: a process killed before it merged them leaves them in the rows,
// and the next object reads them back, finds those records and merges them.
TEST_F(RecordLibraryTest, AKillBeforeTheMergeLosesNoRecord) {
    constexpr int kPages = 30;
    constexpr int kRecords = 50;
    auto child = Child::Start([&](int to_parent) {
        SqliteRecordLibrary library(path_);
        IoError err;
        for (int n = 0; n < kPages; ++n) {
            if (!library.Record(NumberedPage(n, kRecords), nullptr, &err)) {
                Send(to_parent, "failed: " + err.Describe());
                ::_exit(1);
            }
        }
        Send(to_parent, "");
        for (;;) ::pause();
    });
    std::string report = "no report";
    ASSERT_TRUE(Receive(child->from, &report));
    ASSERT_EQ(report, "");
    child->Kill();
    ASSERT_EQ(Sql(path_, "SELECT count(*) FROM keys_records"), std::vector<std::string>{"0"})
        << "nothing was merged before the kill";

    const auto check = [&](quillmere::RecordLibrary& library) {
        for (int n = 0; n < kPages; ++n) {
            std::vector<bool> known;
            ASSERT_TRUE(library.Lookup(NumberedPage(n, kRecords).texts, &known, nullptr));
            EXPECT_EQ(std::count(known.begin(), known.end(), true), kRecords + 1) << "page " << n;
        }
        std::vector<bool> known;
        ASSERT_TRUE(library.Lookup({"p0-r0", "p0-r" + std::to_string(kRecords)}, &known, nullptr));
        EXPECT_EQ(known, (std::vector<bool>{true, false}));
    };
    // Read back by an object that does not merge them.
    check(*Opened());
    // Then merged, chunk by chunk, by one that merges at every write, and
    // found in the key table by a new object.
    options_.merge_batch = 1;
    {
        auto library = Opened();
        for (int n = kPages; n < kPages + 40; ++n) {
            std::vector<bool> known;
            ASSERT_TRUE(library->Record(NumberedPage(n, 1), &known, nullptr));
            EXPECT_EQ(known, (std::vector<bool>{true, false}));
        }
    }
    EXPECT_EQ(Sql(path_, "SELECT count(*) FROM records r WHERE r.id <= " +
                             std::to_string(kPages * kRecords + 1) +
                             " AND NOT EXISTS (SELECT 1 FROM keys_records k WHERE k.id = r.id)"),
              std::vector<std::string>{"0"})
        << "every key the killed process left is merged";
    check(*Opened());
    std::vector<LibraryRow> shared;
    ASSERT_TRUE(Opened()->Page({"shared", LibraryColumn::kText}, {}, -1, &shared, nullptr));
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_EQ(shared[0].seen, kPages + 40);
}

// An object keeps the keys of rows not yet merged and a filter of every key;
// it sees the rows another instance deletes and puts back.
TEST_P(RecordLibraryBackendTest, AnotherInstancesDeletionsAndUndosAreSeen) {
    auto writer = Opened();
    auto window = Opened();
    IoError err;
    ASSERT_TRUE(writer->Record(Page("k", "u", 100, {"a", "b", "c"}), nullptr, &err)) << err;
    const std::vector<LibraryRow> before = AllRows(*window);
    ASSERT_EQ(before.size(), 3u);
    LibraryUndo undo = 0;
    ASSERT_TRUE(window->Delete({before[0].id}, &undo, &err)) << err;
    std::vector<bool> known;
    ASSERT_TRUE(writer->Lookup({"a", "b"}, &known, &err)) << err;
    EXPECT_EQ(known, (std::vector<bool>{false, true})) << "a was deleted";
    ASSERT_TRUE(writer->Record(Page("k2", "u2", 200, {"a", "d"}), &known, &err)) << err;
    EXPECT_EQ(known, (std::vector<bool>{false, false}));
    // Put back: a becomes one row again, with its first id.
    ASSERT_TRUE(window->Undo(undo, &err)) << err;
    ASSERT_TRUE(writer->Record(Page("k3", "u3", 300, {"a"}), &known, &err)) << err;
    EXPECT_EQ(known, std::vector<bool>{true});
    std::vector<LibraryRow> a;
    ASSERT_TRUE(window->Page({"a", LibraryColumn::kText}, {}, -1, &a, &err)) << err;
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].id, before[0].id);
    EXPECT_EQ(Sum(a[0]), (Summary{"a", "k", "u", 100, 300, 3}));

    // A record put back after a writer made its filter is not new to it.
    ASSERT_TRUE(window->Record(Page("k", "u", 400, {"x"}), nullptr, &err)) << err;
    std::vector<LibraryRow> x;
    ASSERT_TRUE(window->Page({"x", LibraryColumn::kText}, {}, -1, &x, &err)) << err;
    ASSERT_EQ(x.size(), 1u);
    ASSERT_TRUE(window->Delete({x[0].id}, &undo, &err)) << err;
    auto late = Opened();
    ASSERT_TRUE(late->Record(Page("k", "u", 500, {"y"}), &known, &err)) << err;
    ASSERT_TRUE(window->Undo(undo, &err)) << err;
    ASSERT_TRUE(late->Record(Page("k", "u", 600, {"x"}), &known, &err)) << err;
    EXPECT_EQ(known, std::vector<bool>{true});
    EXPECT_EQ(Summaries(AllRows(*late, {"x", LibraryColumn::kText})),
              (std::vector<Summary>{{"x", "k", "u", 400, 600, 2}}));
    EXPECT_EQ(AllRows(*writer).size(), 6u);
    // The key table names only rows that are there.
    if (!postgres()) {
        EXPECT_EQ(Sql(path_,
                      "SELECT count(*) FROM keys_records WHERE id NOT IN"
                      " (SELECT id FROM records)"),
                  std::vector<std::string>{"0"});
    }
}

TEST_F(RecordLibraryTest, DamagedFilesAreKeptAsideAndANewOneMade) {
    // A whole library of a few hundred rows, closed.
    {
        auto library = Opened();
        for (int n = 0; n < 30; ++n) {
            ASSERT_TRUE(library->Record(NumberedPage(n, 20), nullptr, nullptr));
        }
    }
    ASSERT_FALSE(fs::exists(path_ + "-wal")) << "closing copied the log into the file";
    const std::string valid = ReadFile(path_);
    ASSERT_GT(valid.size(), 20u * 4096);
    // A copy changed through SQLite itself.
    const auto altered = [&](const std::string& sql) {
        const std::string copy = root_ + "/altered.sqlite";
        WriteFile(copy, valid);
        const std::vector<std::string> result = Sql(copy, sql);
        EXPECT_TRUE(result.empty() || result[0].rfind("error", 0) != 0) << result[0];
        Sql(copy, "PRAGMA journal_mode = DELETE");
        std::string bytes = ReadFile(copy);
        fs::remove(copy);
        return bytes;
    };
    std::mt19937 random(5);
    std::string noise(9000, '\0');
    for (char& c : noise) c = static_cast<char>(random());

    struct Case {
        std::string name;
        std::string bytes;
        const char* found;  // nullptr: opening finds nothing wrong
    };
    std::vector<Case> cases = {
        {"random bytes", noise, "at opening"},
        {"text", "hello\n", "at opening"},
        {"random bytes behind the header", valid.substr(0, 100) + noise, "at opening"},
        {"tables of another program",
         altered("DROP TABLE records; DROP TABLE origins; DROP TABLE meta;"
                 " PRAGMA user_version = 0; CREATE TABLE notes(x)"),
         "at opening"},
        {"a table missing", altered("DROP TABLE meta"), "at opening"},
        {"format 1, of development versions", altered("PRAGMA user_version = 1"), "at opening"},
        {"one byte cut off", valid.substr(0, valid.size() - 1), "at opening"},
    };
    for (std::size_t cut :
         {std::size_t{4096}, std::size_t{8192}, valid.size() / 2, valid.size() - 4096}) {
        cases.push_back({"cut at " + std::to_string(cut), valid.substr(0, cut), "at opening"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        WriteFile(path_, c.bytes);
        LibraryOpening opening;
        auto library = std::make_unique<SqliteRecordLibrary>(path_);
        IoError err;
        ASSERT_TRUE(library->Open(&opening, &err)) << err;
        std::string aside = opening.damaged_kept_as;
        // What opening did not find, a full read does.
        std::vector<LibraryRow> rows;
        ASSERT_TRUE(library->Page({}, {}, -1, &rows, &err)) << err;
        std::int64_t count = -1;
        ASSERT_TRUE(library->Count({"p1", LibraryColumn::kText}, &count, &err)) << err;
        for (const std::string& later : library->TakeDamagedFiles()) {
            EXPECT_EQ(aside, "") << "found twice";
            aside = later;
        }
        EXPECT_TRUE(library->TakeDamagedFiles().empty()) << "told once";
        ASSERT_THAT(aside, StartsWith(path_ + ".damaged-"));
        EXPECT_EQ(ReadFile(aside), c.bytes) << "kept aside as it was";
        EXPECT_TRUE(rows.empty());
        EXPECT_EQ(count, 0);
        // The new library works.
        std::vector<bool> known;
        ASSERT_TRUE(library->Record(Page("k", "u", 1, {"p1-r1"}), &known, &err)) << err;
        EXPECT_EQ(known, std::vector<bool>{false});
        EXPECT_EQ(Sql(path_, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
        library.reset();
        EXPECT_THAT(Files(), ::testing::Contains(fs::path(aside).filename().string()));
    }
}

// Damage that opening does not reach shows in use: the library is kept aside
// there, the call runs again on a new one, and the caller hears of it once;
// another object on the same file follows to the new one at its next call.
TEST_F(RecordLibraryTest, DamageFoundInUseIsKeptAside) {
    {
        auto library = Opened();
        for (int n = 0; n < 40; ++n) {
            ASSERT_TRUE(library->Record(NumberedPage(n, 20), nullptr, nullptr));
        }
    }
    // A leaf page of the records table in the middle of the file: neither the
    // first nor the last of the table, so opening does not read it.
    const std::vector<std::string> leaves =
        Sql(path_,
            "SELECT pageno FROM dbstat WHERE name = 'records' AND pagetype = 'leaf'"
            " ORDER BY pageno");
    ASSERT_GT(leaves.size(), 4u);
    const std::int64_t page = std::stoll(leaves[leaves.size() / 2]);
    std::string bytes = ReadFile(path_);
    for (std::size_t i = 0; i < 4096; ++i) bytes[(page - 1) * 4096 + i] = static_cast<char>(i * 7);
    WriteFile(path_, bytes);

    LibraryOpening opening;
    auto library = Opened(&opening);
    auto other = Opened();
    EXPECT_EQ(opening.damaged_kept_as, "");
    // Rows read before the damaged page came from the damaged file: the
    // read fails (once, not for good) rather than run again.
    std::vector<LibraryRow> rows;
    IoError err;
    EXPECT_FALSE(library->Page({}, {}, -1, &rows, &err));
    EXPECT_THAT(err.Describe(), HasSubstr("damaged"));
    EXPECT_FALSE(library->failed());
    const std::vector<std::string> damaged = library->TakeDamagedFiles();
    ASSERT_EQ(damaged.size(), 1u);
    EXPECT_THAT(damaged[0], StartsWith(path_ + ".damaged-"));
    EXPECT_EQ(ReadFile(damaged[0]), bytes);
    EXPECT_TRUE(library->TakeDamagedFiles().empty());
    ASSERT_TRUE(library->Page({}, {}, -1, &rows, &err)) << err;
    EXPECT_TRUE(rows.empty());

    std::vector<bool> known;
    ASSERT_TRUE(library->Record(Page("k", "u", 1, {"p1-r1"}), &known, &err)) << err;
    EXPECT_EQ(known, std::vector<bool>{false});
    ASSERT_TRUE(other->Lookup({"p1-r1", "p2-r2"}, &known, &err)) << err;
    EXPECT_EQ(known, (std::vector<bool>{true, false})) << "the other object follows";
    EXPECT_TRUE(other->TakeDamagedFiles().empty()) << "the other object moved nothing";
}

TEST_F(RecordLibraryTest, ANewerFormatIsRefusedAndLeftAsItIs) {
    Opened()->Record(Page("k", "u", 1, {"a"}), nullptr, nullptr);
    ASSERT_EQ(Sql(path_, "PRAGMA user_version = 7"), std::vector<std::string>{});
    const std::string before = ReadFile(path_);
    const std::vector<std::string> files = Files();

    SqliteRecordLibrary library(path_);
    IoError err;
    LibraryOpening opening;
    EXPECT_FALSE(library.Open(&opening, &err));
    EXPECT_THAT(err.Describe(), HasSubstr(path_));
    EXPECT_THAT(err.Describe(), HasSubstr("format 7"));
    EXPECT_TRUE(library.failed());
    EXPECT_EQ(library.error(), err);
    EXPECT_EQ(opening.damaged_kept_as, "");
    IoError again;
    EXPECT_FALSE(library.Record(Page("k", "u", 2, {"b"}), nullptr, &again));
    EXPECT_EQ(again, err);
    EXPECT_EQ(ReadFile(path_), before);
    EXPECT_EQ(Files(), files);
}

// Runs `body` in a child process as the user nobody when the test runs as
// root (root writes into read-only folders), else in this one; `body` returns
// "" or what went wrong.
std::string AsUser(const std::string& root, const std::function<std::string()>& body) {
    if (::geteuid() != 0) return body();
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(root, ec)) {
        if (::lchown(entry.path().c_str(), 65534, 65534) != 0) return "cannot chown";
    }
    if (::chown(root.c_str(), 65534, 65534) != 0) return "cannot chown";
    auto child = Child::Start([&](int to_parent) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) Send(to_parent, "cannot become nobody");
        Send(to_parent, body());
    });
    std::string report = "no report";
    Receive(child->from, &report);
    child->Wait();
    return report;
}

TEST_F(RecordLibraryTest, AFolderOrFileThatCannotBeWrittenFailsOnce) {
    const auto fails_for_good = [&](const std::string& path, const std::string& reason) {
        SqliteRecordLibrary library(path);
        IoError err;
        if (library.Open(nullptr, &err)) return std::string("opened");
        const std::string message = err.Describe();
        if (!library.failed() || library.error() != err) return "not failed for good: " + message;
        if (message.find(path) == std::string::npos || message.find(reason) == std::string::npos) {
            return "the message lacks the path or \"" + reason + "\": " + message;
        }
        IoError again;
        if (library.Record(Page("k", "u", 1, {"a"}), nullptr, &again) || again != err) {
            return "a later call did not fail the same way: " + again.Describe();
        }
        return std::string();
    };
    fs::create_directories(root_ + "/read-only");
    fs::create_directories(root_ + "/with-library");
    {
        SqliteRecordLibrary library(root_ + "/with-library/library.sqlite");
        ASSERT_TRUE(library.Open(nullptr, nullptr));
        ASSERT_TRUE(library.Record(Page("k", "u", 1, {"a"}), nullptr, nullptr));
    }
    fs::create_directories(root_ + "/read-only-file");
    {
        SqliteRecordLibrary library(root_ + "/read-only-file/library.sqlite");
        ASSERT_TRUE(library.Open(nullptr, nullptr));
    }
    WriteFile(root_ + "/file", "x");
    EXPECT_EQ(fails_for_good(root_ + "/file/quillmere/library.sqlite", std::strerror(ENOTDIR)), "");
    EXPECT_EQ(fails_for_good("", "HOME"), "");
    const std::string report = AsUser(root_, [&] {
        fs::permissions(root_ + "/read-only", fs::perms::owner_read | fs::perms::owner_exec);
        fs::permissions(root_ + "/with-library", fs::perms::owner_read | fs::perms::owner_exec);
        fs::permissions(root_ + "/read-only-file/library.sqlite", fs::perms::owner_read);
        std::string what =
            fails_for_good(root_ + "/read-only/library.sqlite", std::strerror(EACCES));
        if (what.empty()) {
            what = fails_for_good(root_ + "/with-library/library.sqlite", std::strerror(EACCES));
        }
        if (what.empty())
            what = fails_for_good(root_ + "/read-only-file/library.sqlite", "read-only");
        return what;
    });
    EXPECT_EQ(report, "");
}

TEST_F(RecordLibraryTest, AFullDiskFailsOnceAndKeepsWhatWasCommitted) {
    auto child = Child::Start([&](int to_parent) {
        SqliteRecordLibrary library(path_);
        IoError err;
        if (!library.Open(nullptr, &err) ||
            !library.Record(Page("k", "u", 1, {"kept"}), nullptr, &err)) {
            Send(to_parent, "first page: " + err.Describe());
            ::_exit(1);
        }
        // Files may grow by only a little more.
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1 << 20, 1 << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        for (int n = 0; n < 1000; ++n) {
            PageSightings page = Page("k", "u", 2, {});
            for (int i = 0; i < 100; ++i) {
                page.texts.push_back(std::to_string(n) + "-" + std::to_string(i) +
                                     std::string(200, 'y'));
            }
            if (!library.Record(page, nullptr, &err)) break;
        }
        std::int64_t count = 0;
        const bool quiet = library.failed() && err == library.error() &&
                           !library.Record(Page("k", "u", 3, {"after"}), nullptr, nullptr) &&
                           !library.Count({}, &count, nullptr);
        Send(to_parent, quiet ? err.Describe() : "did not fail for good: " + err.Describe());
        ::_exit(0);
    });
    std::string err;
    ASSERT_TRUE(Receive(child->from, &err));
    child->Wait();
    EXPECT_THAT(err, HasSubstr(path_));
    EXPECT_THAT(err, HasSubstr(std::strerror(EFBIG)));
    LibraryOpening opening;
    auto library = Opened(&opening);
    EXPECT_EQ(opening.damaged_kept_as, "");
    std::vector<bool> known;
    ASSERT_TRUE(library->Lookup({"kept", "after"}, &known, nullptr));
    EXPECT_EQ(known, (std::vector<bool>{true, false}));
    EXPECT_EQ(Sql(path_, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

TEST(RecordLibraryPathTest, FollowsXdgDataHome) {
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    const std::string saved_data = data ? data : "";
    const std::string saved_home = home ? home : "";
    ::setenv("XDG_DATA_HOME", "/x/data", 1);
    ::setenv("HOME", "/h", 1);
    EXPECT_EQ(quillmere::DefaultLibraryPath(), "/x/data/quillmere/library.sqlite");
    ::setenv("XDG_DATA_HOME", "relative", 1);
    EXPECT_EQ(quillmere::DefaultLibraryPath(), "/h/.local/share/quillmere/library.sqlite");
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(quillmere::DefaultLibraryPath(), "/h/.local/share/quillmere/library.sqlite");
    ::unsetenv("HOME");
    EXPECT_EQ(quillmere::DefaultLibraryPath(), "");
    if (data) ::setenv("XDG_DATA_HOME", saved_data.c_str(), 1);
    if (home) ::setenv("HOME", saved_home.c_str(), 1);
}

// A library on the PostgreSQL server alone: a new database for each test.
class PgRecordLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Server().available()) GTEST_SKIP() << Server().skipReason();
        static int databases = 0;
        database_ = "alone_" + std::to_string(++databases);
        ASSERT_TRUE(Server().CreateDatabase(database_)) << Server().error();
        address_ = Server().address(database_);
    }

    std::unique_ptr<PgRecordLibrary> Opened() const {
        auto library = std::make_unique<PgRecordLibrary>(address_);
        IoError err;
        EXPECT_TRUE(library->Open(nullptr, &err)) << err;
        return library;
    }

    std::string database_;
    std::string address_;
};

// Two machines capture the same new records at the same moment, in the same
// order and in opposite orders (which makes the server pick one of the two
// to give way): each record is one row with both sightings, and exactly one
// of the two is told it was new.
TEST_F(PgRecordLibraryTest, TwoMachinesRecordingTheSameNewRecordsMakeOneRowEach) {
    constexpr int kRounds = 30;
    constexpr int kTexts = 100;
    auto one = Opened();
    auto two = Opened();
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::string> texts;
        for (int i = 0; i < kTexts; ++i) {
            texts.push_back("r" + std::to_string(round) + "-" + std::to_string(i));
        }
        std::vector<std::string> others = texts;
        if (round % 2 == 1) std::reverse(others.begin(), others.end());
        std::vector<bool> known_one;
        std::vector<bool> known_two;
        IoError err_one;
        IoError err_two;
        bool ok_two = false;
        std::atomic<bool> go{false};
        std::thread other([&] {
            while (!go) std::this_thread::yield();
            ok_two = two->Record(Page("k2", "u2", 200, others), &known_two, &err_two);
        });
        go = true;
        const bool ok_one = one->Record(Page("k1", "u1", 100, texts), &known_one, &err_one);
        other.join();
        ASSERT_TRUE(ok_one) << err_one;
        ASSERT_TRUE(ok_two) << err_two;
        if (round % 2 == 1) std::reverse(known_two.begin(), known_two.end());
        for (int i = 0; i < kTexts; ++i) {
            EXPECT_NE(known_one[i], known_two[i]) << texts[i] << ": exactly one was first";
        }
    }
    const std::vector<LibraryRow> rows = AllRows(*one);
    EXPECT_EQ(rows.size(), static_cast<std::size_t>(kRounds * kTexts));
    for (const LibraryRow& row : rows) {
        EXPECT_EQ(row.seen, 2) << row.text;
        EXPECT_EQ(row.first_seen, 100) << row.text;
        EXPECT_EQ(row.keyword, "k1") << "the earlier sighting is the first";
        EXPECT_EQ(row.last_seen, 200) << row.text;
    }
}

TEST_F(PgRecordLibraryTest, ANewerFormatIsRefusedAndLeftAsItIs) {
    ASSERT_TRUE(Opened()->Record(Page("k", "u", 1, {"a"}), nullptr, nullptr));
    Server().Query(database_, "UPDATE quillmere_library SET format = 7");
    ASSERT_EQ(ServerValue(database_, "SELECT format FROM quillmere_library"), "7");

    PgRecordLibrary library(address_);
    IoError err;
    EXPECT_FALSE(library.Open(nullptr, &err));
    EXPECT_THAT(err.Describe(), HasSubstr(address_));
    EXPECT_THAT(err.Describe(), HasSubstr("format 7"));
    EXPECT_TRUE(library.failed());
    EXPECT_FALSE(library.lost());
    IoError again;
    EXPECT_FALSE(library.Record(Page("k", "u", 2, {"b"}), nullptr, &again));
    EXPECT_EQ(again, err);
    EXPECT_EQ(ServerValue(database_, "SELECT format FROM quillmere_library"), "7");
    EXPECT_EQ(ServerValue(database_, "SELECT count(*) FROM quillmere_records"), "1");
}

// Where a library is, as `quillmere batch --library` and the window's setting
// name it.
TEST(LibraryLocationTest, PicksTheLibraryAndRefusesPasswords) {
    const struct {
        std::string location;
        const char* kind;  // "sqlite", "postgresql" or "" (refused)
    } cases[] = {
        {"/tmp/some/library.sqlite", "sqlite"},
        {"relative.sqlite", "sqlite"},
        {"postgresql://quill@db.example/harvest", "postgresql"},
        {"postgres://quill@db.example:5433/harvest?sslmode=require", "postgresql"},
        {"postgresql:///harvest?host=/run/postgresql", "postgresql"},
        {"postgresql://quill:secret@db.example/harvest", ""},
        {"postgres://quill:secret@db.example/harvest", ""},
        {"postgresql://quill@db.example/harvest?password=secret", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        IoError err;
        const std::unique_ptr<RecordLibrary> library =
            quillmere::MakeRecordLibrary(c.location, &err);
        if (std::string(c.kind).empty()) {
            EXPECT_EQ(library, nullptr);
            EXPECT_THAT(err.Describe(), HasSubstr(".pgpass"));
            EXPECT_THAT(err.Describe(), Not(HasSubstr("secret")));
            continue;
        }
        ASSERT_NE(library, nullptr) << err;
        EXPECT_FALSE(err.failed());
        EXPECT_EQ(library->name(), c.location);
        EXPECT_EQ(dynamic_cast<PgRecordLibrary*>(library.get()) != nullptr,
                  std::string(c.kind) == "postgresql");
    }
}

}  // namespace
