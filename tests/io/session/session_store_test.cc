// The session store keeps the rows and values of a session on disk, one
// committed transaction per change, and the stores (and old journals) of
// processes that are gone can be claimed and read back, damaged or not.
#include "io/session/session_store.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "full_disk.h"
#include "io/session/earlier_sessions.h"

namespace fs = std::filesystem;
using quillmere::ClaimEarlierSessions;
using quillmere::EarlierSession;
using quillmere::IoError;
using quillmere::RowChange;
using quillmere::SessionStore;
using quillmere::StoredRow;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::string_literals;

namespace quillmere {
void PrintTo(const StoredRow& row, std::ostream* os) {
    *os << "{" << row.position << ", " << ::testing::PrintToString(row.text) << ", "
        << ::testing::PrintToString(row.keyword) << ", " << ::testing::PrintToString(row.address)
        << ", " << ::testing::PrintToString(row.time) << ", "
        << ::testing::PrintToString(row.captured_text) << "}";
}
}  // namespace quillmere

namespace {

using Rows = std::vector<StoredRow>;
using Values = std::map<std::string, std::string>;
// One step a store takes; false when it fails.
using Step = std::function<bool(SessionStore&)>;

StoredRow Row(std::int64_t position, std::string text, std::string keyword = "",
              std::string address = "", std::string time = "") {
    return StoredRow{position, std::move(text), std::move(keyword), std::move(address),
                     std::move(time)};
}

// `row`, edited since it was captured as `captured`.
StoredRow Edited(StoredRow row, std::string captured) {
    row.captured_text = std::move(captured);
    return row;
}

Step Upsert(Rows rows) {
    return [rows](SessionStore& s) { return s.Apply(RowChange{{}, rows, false, {}}); };
}
Step Remove(std::vector<std::int64_t> positions) {
    return [positions](SessionStore& s) { return s.Apply(RowChange{positions, {}, false, {}}); };
}
Step Change(RowChange change) {
    return [change](SessionStore& s) { return s.Apply(change); };
}
Step Set(std::string key, std::string value) {
    return [key, value](SessionStore& s) { return s.SetValue(key, value); };
}
Step Unset(std::string key) {
    return [key](SessionStore& s) { return s.RemoveValue(key); };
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
    // SIGKILL, then waits for it.
    void Kill() const {
        ::kill(pid, SIGKILL);
        Wait();
    }
    void Wait() const {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    ~Child() {
        if (from >= 0) ::close(from);
    }
};

class SessionStoreTest : public ::testing::Test {
protected:
    SessionStoreTest() {
        char tmpl[] = "/tmp/quillmere-store-XXXXXX";
        root_ = ::mkdtemp(tmpl);
        folder_ = root_ + "/state/quillmere";
    }
    ~SessionStoreTest() override {
        std::error_code ec;
        fs::permissions(root_, fs::perms::owner_all, ec);
        for (const auto& entry : fs::recursive_directory_iterator(root_, ec)) {
            if (entry.is_directory()) fs::permissions(entry.path(), fs::perms::owner_all, ec);
        }
        fs::remove_all(root_);
    }

    // The databases in the folder, without their logs.
    std::vector<std::string> Databases() const {
        std::vector<std::string> names;
        for (const std::string& name : Files()) {
            if (name.ends_with(".sqlite")) names.push_back(name);
        }
        return names;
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

    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void Write(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // Runs `steps` on a store in a child process that then ends without a
    // clean end, leaving its store behind. Returns "" or what failed.
    std::string LeaveSessionBehind(const std::vector<Step>& steps) const {
        auto child = Child::Start([&](int to_parent) {
            SessionStore store(folder_);
            for (std::size_t i = 0; i < steps.size(); ++i) {
                if (!steps[i](store)) {
                    Send(to_parent, "step " + std::to_string(i) + ": " + store.error().Describe());
                    ::_exit(1);
                }
            }
            Send(to_parent, "");
            ::_exit(0);
        });
        std::string report = "the child reported nothing";
        Receive(child->from, &report);
        child->Wait();
        return report;
    }

    // The bytes of a whole, cleanly closed store holding `rows` and `values`.
    std::string ValidDatabase(const Rows& rows, const Values& values) {
        std::vector<Step> steps = {Upsert(rows)};
        for (const auto& [key, value] : values) steps.push_back(Set(key, value));
        EXPECT_EQ(LeaveSessionBehind(steps), "");
        auto sessions = ClaimEarlierSessions(folder_);
        EXPECT_EQ(sessions.size(), 1u);
        if (sessions.empty()) return {};
        EXPECT_EQ(sessions[0]->rows(), rows);
        // Claiming copied the log into the database: the file alone is whole.
        EXPECT_FALSE(fs::exists(sessions[0]->path() + "-wal"));
        std::string bytes = Read(sessions[0]->path());
        IoError err;
        EXPECT_TRUE(sessions[0]->Remove(&err)) << err;
        return bytes;
    }

    std::string root_;
    std::string folder_;
};

const std::string kNul("nul\0inside", 10);
const std::string kInvalidUtf8 = "\xFF\xFE\xC3(\x80";

TEST_F(SessionStoreTest, ChangesReadBackInPositionOrderWithExactBytes) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    const Rows awkward = {
        Row(kMin, "lowest"),
        Row(-5, "a\r\nb", "kw", "http://shop.taobao.com/x?a=1&b=2", "2024-05-01T10:00:00+08:00"),
        Row(0, kNul, kNul, kNul, kNul),
        Row(7, kInvalidUtf8, kInvalidUtf8, "淘宝", "2024-05-01T10:00:01Z"),
        Row(1000, ""),
        Row(1001, std::string(100000, 'x'), "big"),
        Row(kMax, "highest"),
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
        Rows rows;
        Values values;
    } cases[] = {
        {"append, out of order and sparse",
         {Upsert({awkward[6], awkward[2], awkward[0]}),
          Upsert({awkward[1], awkward[3], awkward[4], awkward[5]})},
         awkward,
         {}},
        {"remove some, and one that is not there",
         {Upsert({Row(1, "a"), Row(2, "b"), Row(3, "c"), Row(4, "d"), Row(5, "e")}),
          Remove({2, 4, 99})},
         {Row(1, "a"), Row(3, "c"), Row(5, "e")},
         {}},
        {"insert between and replace in the middle",
         {Upsert({Row(10, "a"), Row(20, "b"), Row(30, "c")}),
          Upsert({Row(15, "new", "k", "u", "t"), Row(20, "B", "k2")})},
         {Row(10, "a"), Row(15, "new", "k", "u", "t"), Row(20, "B", "k2"), Row(30, "c")},
         {}},
        {"removed then put back in one change",
         {Upsert({Row(1, "a"), Row(2, "b")}), Change(RowChange{{2}, {Row(2, "again")}, false, {}})},
         {Row(1, "a"), Row(2, "again")},
         {}},
        {"rows edited since their capture keep the text as captured",
         {Upsert({Row(1, "a", "k", "u", "t"), Row(2, "b", "k", "u", "t"), Row(3, "c")}),
          Upsert({Edited(Row(1, "new a", "k", "u", "t"), "a"),
                  Edited(Row(2, "", "k", "u", "t"), "b"),
                  Edited(Row(4, kInvalidUtf8, "k", "u", "t"), kNul),
                  Edited(Row(5, "e", "k", "u", "t"), "")})},
         {Edited(Row(1, "new a", "k", "u", "t"), "a"), Edited(Row(2, "", "k", "u", "t"), "b"),
          Row(3, "c"), Edited(Row(4, kInvalidUtf8, "k", "u", "t"), kNul),
          Edited(Row(5, "e", "k", "u", "t"), "")},
         {}},
        {"clear all then add in one change",
         {Upsert({Row(1, "a"), Row(2, "b")}), Change(RowChange{{}, {Row(5, "e")}, true, {}})},
         {Row(5, "e")},
         {}},
        {"values set, replaced and removed",
         {Set("batch", "a\r\nb"), Set(kNul, kInvalidUtf8), Set("place", "3"), Set("place", "4"),
          Set("gone", "x"), Unset("gone"), Unset("never set")},
         {},
         {{"batch", "a\r\nb"}, {kNul, kInvalidUtf8}, {"place", "4"}}},
        {"rows and values",
         {Upsert({Row(1, "a")}), Set("place", "1")},
         {Row(1, "a")},
         {{"place", "1"}}},
        {"rows and values in one change",
         {Upsert({Row(1, "a")}), Set("gone", "x"),
          Change(RowChange{{1}, {Row(2, "b")}, false, {{"place", "2"}, {"gone", std::nullopt}}})},
         {Row(2, "b")},
         {{"place", "2"}}},
        {"a value alone makes the file",
         {Change(RowChange{{}, {}, false, {{"place", "1"}, {"never set", std::nullopt}}})},
         {},
         {{"place", "1"}}},
        {"emptied again: deleted, not offered",
         {Upsert({Row(1, "a")}), Set("k", "v"), Change(RowChange{{}, {}, true, {}}), Unset("k")},
         {},
         {}},
        {"nothing but removals: no file at all",
         {Remove({1}), Change(RowChange{{}, {}, true, {}}), Unset("k")},
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(LeaveSessionBehind(c.steps), "");
        IoError err;
        std::vector<IoError> problems;
        auto sessions = ClaimEarlierSessions(folder_, &problems);
        EXPECT_THAT(problems, ::testing::IsEmpty());
        if (c.rows.empty() && c.values.empty()) {
            EXPECT_TRUE(sessions.empty());
            EXPECT_THAT(Files(), ::testing::IsEmpty());
            continue;
        }
        ASSERT_EQ(sessions.size(), 1u);
        const EarlierSession& session = *sessions[0];
        EXPECT_TRUE(session.readable()) << session.why();
        EXPECT_FALSE(session.old_format());
        EXPECT_EQ(session.rows(), c.rows);
        EXPECT_EQ(session.values(), c.values);
        ASSERT_TRUE(sessions[0]->Remove(&err)) << err;
        EXPECT_THAT(Files(), ::testing::IsEmpty());
    }
}

// A store of the first version, whose rows had no text as captured, is read
// as it was left: every row as captured.
TEST_F(SessionStoreTest, AStoreOfTheFirstVersionIsRead) {
    fs::create_directories(folder_);
    const std::string path = folder_ + "/session-00000000000000000001-42.sqlite";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE records(position INTEGER PRIMARY KEY, text BLOB NOT NULL,"
                           " keyword TEXT NOT NULL, address TEXT NOT NULL, time TEXT NOT NULL);"
                           "CREATE TABLE named_values(key TEXT PRIMARY KEY, value TEXT NOT NULL)"
                           " WITHOUT ROWID;"
                           "PRAGMA user_version = 1;"
                           "INSERT INTO records VALUES(1024, X'613062', 'k', 'u', 't');"
                           "INSERT INTO records VALUES(2048, 'typed', '', '', '');"
                           "INSERT INTO named_values VALUES('list.open_end', '1');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);

    IoError err;
    std::vector<IoError> problems;
    auto sessions = ClaimEarlierSessions(folder_, &problems);
    EXPECT_THAT(problems, ::testing::IsEmpty());
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_TRUE(sessions[0]->readable()) << sessions[0]->why();
    EXPECT_EQ(sessions[0]->rows(), (Rows{Row(1024, "a0b", "k", "u", "t"), Row(2048, "typed")}));
    EXPECT_EQ(sessions[0]->values(), (Values{{"list.open_end", "1"}}));
    EXPECT_TRUE(sessions[0]->filtered_rows().empty());
}

// Each row keeps the search engine it came from; a store of the version
// before, without engines, is read with none.
TEST_F(SessionStoreTest, RowsKeepTheirEngineAndStoresWithoutEnginesAreRead) {
    Rows rows = {Row(1, "a", "k", "u", "t"), Row(2, "b", "k", "u", "t"), Row(3, "typed")};
    rows[0].engine = "bing";
    rows[1].engine = "baidu";
    {
        SessionStore store(folder_);
        RowChange change;
        change.upserted = rows;
        IoError err;
        ASSERT_TRUE(store.Apply(change, &err)) << err;
        store.KeepFiles();
    }
    const std::string path = folder_ + "/session-00000000000000000001-43.sqlite";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE records(position INTEGER PRIMARY KEY, text BLOB NOT NULL,"
                           " keyword TEXT NOT NULL, address TEXT NOT NULL, time TEXT NOT NULL,"
                           " captured BLOB);"
                           "CREATE TABLE named_values(key TEXT PRIMARY KEY, value TEXT NOT NULL)"
                           " WITHOUT ROWID;"
                           "CREATE TABLE filtered_records(position INTEGER PRIMARY KEY,"
                           " text BLOB NOT NULL, keyword TEXT NOT NULL, address TEXT NOT NULL,"
                           " time TEXT NOT NULL, captured BLOB);"
                           "PRAGMA user_version = 3;"
                           "INSERT INTO records VALUES(7, 'old', 'k', 'u', 't', NULL);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);

    std::vector<IoError> problems;
    auto sessions = ClaimEarlierSessions(folder_, &problems);
    EXPECT_THAT(problems, ::testing::IsEmpty());
    ASSERT_EQ(sessions.size(), 2u);
    std::vector<Rows> found;
    for (const auto& session : sessions) {
        EXPECT_TRUE(session->readable()) << session->why();
        found.push_back(session->rows());
    }
    EXPECT_THAT(found, ::testing::UnorderedElementsAre(rows, Rows{Row(7, "old", "k", "u", "t")}));
}

// The filtered list has a table of its own: the same positions in both lists
// are different rows, and a "CLR" or a removal in one leaves the other as it
// was. A session that holds only filtered lines is offered, not deleted as
// empty.
TEST_F(SessionStoreTest, EachListKeepsItsOwnRows) {
    const auto filtered = [](RowChange change) {
        change.list = quillmere::SessionList::kFiltered;
        return Change(std::move(change));
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
        Rows rows;
        Rows filtered_rows;
    } cases[] = {
        {"the same positions in both",
         {Upsert({Row(1, "r1", "k", "u", "t"), Row(2, "r2")}),
          filtered(RowChange{{}, {Row(1, "f1"), Row(2, kNul)}, false, {}})},
         {Row(1, "r1", "k", "u", "t"), Row(2, "r2")},
         {Row(1, "f1"), Row(2, kNul)}},
        {"CLR of the filtered list leaves the result list",
         {Upsert({Row(1, "r1")}), filtered(RowChange{{}, {Row(1, "f1")}, false, {}}),
          filtered(RowChange{{}, {}, true, {}})},
         {Row(1, "r1")},
         {}},
        {"CLR of the result list leaves the filtered list",
         {Upsert({Row(1, "r1")}), filtered(RowChange{{}, {Row(1, "f1")}, false, {}}),
          Change(RowChange{{}, {}, true, {}})},
         {},
         {Row(1, "f1")}},
        {"a removal touches its own list only",
         {Upsert({Row(1, "r1"), Row(2, "r2")}),
          filtered(RowChange{{}, {Row(1, "f1"), Row(2, "f2")}, false, {}}),
          filtered(RowChange{{1}, {Row(3, "f3")}, false, {}})},
         {Row(1, "r1"), Row(2, "r2")},
         {Row(2, "f2"), Row(3, "f3")}},
        {"only filtered lines",
         {filtered(RowChange{{}, {Row(5, kInvalidUtf8)}, false, {}})},
         {},
         {Row(5, kInvalidUtf8)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(LeaveSessionBehind(c.steps), "");
        std::vector<IoError> problems;
        auto sessions = ClaimEarlierSessions(folder_, &problems);
        EXPECT_THAT(problems, ::testing::IsEmpty());
        ASSERT_EQ(sessions.size(), 1u);
        EXPECT_TRUE(sessions[0]->readable()) << sessions[0]->why();
        EXPECT_EQ(sessions[0]->rows(), c.rows);
        EXPECT_EQ(sessions[0]->filtered_rows(), c.filtered_rows);
        IoError err;
        ASSERT_TRUE(sessions[0]->Remove(&err)) << err;
    }
}

TEST_F(SessionStoreTest, NothingBeforeTheFirstChangeAndNothingAfterACleanEnd) {
    auto store = std::make_unique<SessionStore>(folder_);
    ASSERT_TRUE(store->Apply(RowChange{{1, 2}, {}, true, {}}));
    ASSERT_TRUE(store->RemoveValue("k"));
    EXPECT_TRUE(store->path().empty());
    EXPECT_FALSE(fs::exists(folder_)) << "no folder before the first row";

    ASSERT_TRUE(store->Apply(RowChange{{}, {Row(1, "a")}, false, {}}));
    ASSERT_TRUE(store->SetValue("k", "v"));
    const std::string name = fs::path(store->path()).filename().string();
    EXPECT_THAT(name, StartsWith("session-"));
    EXPECT_THAT(name, HasSubstr("-" + std::to_string(::getpid()) + ".sqlite"));
    EXPECT_EQ(fs::status(folder_).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(store->path()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(ClaimEarlierSessions(folder_).empty()) << "its own store is not an session";

    store.reset();
    EXPECT_THAT(Files(), ::testing::IsEmpty());
}

// The n-th change of the crash tests, made the same way in the child that
// applies it and in the test that checks what survived. Changes remove and
// replace rows and now and then empty the list; `row_bytes` sets their size.
RowChange NumberedChange(int n, std::size_t rows, std::size_t row_bytes) {
    RowChange change;
    change.clear_all = n % 7 == 0;
    for (std::int64_t p = n % 5; p < static_cast<std::int64_t>(rows * 2); p += 9) {
        change.removed.push_back(p * 3);
    }
    for (std::size_t i = 0; i < rows; ++i) {
        const auto position = static_cast<std::int64_t>((n * 37 + i * 3) % (rows * 4));
        std::string text = "change " + std::to_string(n) + " row " + std::to_string(i) + "\r\n";
        text.resize(row_bytes, static_cast<char>('a' + n % 26));
        change.upserted.push_back(Row(position, text, "kw" + std::to_string(n),
                                      "http://x/" + std::to_string(i), "2024-05-01T00:00:00Z"));
    }
    return change;
}

// The rows after changes 1..last.
Rows StateAfterChanges(int last, std::size_t rows, std::size_t row_bytes) {
    std::map<std::int64_t, StoredRow> model;
    for (int n = 1; n <= last; ++n) {
        const RowChange change = NumberedChange(n, rows, row_bytes);
        if (change.clear_all) model.clear();
        for (std::int64_t p : change.removed) model.erase(p);
        for (const StoredRow& row : change.upserted) model[row.position] = row;
    }
    Rows state;
    for (const auto& entry : model) state.push_back(entry.second);
    return state;
}

// Rows of the one session in `folder` (none when there is no session), which is
// then removed.
Rows ClaimAndRemove(const std::string& folder, Values* values = nullptr) {
    IoError err;
    std::vector<IoError> problems;
    auto sessions = ClaimEarlierSessions(folder, &problems);
    EXPECT_THAT(problems, ::testing::IsEmpty());
    EXPECT_LE(sessions.size(), 1u);
    if (sessions.empty()) return {};
    EXPECT_TRUE(sessions[0]->readable()) << sessions[0]->why();
    if (values != nullptr) *values = sessions[0]->values();
    Rows rows = sessions[0]->rows();
    EXPECT_TRUE(sessions[0]->Remove(&err)) << err;
    return rows;
}

TEST_F(SessionStoreTest, KilledBetweenChangesKeepsEveryCommittedChange) {
    constexpr int kChanges = 12;
    auto child = Child::Start([&](int to_parent) {
        SessionStore store(folder_);
        for (int n = 1; n <= kChanges; ++n) {
            if (!store.Apply(NumberedChange(n, 20, 50)) ||
                !store.SetValue("step", std::to_string(n))) {
                Send(to_parent, store.error().Describe());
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

    Values values;
    const Rows rows = ClaimAndRemove(folder_, &values);
    EXPECT_EQ(rows, StateAfterChanges(kChanges, 20, 50));
    EXPECT_EQ(values, (Values{{"step", std::to_string(kChanges)}}));
}

// The child applies large changes one after another and reports each commit;
// it is killed at a random moment, most likely inside a transaction. What the
// session holds is the state of the last reported change, or of the next one
// when it committed before its report went out, never anything in between.
TEST_F(SessionStoreTest, KilledInMidChangeKeepsTheLastCommittedState) {
    constexpr std::size_t kRows = 300;
    constexpr std::size_t kRowBytes = 6000;
    constexpr int kRounds = 6;
    constexpr int kChanges = 1000;
    std::mt19937 random(20240501);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string folder = folder_ + "/round" + std::to_string(round);
        auto child = Child::Start([&](int to_parent) {
            SessionStore store(folder);
            for (int n = 1; n <= kChanges; ++n) {
                if (!store.Apply(NumberedChange(n, kRows, kRowBytes))) {
                    Send(to_parent, "failed: " + store.error().Describe());
                    ::_exit(1);
                }
                Send(to_parent, std::to_string(n));
            }
            for (;;) ::pause();
        });
        std::string message;
        ASSERT_TRUE(Receive(child->from, &message));
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 300)(random)));
        child->Kill();
        int last = 0;
        do {
            ASSERT_THAT(message, ::testing::Not(StartsWith("failed")));
            last = std::stoi(message);
        } while (Receive(child->from, &message));
        ASSERT_LT(last, kChanges) << "the child ran out of changes";

        const Rows rows = ClaimAndRemove(folder);
        const Rows reported = StateAfterChanges(last, kRows, kRowBytes);
        const Rows next = StateAfterChanges(last + 1, kRows, kRowBytes);
        EXPECT_TRUE(rows == reported || rows == next)
            << "last reported change " << last << ": got " << rows.size() << " rows, expected "
            << reported.size() << " or " << next.size();
    }
}

// A way the disk refuses writes, made and lifted inside the child that
// writes; `prepare` runs in the test first and says why this system can't
// make the fault (empty: it can).
struct WriteFault {
    const char* name;
    std::function<std::string(const std::string& base)> prepare;
    std::function<void(const std::string& base)> make;
    std::function<void(const std::string& base)> lift;
    std::string reason;  // as the message ends
};

// Mounts a tmpfs of `size` at `folder` and fills it with "filler" until
// `room` bytes are left. Empty, or why it could not.
std::string MountNearlyFull(const std::string& folder, const char* size, std::size_t room) {
    if (::geteuid() != 0) return "mounting a tmpfs needs root";
    fs::create_directories(folder);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, size) != 0) {
        return std::string("can't mount a tmpfs: ") + std::strerror(errno);
    }
    struct statvfs st {};
    if (::statvfs(folder.c_str(), &st) != 0) return std::strerror(errno);
    const std::size_t free_bytes = static_cast<std::size_t>(st.f_bavail) * st.f_frsize;
    std::ofstream(folder + "/filler", std::ios::binary)
        << std::string(free_bytes > room ? free_bytes - room : 0, 'f');
    return {};
}

const WriteFault kWriteFaults[] = {
    {"file size limit", [](const std::string&) { return std::string(); },
     [](const std::string&) {
         // Files may grow by only a little more than the first change.
         ::signal(SIGXFSZ, SIG_IGN);
         rlimit limit{};
         ::getrlimit(RLIMIT_FSIZE, &limit);
         limit.rlim_cur = 256 * 1024;
         ::setrlimit(RLIMIT_FSIZE, &limit);
     },
     [](const std::string&) {
         rlimit limit{};
         ::getrlimit(RLIMIT_FSIZE, &limit);
         limit.rlim_cur = limit.rlim_max;
         ::setrlimit(RLIMIT_FSIZE, &limit);
     },
     "disk I/O error ("s + std::strerror(EFBIG) + ")"},
    {"full disk (SQLite's files fail)", [](const std::string&) { return std::string(); },
     [](const std::string&) { quillmere::test::FullDisk::Set(true); },
     [](const std::string&) { quillmere::test::FullDisk::Set(false); }, "database or disk is full"},
    {"full tmpfs",
     [](const std::string& base) { return MountNearlyFull(base, "size=2m", 160 * 1024); },
     [](const std::string&) {},
     [](const std::string& base) { ::unlink((base + "/filler").c_str()); },
     "database or disk is full"},
};

// A change that can't be written keeps the last commit on disk (a kill then
// leaves exactly that); the store is failed until a later change goes in,
// and the same change handed over again once the disk has room catches up.
TEST_F(SessionStoreTest, AFailedWriteKeepsTheLastCommitAndALaterOneCatchesUp) {
    RowChange large{{1}, {}, false, {{"place", "2"}}};
    for (int i = 0; i < 100; ++i) large.upserted.push_back(Row(i + 2, std::string(10000, 'y')));
    const Rows kept = {Row(1, "kept", "k", "u", "t")};
    Rows caught_up = large.upserted;
    caught_up.push_back(Row(200, "after"));
    // Every database from here on goes through the VFS that can fail.
    quillmere::test::FullDisk::Install();
    for (std::size_t n = 0; n < std::size(kWriteFaults); ++n) {
        const WriteFault& fault = kWriteFaults[n];
        SCOPED_TRACE(fault.name);
        const std::string base = root_ + "/fault" + std::to_string(n);
        if (const std::string skip = fault.prepare(base); !skip.empty()) {
            std::cout << "skipped: " << fault.name << ": " << skip << "\n";
            continue;
        }
        for (const bool recovers : {false, true}) {
            SCOPED_TRACE(recovers ? "the disk has room again" : "killed while it can't write");
            const std::string folder = base + (recovers ? "/recovers" : "/killed");
            auto child = Child::Start([&](int to_parent) {
                SessionStore store(folder);
                if (!store.Apply(RowChange{{}, kept, false, {}})) {
                    Send(to_parent, "first change: " + store.error().Describe());
                    ::_exit(1);
                }
                fault.make(base);
                IoError err;
                if (store.Apply(large, &err)) {
                    Send(to_parent, "the large change went in");
                    ::_exit(1);
                }
                if (!store.failed() || err != store.error()) {
                    Send(to_parent, "not failed, or another error: " + store.error().Describe());
                    ::_exit(1);
                }
                // Tried again, it fails again while the disk has no room.
                IoError again;
                if (store.Apply(large, &again) || again != err) {
                    Send(to_parent, "the second try: " + again.Describe());
                    ::_exit(1);
                }
                if (!recovers) {
                    Send(to_parent, err.Describe());
                    for (;;) ::pause();
                }
                fault.lift(base);
                if (!store.Apply(large) || store.failed() || store.error().failed() ||
                    !store.Apply(RowChange{{}, {Row(200, "after")}, false, {}})) {
                    Send(to_parent, "did not catch up: " + store.error().Describe());
                    ::_exit(1);
                }
                Send(to_parent, err.Describe());
                ::_exit(0);
            });
            std::string err;
            ASSERT_TRUE(Receive(child->from, &err));
            if (recovers) {
                child->Wait();
            } else {
                child->Kill();
            }
            EXPECT_THAT(err,
                        StartsWith("Cannot write the session store \"" + folder + "/session-"));
            EXPECT_THAT(err, ::testing::EndsWith(": " + fault.reason));
            Values values;
            const Rows rows = ClaimAndRemove(folder, &values);
            EXPECT_TRUE(rows == (recovers ? caught_up : kept))
                << rows.size() << " rows, the first " << (rows.empty() ? "" : rows[0].text);
            EXPECT_EQ(values, recovers ? (Values{{"place", "2"}}) : Values{});
        }
        if (std::string(fault.name) == "full tmpfs") ::umount2(base.c_str(), MNT_DETACH);
    }
}

// A disk full from the start: the store can't be made; nothing of it is left
// behind, and a later change makes it.
TEST_F(SessionStoreTest, AStoreThatCannotBeMadeLeavesNothingAndIsMadeLater) {
    auto child = Child::Start([&](int to_parent) {
        SessionStore store(folder_);
        quillmere::test::FullDisk::Set(true);
        IoError err;
        if (store.Apply(RowChange{{}, {Row(1, "first")}, false, {}}, &err) || !store.failed() ||
            !store.path().empty()) {
            Send(to_parent, "made while the disk was full");
            ::_exit(1);
        }
        std::string left;
        for (const std::string& name : Files()) left += name + " ";
        quillmere::test::FullDisk::Set(false);
        const bool made = store.Apply(RowChange{{}, {Row(1, "first")}, false, {}});
        Send(to_parent,
             err.Describe() + "|" + left + "|" + (made ? "made" : store.error().Describe()));
        ::_exit(0);
    });
    std::string report;
    ASSERT_TRUE(Receive(child->from, &report));
    child->Wait();
    EXPECT_THAT(report, StartsWith("Cannot create the session store \"" + folder_ + "/."));
    EXPECT_THAT(report, HasSubstr("\": database or disk is full||made"));
    EXPECT_EQ(ClaimAndRemove(folder_), (Rows{Row(1, "first")}));
}

TEST_F(SessionStoreTest, LiveStoresAreNotClaimedAndAnEarlierSessionIsClaimedOnce) {
    SessionStore mine(folder_);
    ASSERT_TRUE(mine.Apply(RowChange{{}, {Row(1, "mine")}, false, {}}));

    auto other = Child::Start([&](int to_parent) {
        SessionStore store(folder_);
        Send(to_parent, store.Apply(RowChange{{}, {Row(1, "other")}, false, {}})
                            ? ""
                            : store.error().Describe());
        for (;;) ::pause();
    });
    std::string report;
    ASSERT_TRUE(Receive(other->from, &report));
    ASSERT_EQ(report, "");

    IoError err;
    std::vector<IoError> problems;
    EXPECT_TRUE(ClaimEarlierSessions(folder_, &problems).empty()) << "both stores are alive";
    EXPECT_THAT(problems, ::testing::IsEmpty());
    EXPECT_EQ(Databases().size(), 2u);
    other->Kill();

    // Two instances start at once: only one of them gets the session.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<std::unique_ptr<Child>> claimers;
    for (int i = 0; i < 2; ++i) {
        claimers.push_back(Child::Start([&](int to_parent) {
            ::close(go[1]);
            auto sessions = ClaimEarlierSessions(folder_);
            std::string found;
            for (const auto& session : sessions) found += session->rows().at(0).text + ";";
            Send(to_parent, found);
            char c;
            while (::read(go[0], &c, 1) > 0) {
            }
        }));
    }
    ::close(go[0]);
    std::string claimed;
    for (const auto& claimer : claimers) {
        std::string found;
        ASSERT_TRUE(Receive(claimer->from, &found));
        claimed += found;
    }
    EXPECT_EQ(claimed, "other;");
    ::close(go[1]);
    for (const auto& claimer : claimers) claimer->Wait();

    // Neither claimer removed it: it is an session again, and mine lives on.
    EXPECT_EQ(ClaimAndRemove(folder_), (Rows{Row(1, "other")}));
    ASSERT_TRUE(mine.Apply(RowChange{{}, {Row(2, "still mine")}, false, {}})) << mine.error();
    EXPECT_EQ(Databases(), std::vector<std::string>{fs::path(mine.path()).filename().string()});
}

TEST_F(SessionStoreTest, EarlierSessionsComeOldestFirstAndHalfMadeOnesGo) {
    ASSERT_EQ(LeaveSessionBehind({Upsert({Row(1, "new store")})}), "");
    fs::create_directories(folder_);
    const std::string head = "quillmere-journal 1\n";
    Write(folder_ + "/session-00000000000000000002-7.journal", head + "1:b\n");
    Write(folder_ + "/session-00000000000000000001-9.journal", head + "1:a\n3:a2\r\n");
    Write(folder_ + "/session-00000000000000000003-8.journal", head);
    Write(folder_ + "/session-00000000000000000004-8.journal", head.substr(0, 5));
    Write(folder_ + "/.session-00000000000000000005-8.journal.new", "");
    Write(folder_ + "/.session-00000000000000000006-8.sqlite.new", "");
    Write(folder_ + "/.session-00000000000000000006-8.sqlite.new-wal", "x");
    Write(folder_ + "/session-00000000000000000007-8.sqlite-wal", "left by a removal cut short");
    Write(folder_ + "/notes.txt", "not a session");
    Write(folder_ + "/session-00000000000000000008-8.sqlite.damaged-20240101T000000Z", "x");

    IoError err;
    std::vector<IoError> problems;
    auto sessions = ClaimEarlierSessions(folder_, &problems);
    EXPECT_THAT(problems, ::testing::IsEmpty());
    ASSERT_EQ(sessions.size(), 3u);
    EXPECT_TRUE(sessions[0]->old_format());
    EXPECT_EQ(sessions[0]->rows(), (Rows{Row(1, "a"), Row(2, "a2\r")}));
    EXPECT_EQ(sessions[1]->rows(), (Rows{Row(1, "b")}));
    EXPECT_FALSE(sessions[2]->old_format());
    EXPECT_EQ(sessions[2]->rows(), (Rows{Row(1, "new store")}));
    for (const auto& session : sessions) EXPECT_TRUE(session->readable()) << session->why();

    for (const auto& session : sessions) ASSERT_TRUE(session->Remove(&err)) << err;
    EXPECT_EQ(Files(), (std::vector<std::string>{"notes.txt",
                                                 "session-00000000000000000008-8.sqlite.damaged-"
                                                 "20240101T000000Z"}));
}

TEST_F(SessionStoreTest, DamagedFilesAreReportedAndKeptAside) {
    const Rows rows = {Row(1, std::string(9000, 'a'), "k", "u", "t"), Row(2, "b"),
                       Row(3, std::string(20000, 'c'))};
    const std::string valid = ValidDatabase(rows, {{"place", "2"}});
    ASSERT_GT(valid.size(), 8u * 4096);

    // A copy of the valid database changed through SQLite.
    const auto altered = [&](const char* sql) {
        const std::string path = root_ + "/altered.sqlite";
        Write(path, valid);
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
        return Read(path);
    };
    // One record whose last bytes end the file: a cut that keeps every page
    // but the end of the last one loses none of the tables' structure.
    const std::string ends_in_a_record =
        ValidDatabase({Row(1, std::string(10000, 'r'), "k", "u", "2024-05-01T10:00:00Z")}, {});
    // The records table's only page (page 2) forgets that it holds a record.
    std::string lost_count = ends_in_a_record;
    ASSERT_EQ(lost_count.at(4096), '\x0D') << "page 2 is a leaf of a table";
    lost_count[4096 + 3] = lost_count[4096 + 4] = 0;

    std::mt19937 random(7);
    std::string noise(6000, '\0');
    for (char& c : noise) c = static_cast<char>(random());

    const std::string db_name = "session-00000000000000000001-42.sqlite";
    const std::string journal_name = "session-00000000000000000001-42.journal";
    const std::string head = "quillmere-journal 1\n";
    struct Case {
        std::string name;
        std::string file;
        std::string bytes;
        const char* why;  // nullptr: readable
        Rows rows = {};
    };
    std::vector<Case> cases = {
        {"the valid database itself", db_name, valid, nullptr, rows},
        {"empty file", db_name, "", "empty"},
        {"random bytes", db_name, noise, "not an SQLite database"},
        {"random bytes behind the header", db_name, valid.substr(0, 100) + noise, ""},
        {"text", db_name, "hello\n", "not an SQLite database"},
        {"unknown version", db_name, altered("PRAGMA user_version = 5"), "version 5"},
        {"missing table", db_name, altered("DROP TABLE named_values"), "tables"},
        {"tables of another program", db_name,
         altered("DROP TABLE records; CREATE TABLE records(x)"), ""},
        {"last byte cut off a record", db_name,
         ends_in_a_record.substr(0, ends_in_a_record.size() - 1), "cut short"},
        {"a page lost count of its records", db_name, lost_count, "damaged"},
        {"old journal",
         journal_name,
         head + "3:a\r\n\n3:b\0c\n2:\xFF\xFE\n5:torn"s,
         nullptr,
         {Row(1, "a\r\n"), Row(2, std::string("b\0c", 3)), Row(3, "\xFF\xFE")}},
        {"old journal without its header", journal_name, "3:abc\n", "not a session journal"},
    };
    for (std::size_t cut : {std::size_t{1}, std::size_t{99}, std::size_t{100}, std::size_t{512},
                            std::size_t{4095}, std::size_t{4096}, std::size_t{4097},
                            valid.size() / 2, valid.size() - 4096, valid.size() - 1}) {
        cases.push_back({"cut at " + std::to_string(cut), db_name, valid.substr(0, cut), ""});
    }
    for (int i = 0; i < 10; ++i) {
        const std::size_t cut =
            std::uniform_int_distribution<std::size_t>(1, valid.size() - 1)(random);
        cases.push_back({"cut at " + std::to_string(cut), db_name, valid.substr(0, cut), ""});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        Write(folder_ + "/" + c.file, c.bytes);
        IoError err;
        std::vector<IoError> problems;
        auto sessions = ClaimEarlierSessions(folder_, &problems);
        EXPECT_THAT(problems, ::testing::IsEmpty());
        ASSERT_EQ(sessions.size(), 1u);
        EarlierSession& session = *sessions[0];
        EXPECT_EQ(session.old_format(), c.file == journal_name);
        if (c.why == nullptr) {
            EXPECT_TRUE(session.readable()) << session.why();
            EXPECT_EQ(session.rows(), c.rows);
            continue;
        }
        EXPECT_FALSE(session.readable());
        EXPECT_THAT(session.why().Describe(), HasSubstr(c.why));
        EXPECT_TRUE(session.why().failed());
        EXPECT_TRUE(session.rows().empty());
        EXPECT_TRUE(session.values().empty());

        ASSERT_TRUE(session.KeepAside(&err)) << err;
        EXPECT_THAT(session.path(), StartsWith(folder_ + "/" + c.file + ".damaged-"));
        EXPECT_EQ(Read(session.path()), c.bytes) << "kept aside as it was";
        EXPECT_EQ(Files(), std::vector<std::string>{fs::path(session.path()).filename().string()});
        sessions.clear();
        EXPECT_TRUE(ClaimEarlierSessions(folder_).empty()) << "kept aside, not offered again";
    }
}

// Every session that can't be claimed is named with the reason, and the
// others are claimed all the same; a damaged session that can't be put aside
// says why (its aside name is longer than a file name may be) and stays
// where it was, to be offered again.
TEST_F(SessionStoreTest, SessionsThatCannotBeClaimedOrPutAsideAreNamed) {
    fs::create_directories(folder_);
    const std::string head = "quillmere-journal 1\n";
    Write(folder_ + "/session-00000000000000000001-1.journal", head + "1:a\n");
    // A session's name that is a link is not followed (O_NOFOLLOW).
    const std::string link = folder_ + "/session-00000000000000000002-2.sqlite";
    fs::create_symlink(root_ + "/elsewhere.sqlite", link);
    // The longest name a session may have: its aside name is longer than
    // NAME_MAX, so renaming it aside fails (also for root).
    const std::string long_name = "session-" + std::string(239, '9') + ".journal";
    ASSERT_EQ(long_name.size(), 255u);
    Write(folder_ + "/" + long_name, "not a journal");

    std::vector<IoError> problems;
    auto sessions = ClaimEarlierSessions(folder_, &problems);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_THAT(problems[0].Describe(),
                StartsWith("Cannot open the session store \"" + link + "\": "));
    EXPECT_THAT(problems[0].Describe(), HasSubstr(std::strerror(ELOOP)));
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0]->rows(), (Rows{Row(1, "a")}));
    EarlierSession& damaged = *sessions[1];
    EXPECT_FALSE(damaged.readable());
    IoError err;
    EXPECT_FALSE(damaged.KeepAside(&err));
    EXPECT_EQ(err.Describe(), "Cannot rename the session store \"" + folder_ + "/" + long_name +
                                  "\": " + std::strerror(ENAMETOOLONG));
    EXPECT_EQ(damaged.path(), folder_ + "/" + long_name);
    sessions.clear();
    EXPECT_EQ(ClaimEarlierSessions(folder_).size(), 2u) << "both are offered again";
}

// A crashed session whose records are all in its write-ahead log: a log
// overwritten, cut short, or gone leaves nothing readable, and the pair is
// kept aside (both files, as they were) instead of being deleted as empty.
// The same for a database of the earlier layout, whose tables are in the
// database file, where its log is not a log at all; a log of it cut to
// nothing can't be told from one that never held anything.
TEST_F(SessionStoreTest, ASessionWhoseLogIsLostOrDamagedIsKeptAside) {
    const Rows rows = {Row(1, "http://a.taobao.com", "k", "u", "t"), Row(2, "b")};
    const std::string name = "session-00000000000000000001-42.sqlite";
    const std::string db_path = folder_ + "/" + name;
    const std::string log_path = db_path + "-wal";

    // A session of this program left by a crash: its database file and log.
    const auto crashed = [&] {
        fs::remove_all(folder_);
        EXPECT_EQ(LeaveSessionBehind({Upsert(rows), Set("place", "1")}), "");
        const std::vector<std::string> made = Databases();
        EXPECT_EQ(made.size(), 1u);
        if (made.size() == 1) {
            fs::rename(folder_ + "/" + made[0], db_path);
            fs::rename(folder_ + "/" + made[0] + "-wal", log_path);
        }
        EXPECT_GT(fs::file_size(log_path), 32u);
    };
    // The same session as the earlier layout left it: the tables made in the
    // database file, the rows in the log.
    const auto crashed_earlier_layout = [&] {
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db,
                               "CREATE TABLE records(position INTEGER PRIMARY KEY, text BLOB NOT"
                               " NULL, keyword TEXT NOT NULL, address TEXT NOT NULL, time TEXT NOT"
                               " NULL);"
                               "CREATE TABLE named_values(key TEXT PRIMARY KEY, value TEXT NOT"
                               " NULL) WITHOUT ROWID;"
                               "PRAGMA user_version = 1;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
        EXPECT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(
            sqlite3_exec(db,
                         "PRAGMA journal_mode = WAL;"
                         "INSERT INTO records VALUES(1, 'http://a.taobao.com', 'k', 'u', 't');"
                         "INSERT INTO records VALUES(2, 'b', '', '', '');"
                         "INSERT INTO named_values VALUES('place', '1');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
            << sqlite3_errmsg(db);
        // Ends as a crash would: the log stays beside the file (the index of
        // a connection without exclusive locking goes, as the owner has none).
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_close(db);
        fs::remove(db_path + "-shm");
        EXPECT_GT(fs::file_size(log_path), 32u);
    };
    std::mt19937 random(11);
    const auto noise = [&](std::size_t size) {
        std::string bytes(size, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        return bytes;
    };
    enum class Outcome { Restored, KeptAside, Deleted };
    const struct {
        const char* name;
        std::function<void()> make;
        std::function<void()> damage;
        Outcome outcome;
        const char* why;
    } cases[] = {
        {"log as the crash left it", crashed, [] {}, Outcome::Restored, ""},
        {"log overwritten with random bytes", crashed,
         [&] { Write(log_path, noise(fs::file_size(log_path))); }, Outcome::KeptAside,
         "bytes that are not a write-ahead log"},
        {"log cut to 0 bytes", crashed, [&] { fs::resize_file(log_path, 0); }, Outcome::KeptAside,
         "it is empty"},
        {"log cut inside its header", crashed, [&] { fs::resize_file(log_path, 20); },
         Outcome::KeptAside, "20 bytes that are not a write-ahead log"},
        {"log's transactions overwritten", crashed,
         [&] { Write(log_path, Read(log_path).substr(0, 32) + noise(8000)); }, Outcome::KeptAside,
         "no whole transaction in 8032 bytes"},
        {"log deleted", crashed, [&] { fs::remove(log_path); }, Outcome::KeptAside,
         "it is missing"},
        {"earlier layout, log as the crash left it", crashed_earlier_layout, [] {},
         Outcome::Restored, ""},
        {"earlier layout, log overwritten with random bytes", crashed_earlier_layout,
         [&] { Write(log_path, noise(fs::file_size(log_path))); }, Outcome::KeptAside,
         "bytes that are not a write-ahead log"},
        {"earlier layout, log cut to 0 bytes: can't be told from an empty session",
         crashed_earlier_layout, [&] { fs::resize_file(log_path, 0); }, Outcome::Deleted, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        c.damage();
        const std::string db_bytes = Read(db_path);
        const bool had_log = fs::exists(log_path);
        const std::string log_bytes = Read(log_path);
        IoError err;
        std::vector<IoError> problems;
        auto sessions = ClaimEarlierSessions(folder_, &problems);
        EXPECT_THAT(problems, ::testing::IsEmpty());
        if (c.outcome == Outcome::Deleted) {
            EXPECT_TRUE(sessions.empty());
            EXPECT_THAT(Files(), ::testing::IsEmpty());
            continue;
        }
        ASSERT_EQ(sessions.size(), 1u);
        EarlierSession& session = *sessions[0];
        if (c.outcome == Outcome::Restored) {
            EXPECT_TRUE(session.readable()) << session.why();
            EXPECT_EQ(session.rows(), rows);
            EXPECT_EQ(session.values(), (Values{{"place", "1"}}));
            continue;
        }
        EXPECT_FALSE(session.readable());
        EXPECT_THAT(session.why().Describe(),
                    StartsWith("nothing can be read from its write-ahead log ("));
        EXPECT_THAT(session.why().Describe(), HasSubstr(c.why));
        ASSERT_TRUE(session.KeepAside(&err)) << err;
        EXPECT_THAT(session.path(), StartsWith(db_path + ".damaged-"));
        // Both files aside, as they were; no log where there was none.
        EXPECT_EQ(Read(session.path()), db_bytes);
        std::vector<std::string> aside = {fs::path(session.path()).filename().string()};
        if (had_log) {
            EXPECT_EQ(Read(session.path() + "-wal"), log_bytes);
            aside.push_back(aside[0] + "-wal");
        }
        EXPECT_EQ(Files(), aside);
        sessions.clear();
        EXPECT_TRUE(ClaimEarlierSessions(folder_).empty()) << "kept aside, not offered again";
    }
}

// EarlierSessions come in the order their runs began, whichever wrote first.
TEST_F(SessionStoreTest, EarlierSessionsComeInTheOrderTheirRunsBegan) {
    auto child = Child::Start([&](int to_parent) {
        SessionStore earlier(folder_);
        SessionStore later(folder_);
        const bool ok = later.Apply(RowChange{{}, {Row(1, "later run")}, false, {}}) &&
                        earlier.Apply(RowChange{{}, {Row(1, "earlier run")}, false, {}});
        Send(to_parent, ok ? "" : "a change failed");
        ::_exit(0);
    });
    std::string report;
    ASSERT_TRUE(Receive(child->from, &report));
    child->Wait();
    ASSERT_EQ(report, "");
    auto sessions = ClaimEarlierSessions(folder_);
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0]->rows(), (Rows{Row(1, "earlier run")}));
    EXPECT_EQ(sessions[1]->rows(), (Rows{Row(1, "later run")}));
}

// A store whose files are kept at its end is offered at the next start.
TEST_F(SessionStoreTest, KeptFilesAreOfferedAtTheNextStart) {
    {
        SessionStore store(folder_);
        ASSERT_TRUE(store.Apply(RowChange{{}, {Row(1, "unsaved")}, false, {{"k", "v"}}}));
        store.KeepFiles();
    }
    Values values;
    EXPECT_EQ(ClaimAndRemove(folder_, &values), (Rows{Row(1, "unsaved")}));
    EXPECT_EQ(values, (Values{{"k", "v"}}));
}

// A new store's log gets its final name before the database does: while the
// hidden database is there (and locked by its maker), the log is not taken
// for one left behind; once its maker is gone, both go.
TEST_F(SessionStoreTest, ALogOnItsWayToItsNameIsNotTakenForAStrayOne) {
    fs::create_directories(folder_);
    const std::string hidden = folder_ + "/.session-00000000000000000001-7.sqlite.new";
    const std::string log = folder_ + "/session-00000000000000000001-7.sqlite-wal";
    Write(hidden, "being made");
    Write(log, "on its way");
    auto maker = Child::Start([&](int to_parent) {
        const int fd = ::open(hidden.c_str(), O_RDONLY);
        Send(to_parent, fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? "" : "can't lock");
        for (;;) ::pause();
    });
    std::string report;
    ASSERT_TRUE(Receive(maker->from, &report));
    ASSERT_EQ(report, "");
    EXPECT_TRUE(ClaimEarlierSessions(folder_).empty());
    EXPECT_EQ(Files(), (std::vector<std::string>{fs::path(hidden).filename().string(),
                                                 fs::path(log).filename().string()}));
    maker->Kill();
    EXPECT_TRUE(ClaimEarlierSessions(folder_).empty());
    EXPECT_THAT(Files(), ::testing::IsEmpty());
}

// The store is failed while its folder can't be made or written, tries
// again at each change, and works once the folder can be.
TEST_F(SessionStoreTest, AFolderThatCannotBeWrittenFailsUntilItCanBe) {
    fs::create_directories(root_);
    Write(root_ + "/file", "x");
    fs::create_directories(root_ + "/read-only");
    fs::permissions(root_ + "/read-only", fs::perms::owner_read | fs::perms::owner_exec);
    const struct {
        const char* name;
        std::string folder;
        std::string where;  // the folder named in the error
        std::string reason;
        bool needs_non_root;
        std::function<void()> mend;  // makes the folder writable; empty: it can't be
    } cases[] = {
        {"a file stands where a folder should be", root_ + "/file/quillmere", root_ + "/file",
         std::strerror(ENOTDIR), false, [&] { fs::remove(root_ + "/file"); }},
        {"read-only folder", root_ + "/read-only", root_ + "/read-only/", std::strerror(EACCES),
         true, [&] { fs::permissions(root_ + "/read-only", fs::perms::owner_all); }},
        {"no home", "", "", "HOME", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_non_root && ::geteuid() == 0) {
            std::cout << "skipped as root (root writes into read-only folders): " << c.name << "\n";
            continue;
        }
        SessionStore store(c.folder);
        IoError err;
        EXPECT_FALSE(store.Apply(RowChange{{}, {Row(1, "r")}, false, {}}, &err));
        EXPECT_TRUE(store.failed());
        EXPECT_EQ(err, store.error());
        EXPECT_THAT(err.Describe(), HasSubstr(c.where));
        EXPECT_THAT(err.Describe(), HasSubstr(c.reason));
        err = {};
        EXPECT_FALSE(store.SetValue("k", "v", &err));
        EXPECT_EQ(err, store.error());
        EXPECT_TRUE(store.failed());
        if (!c.mend) continue;
        c.mend();
        EXPECT_TRUE(store.Apply(RowChange{{}, {Row(1, "r")}, false, {}})) << store.error();
        EXPECT_TRUE(store.SetValue("k", "v")) << store.error();
        EXPECT_FALSE(store.failed());
        EXPECT_FALSE(store.error().failed());
        EXPECT_THAT(store.path(), StartsWith(c.folder + "/session-"));
    }
}

TEST_F(SessionStoreTest, MissingFolderHoldsNoEarlierSessions) {
    IoError err;
    std::vector<IoError> problems;
    EXPECT_TRUE(ClaimEarlierSessions(folder_ + "/none", &problems).empty());
    EXPECT_THAT(problems, ::testing::IsEmpty());
}

}  // namespace
