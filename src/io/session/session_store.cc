#include "io/session/session_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "io/session/session_files.h"
#include "io/session/session_sqlite.h"
#include "io/sqlite_reason.h"

namespace quillmere {
namespace {

// The layout of the tables (kSessionSchemaVersion, see session_store.h).
constexpr const char* kSchema =
    "BEGIN;"
    "CREATE TABLE records(position INTEGER PRIMARY KEY, text BLOB NOT NULL,"
    " keyword TEXT NOT NULL, address TEXT NOT NULL, time TEXT NOT NULL, captured BLOB,"
    " engine TEXT);"
    "CREATE TABLE named_values(key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;"
    "CREATE TABLE filtered_records(position INTEGER PRIMARY KEY, text BLOB NOT NULL,"
    " keyword TEXT NOT NULL, address TEXT NOT NULL, time TEXT NOT NULL, captured BLOB,"
    " engine TEXT);"
    "PRAGMA user_version = 4;"
    "COMMIT;";

// Settings of the owner's connection. The flock keeps every other process out,
// so SQLite's locks can be held for the connection's life (which also keeps the
// WAL index in memory, with no "-shm" file). In WAL mode with synchronous=FULL
// every commit syncs the log before it returns: a power cut loses nothing that
// was committed, and a transaction cut short is rolled back on the next open.
// A checkpoint copies the log into the database once it passes 1000 pages; a
// log that grew past 4 MB is cut back to that afterwards.
constexpr const char* kOwnerSettings =
    "PRAGMA locking_mode = EXCLUSIVE;"
    "PRAGMA journal_mode = WAL;"
    "PRAGMA synchronous = FULL;"
    "PRAGMA journal_size_limit = 4194304;"
    "PRAGMA cache_size = -16384;";

// The table of each list, by SessionList.
constexpr const char* kListTables[] = {"records", "filtered_records"};

std::size_t ListIndex(SessionList list) {
    return list == SessionList::kFiltered ? 1 : 0;
}

}  // namespace

SessionStore::SessionStore(std::string folder)
    : folder_(std::move(folder)), name_(NewSessionName()) {}

void SessionStore::Close() {
    for (sqlite3_stmt** s : {&begin_, &commit_, &rollback_, &clear_[0], &remove_[0], &upsert_[0],
                             &clear_[1], &remove_[1], &upsert_[1], &set_value_, &remove_value_}) {
        sqlite3_finalize(*s);
        *s = nullptr;
    }
    CloseDatabase(db_);
    db_ = nullptr;
}

SessionStore::~SessionStore() {
    if (lock_fd_ < 0) return;
    if (keep_files_) {
        // Closing copies the log into the database; the lock goes last.
        Close();
        ::close(lock_fd_);
        return;
    }
    // The files go first, while the lock is held; the connection then closes
    // without copying its log into a database that is gone.
    ::unlink(path_.c_str());
    for (std::string_view companion : kCompanions) {
        ::unlink((path_ + std::string(companion)).c_str());
    }
    if (db_ != nullptr) KeepLogOnClose(db_);
    Close();
    ::close(lock_fd_);
}

bool SessionStore::Fail(const IoError& what, IoError* err) {
    failed_ = true;
    error_ = what;
    if (err != nullptr) *err = error_;
    return false;
}

bool SessionStore::Create(IoError* err) {
    if (folder_.empty()) {
        IoError none = IoError::Because(IoReason::kNoHome);
        none.operation = IoOperation::kFindSessionFolder;
        return Fail(none, err);
    }
    IoError why;
    if (!MakeFolders(folder_, IoOperation::kCreateFolder, &why)) return Fail(why, err);

    const std::string final_path = folder_ + "/" + name_;
    const std::string new_path = folder_ + "/." + name_ + std::string(kNewSuffix);
    const int fd = ::open(new_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return Fail(IoError::System(IoOperation::kCreateSessionStore, new_path, errno), err);
    }
    const auto undo = [&](const IoError& what) {
        ::unlink(new_path.c_str());
        for (std::string_view companion : kCompanions) {
            ::unlink((new_path + std::string(companion)).c_str());
        }
        ::close(fd);
        return Fail(what, err);
    };
    if (!LockSessionFile(fd)) {
        return undo(IoError::System(IoOperation::kLockSessionStore, new_path, errno));
    }
    // The tables are made in the log under the hidden name, and the log is
    // kept when the connection closes: the database file holds no table of
    // its own until a checkpoint (see session_store.h).
    sqlite3* db = OpenDatabase(new_path, kOwnerSettings, &why);
    if (db == nullptr) {
        why.operation = IoOperation::kCreateSessionStore;
        why.path = new_path;
        return undo(why);
    }
    if (sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        why = SqliteFailure(IoOperation::kCreateSessionStore, new_path, db);
        CloseDatabase(db);
        return undo(why);
    }
    KeepLogOnClose(db);
    if (sqlite3_close(db) != SQLITE_OK) {
        why = SqliteFailure(IoOperation::kCreateSessionStore, new_path, db);
        CloseDatabase(db);
        return undo(why);
    }
    // The log first: a claim takes a final log whose hidden database is
    // still there for one on its way, not for one left behind.
    const std::string new_log = new_path + "-wal";
    const std::string final_log = final_path + "-wal";
    if (::rename(new_log.c_str(), final_log.c_str()) != 0) {
        return undo(IoError::System(IoOperation::kCreateSessionStore, final_log, errno));
    }
    if (::rename(new_path.c_str(), final_path.c_str()) != 0) {
        const int rename_errno = errno;
        ::unlink(final_log.c_str());
        return undo(IoError::System(IoOperation::kCreateSessionStore, final_path, rename_errno));
    }
    SyncFolder(folder_);
    lock_fd_ = fd;
    path_ = final_path;
    return Connect(err);
}

bool SessionStore::Connect(IoError* err) {
    IoError why;
    db_ = OpenDatabase(path_, kOwnerSettings, &why);
    if (db_ == nullptr) {
        why.operation = IoOperation::kOpenSessionStore;
        why.path = path_;
        return Fail(why, err);
    }
    begin_ = Prepare(db_, "BEGIN IMMEDIATE").release();
    commit_ = Prepare(db_, "COMMIT").release();
    rollback_ = Prepare(db_, "ROLLBACK").release();
    for (std::size_t i = 0; i < std::size(kListTables); ++i) {
        const std::string table = kListTables[i];
        clear_[i] = Prepare(db_, ("DELETE FROM " + table).c_str()).release();
        remove_[i] =
            Prepare(db_, ("DELETE FROM " + table + " WHERE position = ?1").c_str()).release();
        upsert_[i] = Prepare(db_, ("INSERT OR REPLACE INTO " + table +
                                   "(position, text, keyword, address, time,"
                                   " captured, engine) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)")
                                      .c_str())
                         .release();
    }
    set_value_ =
        Prepare(db_, "INSERT OR REPLACE INTO named_values(key, value) VALUES(?1, ?2)").release();
    remove_value_ = Prepare(db_, "DELETE FROM named_values WHERE key = ?1").release();
    for (sqlite3_stmt* s : {begin_, commit_, rollback_, clear_[0], remove_[0], upsert_[0],
                            clear_[1], remove_[1], upsert_[1], set_value_, remove_value_}) {
        if (s == nullptr) {
            why = SqliteFailure(IoOperation::kOpenSessionStore, path_, db_);
            KeepLogOnClose(db_);
            Close();
            return Fail(why, err);
        }
    }
    return true;
}

bool SessionStore::Apply(const RowChange& change, IoError* err) {
    if (db_ == nullptr) {
        if (path_.empty()) {
            // Nothing kept yet: nothing to take away.
            const bool adds =
                !change.upserted.empty() ||
                std::any_of(change.values.begin(), change.values.end(),
                            [](const auto& value) { return value.second.has_value(); });
            if (!adds) return true;
            if (!Create(err)) return false;
        } else if (!Connect(err)) {
            // Opened anew after a failure, and that failed too.
            return false;
        }
    }
    const auto failure = [&]() {
        const IoError what = SqliteFailure(IoOperation::kWriteSessionStore, path_, db_);
        if (!sqlite3_get_autocommit(db_)) Run(rollback_);
        // The next change starts from a connection of its own, which reads
        // the database back as the last commit left it.
        KeepLogOnClose(db_);
        Close();
        return Fail(what, err);
    };
    const std::size_t list = ListIndex(change.list);
    sqlite3_stmt* const clear_rows = clear_[list];
    sqlite3_stmt* const remove_row = remove_[list];
    sqlite3_stmt* const upsert_row = upsert_[list];
    if (!Run(begin_)) return failure();
    if (change.clear_all && !Run(clear_rows)) return failure();
    for (const std::int64_t position : change.removed) {
        sqlite3_bind_int64(remove_row, 1, position);
        if (!Run(remove_row)) return failure();
    }
    for (const StoredRow& row : change.upserted) {
        sqlite3_bind_int64(upsert_row, 1, row.position);
        BindBytes(upsert_row, 2, row.text, true);
        BindBytes(upsert_row, 3, row.keyword, false);
        BindBytes(upsert_row, 4, row.address, false);
        BindBytes(upsert_row, 5, row.time, false);
        if (row.captured_text) {
            BindBytes(upsert_row, 6, *row.captured_text, true);
        } else {
            sqlite3_bind_null(upsert_row, 6);
        }
        if (!row.engine.empty()) {
            BindBytes(upsert_row, 7, row.engine, false);
        } else {
            sqlite3_bind_null(upsert_row, 7);
        }
        if (!Run(upsert_row)) return failure();
    }
    sqlite3_clear_bindings(upsert_row);
    for (const auto& [key, value] : change.values) {
        sqlite3_stmt* statement = value ? set_value_ : remove_value_;
        BindBytes(statement, 1, key, false);
        if (value) BindBytes(statement, 2, *value, false);
        const bool ok = Run(statement);
        sqlite3_clear_bindings(statement);
        if (!ok) return failure();
    }
    if (!Run(commit_)) return failure();
    failed_ = false;
    error_ = {};
    return true;
}

bool SessionStore::SetValue(const std::string& key, const std::string& value, IoError* err) {
    RowChange change;
    change.values[key] = value;
    return Apply(change, err);
}

bool SessionStore::RemoveValue(const std::string& key, IoError* err) {
    RowChange change;
    change.values[key] = std::nullopt;
    return Apply(change, err);
}

}  // namespace quillmere
