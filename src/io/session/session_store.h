// The session store: the rows of the record list, with where each record came
// from, and a few named values, kept in an SQLite database under the user's
// state folder, so that a session that ended without a clean exit (killed,
// crashed, power lost) can be offered again at the next start
// (earlier_sessions.h).
//
// Every change is one transaction, committed and synced before the call
// returns: after a crash or a power cut the database holds exactly the rows of
// the last change that returned true, never part of a change. A change that
// fails (a full disk) leaves the last committed state as it was; the store
// does not give up: the next change is tried again from there, so whoever
// keeps the failed changes and hands them over again in order catches up.
//
// Each running instance keeps its own database, locked (session_files.h).
// The database is made under a hidden name, locked, and given its tables in
// its write-ahead log; then the log and the database are renamed, the log
// first, so the final name always holds a whole database and no other
// instance ever sees it unlocked. The tables stay in the log until a
// checkpoint copies them (after about 4 MB of changes): a database whose log
// was lost or damaged before that shows no tables, and is known as damaged
// instead of empty (session_check.h). Databases of earlier versions, whose
// tables were copied into the database file when it was made, are read as
// they are.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/io_error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quillmere {

// The layout of the tables, the database's user_version; a database with
// another one is not read. Version 2 added `captured` (NULL unless the row was
// edited since its capture), version 3 the filtered list's table, version 4
// `engine` (the search engine's id; NULL for rows without one); databases of
// versions 1 to 3, which lack them, are read as well.
inline constexpr int kSessionSchemaVersion = 4;
inline constexpr int kSessionSchemaVersionWithoutEngine = 3;
inline constexpr int kSessionSchemaVersionWithoutFiltered = 2;
inline constexpr int kSessionSchemaVersionWithoutCaptured = 1;

// The lists a store keeps, each in a table of its own: the result list and
// the filtered list (the positions of one say nothing about the other's).
enum class SessionList { kResults, kFiltered };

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
    std::string engine = {};  // the search engine's id; empty: none

    friend bool operator==(const StoredRow&, const StoredRow&) = default;
};

// A change to the rows, applied as one transaction: with `clear_all` every row
// is deleted first; then the rows whose position is in `removed` are deleted;
// then every row of `upserted` is inserted, or replaces the row at its
// position; then each of `values` is set, or removed when it holds no value.
// Positions are chosen by the caller (the list in memory); they only need to
// be ordered, not contiguous. The rows are those of `list`; the values belong
// to the session.
struct RowChange {
    std::vector<std::int64_t> removed;
    std::vector<StoredRow> upserted;
    bool clear_all = false;
    std::map<std::string, std::optional<std::string>> values;
    SessionList list = SessionList::kResults;
};

class SessionStore {
public:
    // The database is created in `folder` (made with mode 0700 when missing)
    // by the first change that adds something; its name holds the time of
    // this call.
    explicit SessionStore(std::string folder);
    // A clean end: closes the database and removes it with its "-wal" file,
    // unless KeepFiles() was called.
    ~SessionStore();
    SessionStore(const SessionStore&) = delete;
    SessionStore& operator=(const SessionStore&) = delete;

    // Applies `change`; it is committed and synced before this returns true.
    // When it can't be (the folder can't be made or written, the disk is
    // full), nothing of it is kept, false is returned (with `*err` set when
    // given: kCreateFolder, kCreateSessionStore, kOpenSessionStore,
    // kLockSessionStore or kWriteSessionStore, kFindSessionFolder without a
    // folder) and the store is failed() until a later change goes in: each
    // call tries again, making the database or opening it anew as needed.
    bool Apply(const RowChange& change, IoError* err = nullptr);

    // Small named values kept with the rows (a batch's settings and its
    // place), one transaction each.
    bool SetValue(const std::string& key, const std::string& value, IoError* err = nullptr);
    bool RemoveValue(const std::string& key, IoError* err = nullptr);

    // The last change tried could not be written; error() says why. What was
    // committed before stays on disk.
    bool failed() const { return failed_; }
    const IoError& error() const { return error_; }
    // The database file; empty until the first change created it.
    const std::string& path() const { return path_; }
    const std::string& folder() const { return folder_; }

    // The end leaves the files where they are, for the next start to offer
    // (an end by a signal while a list holds unsaved lines).
    void KeepFiles() { keep_files_ = true; }

private:
    bool Create(IoError* err);
    bool Connect(IoError* err);
    void Close();
    bool Fail(const IoError& what, IoError* err);

    std::string folder_;
    // "session-<time>-<pid>.sqlite", fixed when the store is made.
    std::string name_;
    std::string path_;
    int lock_fd_ = -1;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* begin_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;
    sqlite3_stmt* rollback_ = nullptr;
    // Each list's statements, by SessionList.
    sqlite3_stmt* clear_[2] = {};
    sqlite3_stmt* remove_[2] = {};
    sqlite3_stmt* upsert_[2] = {};
    sqlite3_stmt* set_value_ = nullptr;
    sqlite3_stmt* remove_value_ = nullptr;
    bool failed_ = false;
    bool keep_files_ = false;
    IoError error_;
};

}  // namespace quillmere
