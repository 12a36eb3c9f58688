// Journal files of the earlier format read back, and the session folder.
#include "io/session/earlier_journal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "io/session/session_files.h"

namespace {

TEST(ParseJournalTest, StopsAtATornOrForeignRecord) {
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

TEST(DefaultSessionFolderTest, FollowsXdgStateHomeElseHome) {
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
        EXPECT_EQ(quillmere::DefaultSessionFolder(), c.folder);
    }
    old_state ? ::setenv("XDG_STATE_HOME", saved_state.c_str(), 1) : ::unsetenv("XDG_STATE_HOME");
    old_home ? ::setenv("HOME", saved_home.c_str(), 1) : ::unsetenv("HOME");
}

}  // namespace
