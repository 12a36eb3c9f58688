// The session journal keeps every record on disk until a clean end, and the
// journals of processes that are gone can be read back.
#include "io/session_journal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using quillmere::ClaimOrphanJournals;
using quillmere::SessionJournal;

namespace {

class SessionJournalTest : public ::testing::Test {
protected:
    SessionJournalTest() {
        // mkdtemp fills in the trailing XXXXXX in place, so the template has to be a writable
        // array rather than a string literal.
        char tmpl[] = "/tmp/quillmere-journal-XXXXXX";
        root_ = ::mkdtemp(tmpl);
        // The folder is two levels under the fresh root and is never made here, so the journal
        // must create it, and with owner-only permissions.
        folder_ = root_ + "/state/quillmere";
    }
    ~SessionJournalTest() override { fs::remove_all(root_); }

    // The error_code form of the iterator gives an empty list when the folder does not exist yet,
    // instead of throwing, which the check before the first record relies on.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder_, ec)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    // Binary mode keeps CR LF pairs and NUL bytes exactly as written.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string root_;
    std::string folder_;
};

// These records would break a line- or delimiter-based format: an empty one, CR LF, an embedded
// NUL, text shaped like a length prefix, non-ASCII text and a 5000-byte record. The NUL record
// passes its length, 10, because the char pointer constructor would stop at the NUL.
const std::vector<std::string> kAwkwardRecords = {
    "http://shop.taobao.com",       "",        "a\r\nb",
    std::string("nul\0inside", 10), "12:34\n", "淘宝 http://x.baidu.com",
    std::string(5000, 'x'),
};

TEST_F(SessionJournalTest, FlushedRecordsReadBackInOrderWhateverTheirBytes) {
    // Held in a unique_ptr so the journal can be destroyed part way through the test with reset.
    auto journal = std::make_unique<SessionJournal>(folder_);
    // The file is made lazily, so a journal with no records has no path and no file.
    EXPECT_TRUE(journal->path().empty());
    EXPECT_TRUE(Files().empty()) << "no file before the first record";

    for (const std::string& r : kAwkwardRecords) ASSERT_TRUE(journal->Append(r));
    ASSERT_TRUE(journal->Flush());
    ASSERT_FALSE(journal->path().empty());
    // The writer's pid is in the file name; the orphan test later finds the killed child's pid the
    // same way.
    EXPECT_NE(journal->path().find(std::to_string(::getpid())), std::string::npos);
    EXPECT_EQ(quillmere::ParseJournal(Read(journal->path())), kAwkwardRecords);
    // Masking with perms::all drops the non-permission bits, so this checks the folder is exactly
    // 0700.
    EXPECT_EQ(fs::status(folder_).permissions() & fs::perms::all, fs::perms::owner_all);

    // Clearing forgets what came before; later records still go in.
    ASSERT_TRUE(journal->Clear());
    ASSERT_TRUE(journal->Append("after"));
    ASSERT_TRUE(journal->Flush());
    EXPECT_EQ(quillmere::ParseJournal(Read(journal->path())), std::vector<std::string>{"after"});

    // A clean end leaves nothing behind.
    journal.reset();
    EXPECT_TRUE(Files().empty());
}

TEST_F(SessionJournalTest, ParseStopsAtATornOrForeignRecord) {
    // Records are a decimal length, a colon, the bytes and a newline, after this header. The cases
    // show the parser keeps every whole record before the first bad one and drops the rest. For
    // example, in "torn bytes" 5 bytes are promised but only 2 follow, so only "abc" survives.
    const std::string head = "quillmere-journal 1\n";
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> records;
    } cases[] = {
        {"empty file", "", {}},
        {"header only", head, {}},
        {"not a journal", "3:abc\n", {}},
        {"whole records", head + "3:abc\n0:\n", {"abc", ""}},
        {"torn bytes", head + "3:abc\n5:ab", {"abc"}},
        {"torn length", head + "3:abc\n1", {"abc"}},
        {"missing newline", head + "3:abc\n2:abX", {"abc"}},
        {"zeros after a power loss", head + "1:a\n" + std::string(8, '\0'), {"a"}},
        {"no digits", head + ":x\n", {}},
        {"length too long", head + "99999999999999999999999:x\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quillmere::ParseJournal(c.bytes), c.records);
    }
}

// A live instance holds its journal; once its process is killed the journal
// is an orphan whose flushed records can be read back, in order.
TEST_F(SessionJournalTest, KilledProcessLeavesAnOrphanLiveOnesDoNot) {
    // The parent's own live journal, which must never be offered as an orphan.
    SessionJournal mine(folder_);
    ASSERT_TRUE(mine.Append("my own record"));
    ASSERT_TRUE(mine.Flush());

    // The pipe lets the parent wait until the child has flushed before it looks at the folder.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child writes, flushes, appends one more record and reports back. It then pauses until
    // killed, so its journal stays held while the parent checks. _exit keeps the child from
    // running the test framework's exit path.
    if (child == 0) {
        ::close(ready[0]);
        SessionJournal journal(folder_);
        bool ok = journal.Append("first\r\n") && journal.Append("second") && journal.Flush();
        // This record is not flushed, so it may or may not reach the disk; only the first two
        // records are asserted below.
        ok = ok && journal.Append("not flushed, maybe lost");
        const char state = ok ? 'y' : 'n';
        if (::write(ready[1], &state, 1) != 1) ::_exit(2);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char state = 0;
    ASSERT_EQ(::read(ready[0], &state, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(state, 'y');

    EXPECT_TRUE(ClaimOrphanJournals(folder_).empty()) << "both instances are alive";
    EXPECT_EQ(Files().size(), 2u);

    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    std::string err;
    auto orphans = ClaimOrphanJournals(folder_, &err);
    EXPECT_EQ(err, "");
    ASSERT_EQ(orphans.size(), 1u);
    const std::vector<std::string>& records = orphans[0]->records();
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[0], "first\r\n");
    EXPECT_EQ(records[1], "second");
    EXPECT_NE(orphans[0]->path().find(std::to_string(child)), std::string::npos);

    // Claimed: another look does not offer it twice.
    EXPECT_TRUE(ClaimOrphanJournals(folder_).empty());
    ASSERT_TRUE(orphans[0]->Remove(&err)) << err;
    orphans.clear();
    // Remove deleted the orphan's file, so only the parent's live journal is left.
    EXPECT_EQ(Files(), std::vector<std::string>{fs::path(mine.path()).filename().string()});
}

TEST_F(SessionJournalTest, OrphansComeOldestFirstAndEmptyOnesGo) {
    // These are hand-made journals whose names carry an ordering number and a pid. Orphans come
    // back sorted by that number: 1 holding "a" comes before 2 holding "b", though 1 was written
    // second.
    fs::create_directories(folder_);
    const std::string head = "quillmere-journal 1\n";
    std::ofstream(folder_ + "/session-00000000000000000002-7.journal") << head << "1:b\n";
    std::ofstream(folder_ + "/session-00000000000000000001-9.journal") << head << "1:a\n";
    // Header only and no records: such a journal is deleted rather than returned. The dot-named
    // .new file is deleted too, while notes.txt is left alone, so three entries remain.
    std::ofstream(folder_ + "/session-00000000000000000003-8.journal") << head;
    std::ofstream(folder_ + "/.session-00000000000000000004-8.journal.new");
    std::ofstream(folder_ + "/notes.txt") << "not a journal";

    auto orphans = ClaimOrphanJournals(folder_);
    ASSERT_EQ(orphans.size(), 2u);
    EXPECT_EQ(orphans[0]->records(), std::vector<std::string>{"a"});
    EXPECT_EQ(orphans[1]->records(), std::vector<std::string>{"b"});
    EXPECT_EQ(Files().size(), 3u) << "the empty and half-made journals are deleted";
}

TEST_F(SessionJournalTest, MissingFolderHoldsNoOrphans) {
    std::string err;
    // A folder that does not exist yields no orphans and sets no error.
    EXPECT_TRUE(ClaimOrphanJournals(folder_ + "/none", &err).empty());
    EXPECT_EQ(err, "");
}

TEST_F(SessionJournalTest, AJournalThatCannotBeWrittenFailsOnceAndStaysQuiet) {
    // The folder cannot be made: a file stands where its parent should be.
    fs::create_directories(root_);
    std::ofstream(root_ + "/file") << "x";
    // A regular file stands in the path, so creating the folder fails. After that first failure,
    // later Append and Flush calls just return false.
    SessionJournal no_folder(root_ + "/file/quillmere");
    EXPECT_FALSE(no_folder.Append("r"));
    EXPECT_TRUE(no_folder.failed());
    EXPECT_NE(no_folder.error().find(root_ + "/file"), std::string::npos) << no_folder.error();
    EXPECT_FALSE(no_folder.Append("r"));
    EXPECT_FALSE(no_folder.Flush());

    SessionJournal no_home("");
    EXPECT_FALSE(no_home.Append("r"));
    EXPECT_FALSE(no_home.error().empty());

    // The disk fills up while writing.
    SessionJournal full(folder_, [](int, const void*, std::size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    });
    EXPECT_TRUE(full.Append("r"));
    EXPECT_FALSE(full.Flush());
    EXPECT_TRUE(full.failed());
    EXPECT_NE(full.error().find(std::strerror(ENOSPC)), std::string::npos) << full.error();
    EXPECT_FALSE(full.Append("r"));
}

// XDG_STATE_HOME is used only when it is set, non-empty and absolute. Otherwise HOME/.local/state
// is used, and with neither set the folder is empty. The environment is saved first and put back
// afterwards.
TEST(DefaultJournalFolderTest, FollowsXdgStateHomeElseHome) {
    const char* old_state = std::getenv("XDG_STATE_HOME");
    const char* old_home = std::getenv("HOME");
    const std::string saved_state = old_state ? old_state : "";
    const std::string saved_home = old_home ? old_home : "";
    const struct {
        const char* state;  // nullptr: unset
        const char* home;
        const char* folder;
    } cases[] = {
        {"/s", "/h", "/s/quillmere"},
        {nullptr, "/h", "/h/.local/state/quillmere"},
        {"relative", "/h", "/h/.local/state/quillmere"},
        {"", "/h", "/h/.local/state/quillmere"},
        {nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        c.state ? ::setenv("XDG_STATE_HOME", c.state, 1) : ::unsetenv("XDG_STATE_HOME");
        c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
        EXPECT_EQ(quillmere::DefaultJournalFolder(), c.folder);
    }
    old_state ? ::setenv("XDG_STATE_HOME", saved_state.c_str(), 1) : ::unsetenv("XDG_STATE_HOME");
    old_home ? ::setenv("HOME", saved_home.c_str(), 1) : ::unsetenv("HOME");
}

}  // namespace
