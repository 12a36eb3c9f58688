// The session store: the rows of the record list, with where each record came
// from, and a few named values, kept in an SQLite database under the user's
// state folder, so that a session that ended without a clean exit (killed,
// crashed, power lost) can be offered again at the next start.
//
// Every change is one transaction, committed and synced before the call
// returns: after a crash or a power cut the database holds exactly the rows of
// the last change that returned true, never part of a change.
//
// Files. Each running instance keeps its own database in the folder, named
// "session-<time>-<pid>.sqlite" (<time>: 20 digits of nanoseconds since 1970,
// so names sort by age), with SQLite's "-wal" file beside it. The database is
// made under the hidden name ".session-<time>-<pid>.sqlite.new", locked, given
// its tables and only then renamed, so its final name always holds a whole
// database and no other instance ever sees it unlocked.
//
// The folder is the journal's, DefaultJournalFolder().
//
// Locking. The owner holds an exclusive flock on the database file for as long
// as it lives; a database whose flock can be taken belongs to a process that
// is gone: an orphan, and whoever claims it holds the flock in turn. SQLite's
// own locks are POSIX record locks, which on Linux do not interact with flock;
// the connection runs in exclusive locking mode (no "-shm" file: the WAL index
// is in memory), since the flock already keeps every other process out. (A
// process drops all its POSIX locks on a file when it closes any descriptor of
// it, as a claim in the same process does when it finds the file locked; the
// flock is unaffected, so nothing depends on those locks.)
//
// The journal files of earlier versions ("session-<time>-<pid>.journal", see
// session_journal.h) live in the same folder and are claimed the same way, so
// what they hold is offered once more and then removed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace quillmere {

// One row of the record list: the record's text (any bytes) and where it came
// from (all empty for a line typed by hand). `time` is ISO 8601 text as the
// caller gives it. `captured_text`: the text as captured, for a row edited
// since; none otherwise.
struct StoredRow {
    std::int64_t position = 0;
    std::string text;
    std::string keyword;
    std::string address;
    std::string time;
    std::optional<std::string> captured_text = std::nullopt;

    friend bool operator==(const StoredRow&, const StoredRow&) = default;
};

// A change to the rows, applied as one transaction: with `clear_all` every row
// is deleted first; then the rows whose position is in `removed` are deleted;
// then every row of `upserted` is inserted, or replaces the row at its
// position; then each of `values` is set, or removed when it holds no value.
// Positions are chosen by the caller (the list in memory); they only need to
// be ordered, not contiguous.
struct RowChange {
    std::vector<std::int64_t> removed;
    std::vector<StoredRow> upserted;
    bool clear_all = false;
    std::map<std::string, std::optional<std::string>> values;
};

class SessionStore {
public:
    // The database is created in `folder` (made with mode 0700 when missing)
    // by the first change that adds something.
    explicit SessionStore(std::string folder);
    // A clean end: closes the database and removes it with its "-wal" file.
    ~SessionStore();
    SessionStore(const SessionStore&) = delete;
    SessionStore& operator=(const SessionStore&) = delete;

    // Applies `change`; it is committed and synced before this returns.
    // Returns false (and sets `*err` when given) once the store has failed.
    bool Apply(const RowChange& change, std::string* err = nullptr);

    // Small named values kept with the rows (a batch's settings and its
    // place), one transaction each.
    bool SetValue(const std::string& key, const std::string& value, std::string* err = nullptr);
    bool RemoveValue(const std::string& key, std::string* err = nullptr);

    // After the first failure the store stays failed and does nothing more;
    // error() says what went wrong. What was committed before stays on disk.
    bool failed() const { return failed_; }
    const std::string& error() const { return error_; }
    // The database file; empty until the first change created it.
    const std::string& path() const { return path_; }
    const std::string& folder() const { return folder_; }

private:
    bool Open(std::string* err);
    void Close();
    bool Fail(const std::string& what, std::string* err);

    std::string folder_;
    std::string path_;
    int lock_fd_ = -1;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* begin_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;
    sqlite3_stmt* rollback_ = nullptr;
    sqlite3_stmt* clear_ = nullptr;
    sqlite3_stmt* remove_ = nullptr;
    sqlite3_stmt* upsert_ = nullptr;
    sqlite3_stmt* set_value_ = nullptr;
    sqlite3_stmt* remove_value_ = nullptr;
    bool failed_ = false;
    std::string error_;
};

// A session left behind by a process that is gone. While this object lives
// the file stays locked, so no other instance offers it too.
class OrphanSession {
public:
    ~OrphanSession();
    OrphanSession(const OrphanSession&) = delete;
    OrphanSession& operator=(const OrphanSession&) = delete;

    // The database (or old journal) file.
    const std::string& path() const { return path_; }
    // False when the file is damaged: then rows() and values() are empty and
    // why() says what is wrong with it.
    bool readable() const { return why_.empty(); }
    const std::string& why() const { return why_; }
    // The rows, in position order.
    const std::vector<StoredRow>& rows() const { return rows_; }
    const std::map<std::string, std::string>& values() const { return values_; }
    // A journal of the earlier format: text rows at positions 1, 2, 3, ...
    // with empty provenance, and no values.
    bool old_format() const { return old_format_; }

    // Deletes the file (with its "-wal" and "-shm" files).
    bool Remove(std::string* err);
    // Renames the file (and its companions) aside to
    // "<name>.damaged-<YYYYMMDDTHHMMSSZ>" (UTC), where no claim looks, instead of
    // deleting it; path() then names the new place.
    bool KeepAside(std::string* err);

private:
    friend std::vector<std::unique_ptr<OrphanSession>> ClaimOrphanSessions(
        const std::string& folder, std::string* err);
    OrphanSession(std::string path, int fd, bool old_format);

    std::string path_;
    int fd_;
    bool old_format_;
    std::string why_;
    std::vector<StoredRow> rows_;
    std::map<std::string, std::string> values_;
};

// Locks and reads every orphan database and old journal in `folder`, oldest
// first. Orphans that hold no row and no value are deleted on the way and not
// returned, as are files left half-made. A missing folder holds no orphans.
// Returns what could be claimed; `err` (if given) receives the first problem
// met. Damaged files are returned unreadable, for KeepAside.
std::vector<std::unique_ptr<OrphanSession>> ClaimOrphanSessions(const std::string& folder,
                                                                std::string* err = nullptr);

}  // namespace quillmere
