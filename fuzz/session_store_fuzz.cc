// Fuzz target for claiming session stores: the input is written into a
// folder of its own three times over and claimed each time,
//   1. as a session database, "session-<time>-<pid>.sqlite";
//   2. as a journal of the earlier format, "session-<time>-<pid>.journal";
//   3. as the write-ahead log beside a whole database made at start-up;
//   4. as changes to that whole database: every 3 bytes a 16-bit offset
//      (modulo the size) and the byte to put there, so that most of the file
//      stays well-formed and the damage reaches past its first checks.
// Whatever the bytes, claiming must not crash, and a session is either
// readable, with its rows in strictly rising position order (and something in
// it), or unreadable with a reason and nothing in it; a journal reads back as
// ParseJournal gives it. A readable session is removed, an unreadable one kept
// aside unchanged, and either way no session file is left behind.
#include <sys/wait.h>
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
#include "io/session/earlier_journal.h"
#include "io/session/earlier_sessions.h"
#include "io/session/session_store.h"

namespace {

namespace fs = std::filesystem;

std::string g_folder;
std::string g_whole_database;
std::string_view g_input;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "session_store_fuzz: %s\n  input=%s\n", what.c_str(),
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

// Claims the folder's one session file, checks what came back, then removes
// it or keeps it aside. Returns the session's rows (empty when none was offered).
// `original`, when given, is what the file held: an unreadable one must be
// kept aside as it was.
std::vector<quillmere::StoredRow> ClaimAndCheck(const std::string& name, bool old_format,
                                                const std::string_view* original = nullptr) {
    std::vector<quillmere::IoError> problems;
    auto sessions = quillmere::ClaimEarlierSessions(g_folder, &problems);
    std::string said;
    for (const quillmere::IoError& problem : problems) said += problem.Describe() + "; ";
    Check(sessions.size() <= 1, "more than one session from one file");
    std::vector<quillmere::StoredRow> rows;
    if (sessions.empty()) {
        Check(!fs::exists(g_folder + "/" + name), "a session neither offered nor deleted: " + said);
        return rows;
    }
    quillmere::EarlierSession& session = *sessions[0];
    Check(session.old_format() == old_format, "old_format() is wrong");
    Check(session.path() == g_folder + "/" + name, "path() is " + session.path());
    if (session.readable()) {
        Check(!session.why().failed(), "a readable session has a reason");
        Check(!session.rows().empty() || !session.values().empty(),
              "an empty session was offered instead of deleted");
        for (std::size_t i = 1; i < session.rows().size(); ++i) {
            Check(session.rows()[i - 1].position < session.rows()[i].position,
                  "rows out of position order");
        }
        rows = session.rows();
        quillmere::IoError err;
        Check(session.Remove(&err), "Remove failed: " + err.Describe());
    } else {
        Check(session.why().failed(), "an unreadable session without a reason");
        Check(session.rows().empty() && session.values().empty(), "an unreadable session has rows");
        quillmere::IoError err;
        Check(session.KeepAside(&err), "KeepAside failed: " + err.Describe());
        Check(original == nullptr || Read(session.path()) == *original,
              "reading or keeping aside changed the damaged file");
        Check(!fs::exists(g_folder + "/" + name), "kept aside but still in place");
    }
    sessions.clear();
    Check(quillmere::ClaimEarlierSessions(g_folder).empty(), "offered a second time");
    for (const auto& entry : fs::directory_iterator(g_folder)) {
        const std::string left = entry.path().filename().string();
        Check(left.find(".damaged-") != std::string::npos, "left behind: " + left);
    }
    return rows;
}

// A whole database with a few rows: a child process fills a store and ends
// without a clean end; claiming its session copies the log into the database.
std::string MakeWholeDatabase() {
    const pid_t child = ::fork();
    if (child == 0) {
        quillmere::SessionStore store(g_folder);
        quillmere::RowChange change;
        for (int i = 1; i <= 3; ++i) {
            change.upserted.push_back(
                {i * 10, std::string(static_cast<std::size_t>(i) * 3000, 'x'), "k", "u", "t"});
        }
        const bool ok = store.Apply(change) && store.SetValue("place", "2");
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    Check(WIFEXITED(status) && WEXITSTATUS(status) == 0, "cannot make the whole database");
    auto sessions = quillmere::ClaimEarlierSessions(g_folder);
    Check(sessions.size() == 1 && sessions[0]->rows().size() == 3,
          "cannot claim the whole database");
    std::string bytes = Read(sessions[0]->path());
    quillmere::IoError err;
    Check(sessions[0]->Remove(&err), err.Describe());
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quillmere-store-fuzz-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) Fail("cannot make a folder in " + tmpl);
    g_folder = tmpl;
    std::atexit([] { fs::remove_all(g_folder); });
    g_whole_database = MakeWholeDatabase();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    g_input = std::string_view(reinterpret_cast<const char*>(data), size);
    const std::string database = "session-00000000000000000001-1.sqlite";
    const std::string journal = "session-00000000000000000002-1.journal";

    EmptyFolder();
    Write(g_folder + "/" + database, g_input);
    ClaimAndCheck(database, false, &g_input);

    EmptyFolder();
    Write(g_folder + "/" + journal, g_input);
    const std::vector<quillmere::StoredRow> rows = ClaimAndCheck(journal, true, &g_input);
    const std::vector<std::string> records = quillmere::ParseJournal(g_input);
    Check(rows.size() == records.size(), "the journal's rows differ from ParseJournal");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        Check(rows[i].position == static_cast<std::int64_t>(i) + 1 && rows[i].text == records[i] &&
                  rows[i].keyword.empty() && rows[i].address.empty() && rows[i].time.empty(),
              "journal row " + std::to_string(i) + " differs from ParseJournal");
    }

    EmptyFolder();
    Write(g_folder + "/" + database, g_whole_database);
    Write(g_folder + "/" + database + "-wal", g_input);
    ClaimAndCheck(database, false);

    EmptyFolder();
    std::string patched = g_whole_database;
    for (std::size_t i = 0; i + 3 <= size; i += 3) {
        const std::size_t offset = (std::size_t{data[i]} << 8 | data[i + 1]) % patched.size();
        patched[offset] = static_cast<char>(data[i + 2]);
    }
    const std::string_view patched_view = patched;
    Write(g_folder + "/" + database, patched);
    ClaimAndCheck(database, false, &patched_view);
    return 0;
}
