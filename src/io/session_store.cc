#include "io/session_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>
#include <utility>

#include "io/session_journal.h"

namespace quillmere {
namespace {

constexpr std::string_view kPrefix = "session-";
constexpr std::string_view kDatabaseSuffix = ".sqlite";
constexpr std::string_view kJournalSuffix = ".journal";
// Files are made under a hidden name ending with this and renamed once whole.
constexpr std::string_view kNewSuffix = ".new";
// The files SQLite keeps beside a database: the write-ahead log, its index
// (only when another program opened the file without exclusive locking) and a
// rollback journal (only while the database is being made).
constexpr std::string_view kCompanions[] = {"-wal", "-shm", "-journal"};
constexpr std::string_view kJournalHeader = "quillmere-journal 1\n";

// The layout of the tables; a database with another user_version is not read.
// Version 2 added `captured` (NULL unless the row was edited since its
// capture); a database of version 1, which lacks it, is read as well.
constexpr int kSchemaVersion = 2;
constexpr int kSchemaVersionWithoutCaptured = 1;
constexpr const char* kSchema =
    "BEGIN;"
    "CREATE TABLE records(position INTEGER PRIMARY KEY, text BLOB NOT NULL,"
    " keyword TEXT NOT NULL, address TEXT NOT NULL, time TEXT NOT NULL, captured BLOB);"
    "CREATE TABLE named_values(key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;"
    "PRAGMA user_version = 2;"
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
// Settings for reading an orphan: its journal mode is left as the file has it.
constexpr const char* kReaderSettings =
    "PRAGMA locking_mode = EXCLUSIVE;"
    "PRAGMA synchronous = FULL;";

std::string SystemError(const std::string& what, const std::string& path, int err) {
    return what + " \"" + path + "\": " + std::strerror(err);
}

// The errno of the last system call that failed on the database file or its
// log, which SQLite keeps per file (its own sqlite3_system_errno() reads errno
// too late, after later calls have changed it); 0 when there is none.
int LastSystemError(sqlite3* db) {
    sqlite3_file* log = nullptr;
    int log_errno = 0;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) == SQLITE_OK &&
        log != nullptr && log->pMethods != nullptr) {
        log->pMethods->xFileControl(log, SQLITE_FCNTL_LAST_ERRNO, &log_errno);
    }
    if (log_errno != 0) return log_errno;
    int main_errno = 0;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_LAST_ERRNO, &main_errno);
    return main_errno != 0 ? main_errno : sqlite3_system_errno(db);
}

// SQLite's account of its last failure on `db`, with the system's reason when
// a system call failed.
std::string SqliteReason(sqlite3* db) {
    if (db == nullptr) return "out of memory";
    std::string text = sqlite3_errmsg(db);
    const int code = sqlite3_errcode(db);
    if (code == SQLITE_IOERR || code == SQLITE_FULL || code == SQLITE_CANTOPEN ||
        code == SQLITE_READONLY) {
        if (const int system = LastSystemError(db); system != 0) {
            text += std::string(" (") + std::strerror(system) + ")";
        }
    }
    return text;
}

std::string SqliteError(const std::string& what, const std::string& path, sqlite3* db) {
    return what + " \"" + path + "\": " + SqliteReason(db);
}

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool StartsWith(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

// Makes `folder` and its missing parents; the last one gets mode 0700.
bool MakeFolders(const std::string& folder, std::string* err) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        *err = SystemError("Cannot create folder", folder, ENOTDIR);
        return false;
    }
    const std::size_t slash = folder.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash), err)) {
        return false;
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        *err = SystemError("Cannot create folder", folder, errno);
        return false;
    }
    return true;
}

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool ReadWhole(int fd, std::string* out) {
    out->clear();
    char chunk[1 << 16];
    if (::lseek(fd, 0, SEEK_SET) < 0) return false;
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        out->append(chunk, static_cast<std::size_t>(n));
    }
}

struct FinalizeStatement {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

Statement Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
    return Statement(s);
}

// Runs a statement that returns no rows and readies it for the next run.
bool Run(sqlite3_stmt* s) {
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    return rc == SQLITE_DONE;
}

void BindBytes(sqlite3_stmt* s, int index, const std::string& bytes, bool blob) {
    if (blob) {
        sqlite3_bind_blob64(s, index, bytes.data(), bytes.size(), SQLITE_STATIC);
    } else {
        sqlite3_bind_text64(s, index, bytes.data(), bytes.size(), SQLITE_STATIC, SQLITE_UTF8);
    }
}

// A column's bytes exactly as stored, whether text or blob.
std::string ColumnBytes(sqlite3_stmt* s, int column) {
    const void* data = sqlite3_column_blob(s, column);
    const int size = sqlite3_column_bytes(s, column);
    if (data == nullptr || size <= 0) return {};
    return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

void CloseDatabase(sqlite3* db) {
    // Statements are finalized by their owners first; close_v2 would only
    // defer the close if one were left.
    sqlite3_close_v2(db);
}

// Opens the database at `path` (which exists) with `settings`, or sets `*why`
// to SQLite's reason.
sqlite3* OpenDatabase(const std::string& path, const char* settings, std::string* why) {
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_PRIVATECACHE;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        *why = SqliteReason(db);
        CloseDatabase(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 0);
    // A damaged or foreign file may hold any schema: refuse writes to the
    // schema tables and functions from views or triggers stored in the file.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    if (sqlite3_exec(db, settings, nullptr, nullptr, nullptr) != SQLITE_OK) {
        *why = SqliteReason(db);
        CloseDatabase(db);
        return nullptr;
    }
    return db;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// The session files of `folder` (and hidden ones left half-made), by name
// without the leading dot, which sorts them by age.
std::vector<std::string> SessionNames(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (StartsWith(name, ".")) {
            name.remove_prefix(1);
            if (!EndsWith(name, kNewSuffix)) continue;
            name.remove_suffix(kNewSuffix.size());
        }
        if (StartsWith(name, kPrefix) &&
            (EndsWith(name, kDatabaseSuffix) || EndsWith(name, kJournalSuffix))) {
            names.emplace_back(entry->d_name);
        }
    }
    ::closedir(dir);
    const auto key = [](const std::string& n) {
        return std::string_view(n).substr(n[0] == '.' ? 1 : 0);
    };
    std::sort(names.begin(), names.end(),
              [&key](const std::string& a, const std::string& b) { return key(a) < key(b); });
    return names;
}

// Deletes the companions of databases that are gone (a removal cut short).
void RemoveStrayCompanions(const std::string& folder) {
    std::vector<std::string> stray;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (!StartsWith(name, kPrefix) &&
            !StartsWith(name, std::string(".") + std::string(kPrefix))) {
            continue;
        }
        for (std::string_view companion : kCompanions) {
            if (!EndsWith(name, companion)) continue;
            const std::string_view base = name.substr(0, name.size() - companion.size());
            if (!EndsWith(base, kDatabaseSuffix) &&
                !EndsWith(base, std::string(kDatabaseSuffix) + std::string(kNewSuffix))) {
                continue;
            }
            // A log is renamed to its final name before its database is:
            // while the hidden database is there, the log is not stray.
            const std::string base_path = folder + "/" + std::string(base);
            const std::string hidden_base =
                folder + "/." + std::string(base) + std::string(kNewSuffix);
            if (!Exists(base_path) && (StartsWith(base, ".") || !Exists(hidden_base))) {
                stray.emplace_back(name);
            }
        }
    }
    ::closedir(dir);
    for (const std::string& name : stray) ::unlink((folder + "/" + name).c_str());
}

std::uint32_t BigEndian(const unsigned char* p, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | p[i];
    return value;
}

// Checks what SQLite itself does not: a database file must be a whole number
// of pages unless a write-ahead log holds the pages a checkpoint was writing
// when it was cut short. (SQLite reads a partial last page as if zeros
// followed, which could change a record's bytes unnoticed.) Returns why the
// file is not read, or nothing.
std::string CheckDatabaseFile(int fd, const std::string& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return SystemError("Cannot read the session store", path, errno);
    if (st.st_size == 0) return "the file is empty";
    unsigned char header[100];
    const ssize_t n = ::pread(fd, header, sizeof header, 0);
    if (n < 0) return SystemError("Cannot read the session store", path, errno);
    if (n < static_cast<ssize_t>(sizeof header) ||
        std::memcmp(header, "SQLite format 3", 16) != 0) {
        return "not an SQLite database";
    }
    std::uint32_t page_size = BigEndian(header + 16, 2);
    if (page_size == 1) page_size = 65536;
    if (page_size < 512 || page_size > 65536 || (page_size & (page_size - 1)) != 0) {
        return "damaged database header (page size " + std::to_string(page_size) + ")";
    }
    struct stat wal {};
    const bool has_log = ::stat((path + "-wal").c_str(), &wal) == 0 && wal.st_size > 32;
    if (!has_log && st.st_size % page_size != 0) {
        return "the database is cut short (" + std::to_string(st.st_size) +
               " bytes, not a whole number of " + std::to_string(page_size) + "-byte pages)";
    }
    return {};
}

std::uint32_t LittleEndian(const unsigned char* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

// Whether `h` (32 bytes) is the header of an SQLite write-ahead log: its magic
// number, format 3007000, a page size that is a power of two from 512 to
// 65536, and the header's own checksum (32-bit words in the order the magic
// number's last bit names, summed in pairs as SQLite does).
bool IsLogHeader(const unsigned char* h) {
    const std::uint32_t magic = BigEndian(h, 4);
    if ((magic & ~1u) != 0x377f0682u || BigEndian(h + 4, 4) != 3007000u) return false;
    const std::uint32_t page_size = BigEndian(h + 8, 4);
    if (page_size < 512 || page_size > 65536 || (page_size & (page_size - 1)) != 0) return false;
    const bool big_endian = (magic & 1u) != 0;
    const auto word = [&](int at) {
        return big_endian ? BigEndian(h + at, 4) : LittleEndian(h + at);
    };
    std::uint32_t s1 = 0;
    std::uint32_t s2 = 0;
    for (int at = 0; at < 24; at += 8) {
        s1 += word(at) + s2;
        s2 += word(at + 4) + s1;
    }
    return s1 == BigEndian(h + 24, 4) && s2 == BigEndian(h + 28, 4);
}

// The write-ahead log beside a database as found before SQLite opens it
// (SQLite passes over a log it can't use, and a checkpoint removes it).
struct LogFile {
    bool exists = false;
    std::int64_t size = 0;
    bool has_header = false;
};

LogFile LookAtLog(const std::string& path) {
    LogFile log;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        log.exists = errno != ENOENT;
        return log;
    }
    log.exists = true;
    struct stat st {};
    if (::fstat(fd, &st) == 0) log.size = st.st_size;
    unsigned char header[32];
    log.has_header = ::pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) &&
                     IsLogHeader(header);
    ::close(fd);
    return log;
}

// Why a session held in its log can't be read.
std::string LostLog(const LogFile& log) {
    std::string state;
    if (!log.exists) {
        state = "it is missing";
    } else if (log.size == 0) {
        state = "it is empty";
    } else if (!log.has_header) {
        state = std::to_string(log.size) + " bytes that are not a write-ahead log";
    } else {
        state = "no whole transaction in " + std::to_string(log.size) + " bytes";
    }
    return "nothing can be read from its write-ahead log (" + state + ")";
}

// Reads the rows and values of the database at `path`, whose lock `fd` holds.
// A write-ahead log left by a crash is replayed (and, when the connection
// closes, copied into the database). Returns why it cannot be read, or nothing;
// a database that can't be read is left as it was found, log and all.
//
// The tables of a database are made in its log (see session_store.h): a
// database file without a table lost the log that held the session. One of
// an earlier version, whose tables are in the database file, is known to have
// lost its log when the log is not one (random bytes, a log cut inside its
// header) and nothing else is left of the session.
std::string ReadDatabase(int fd, const std::string& path, std::vector<StoredRow>* rows,
                         std::map<std::string, std::string>* values) {
    if (std::string why = CheckDatabaseFile(fd, path); !why.empty()) return why;
    const std::string log_path = path + "-wal";
    const LogFile log = LookAtLog(log_path);
    std::string why;
    sqlite3* db = OpenDatabase(path, kReaderSettings, &why);
    if (db == nullptr) return "cannot be opened: " + why;
    const auto damaged = [db](const char* what) {
        return std::string(what) + ": " + SqliteReason(db);
    };
    why = [&]() -> std::string {
        Statement version = Prepare(db, "PRAGMA user_version");
        if (!version || sqlite3_step(version.get()) != SQLITE_ROW) return damaged("unreadable");
        const std::int64_t found = sqlite3_column_int64(version.get(), 0);
        Statement schema = Prepare(db, "SELECT count(*) FROM sqlite_schema");
        if (!schema || sqlite3_step(schema.get()) != SQLITE_ROW) return damaged("unreadable");
        if (found == 0 && sqlite3_column_int64(schema.get(), 0) == 0) return LostLog(log);
        if (found != kSchemaVersion && found != kSchemaVersionWithoutCaptured) {
            return "unknown session store version " + std::to_string(found) +
                   " (this program reads " + std::to_string(kSchemaVersion) + ")";
        }
        Statement tables = Prepare(db,
                                   "SELECT count(*) FROM sqlite_schema WHERE type = 'table'"
                                   " AND name IN ('records', 'named_values')");
        if (!tables || sqlite3_step(tables.get()) != SQLITE_ROW) return damaged("unreadable");
        if (sqlite3_column_int(tables.get(), 0) != 2) return "the session store lacks its tables";

        Statement check = Prepare(db, "PRAGMA quick_check(1)");
        if (!check || sqlite3_step(check.get()) != SQLITE_ROW) return damaged("damaged database");
        const std::string verdict = ColumnBytes(check.get(), 0);
        if (verdict != "ok") return "damaged database: " + verdict;

        Statement count = Prepare(db, "SELECT count(*) FROM records");
        if (!count || sqlite3_step(count.get()) != SQLITE_ROW) return damaged("damaged database");
        rows->reserve(static_cast<std::size_t>(
            std::clamp<std::int64_t>(sqlite3_column_int64(count.get(), 0), 0, 1 << 24)));
        const bool with_captured = found == kSchemaVersion;
        Statement select =
            Prepare(db, with_captured ? "SELECT position, text, keyword, address, time, captured"
                                        " FROM records ORDER BY position"
                                      : "SELECT position, text, keyword, address, time"
                                        " FROM records ORDER BY position");
        if (!select) return damaged("the session store lacks its tables");
        int rc;
        while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
            if (sqlite3_column_type(select.get(), 0) != SQLITE_INTEGER) {
                return "damaged database: a position is not a whole number";
            }
            StoredRow row;
            row.position = sqlite3_column_int64(select.get(), 0);
            if (!rows->empty() && rows->back().position >= row.position) {
                return "damaged database: positions out of order";
            }
            row.text = ColumnBytes(select.get(), 1);
            row.keyword = ColumnBytes(select.get(), 2);
            row.address = ColumnBytes(select.get(), 3);
            row.time = ColumnBytes(select.get(), 4);
            if (with_captured && sqlite3_column_type(select.get(), 5) != SQLITE_NULL) {
                row.captured_text = ColumnBytes(select.get(), 5);
            }
            rows->push_back(std::move(row));
        }
        if (rc != SQLITE_DONE) return damaged("damaged database");

        Statement named = Prepare(db, "SELECT key, value FROM named_values");
        if (!named) return damaged("the session store lacks its tables");
        while ((rc = sqlite3_step(named.get())) == SQLITE_ROW) {
            (*values)[ColumnBytes(named.get(), 0)] = ColumnBytes(named.get(), 1);
        }
        if (rc != SQLITE_DONE) return damaged("damaged database");
        if (rows->empty() && values->empty() && log.exists && log.size > 0 && !log.has_header) {
            return LostLog(log);
        }
        return {};
    }();
    if (!why.empty()) {
        // Kept aside as it was: no checkpoint, and no log where there was none.
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
    CloseDatabase(db);
    if (!why.empty()) {
        rows->clear();
        values->clear();
        struct stat st {};
        if (!log.exists && ::lstat(log_path.c_str(), &st) == 0 && st.st_size == 0) {
            ::unlink(log_path.c_str());
        }
    }
    return why;
}

// The time now as "YYYYMMDDTHHMMSSZ".
std::string TimeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

}  // namespace

SessionStore::SessionStore(std::string folder) : folder_(std::move(folder)) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    char name[80];
    std::snprintf(name, sizeof name, "%.*s%020lld-%ld%.*s", static_cast<int>(kPrefix.size()),
                  kPrefix.data(), static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
                  static_cast<long>(::getpid()), static_cast<int>(kDatabaseSuffix.size()),
                  kDatabaseSuffix.data());
    name_ = name;
}

void SessionStore::Close() {
    for (sqlite3_stmt** s : {&begin_, &commit_, &rollback_, &clear_, &remove_, &upsert_,
                             &set_value_, &remove_value_}) {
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
    if (db_ != nullptr) sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    Close();
    ::close(lock_fd_);
}

bool SessionStore::Fail(const std::string& what, std::string* err) {
    failed_ = true;
    error_ = what;
    if (err != nullptr) *err = error_;
    return false;
}

bool SessionStore::Create(std::string* err) {
    if (folder_.empty()) return Fail("No folder for the session store (HOME is not set)", err);
    std::string why;
    if (!MakeFolders(folder_, &why)) return Fail(why, err);

    const std::string final_path = folder_ + "/" + name_;
    const std::string new_path = folder_ + "/." + name_ + std::string(kNewSuffix);
    const int fd = ::open(new_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return Fail(SystemError("Cannot create the session store", new_path, errno), err);
    const auto undo = [&](const std::string& what) {
        ::unlink(new_path.c_str());
        for (std::string_view companion : kCompanions) {
            ::unlink((new_path + std::string(companion)).c_str());
        }
        ::close(fd);
        return Fail(what, err);
    };
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        return undo(SystemError("Cannot lock the session store", new_path, errno));
    }
    // The tables are made in the log under the hidden name, and the log is
    // kept when the connection closes: the database file holds no table of
    // its own until a checkpoint (see session_store.h).
    sqlite3* db = OpenDatabase(new_path, kOwnerSettings, &why);
    if (db == nullptr) return undo("Cannot create the session store \"" + new_path + "\": " + why);
    if (sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        why = SqliteError("Cannot create the session store", new_path, db);
        CloseDatabase(db);
        return undo(why);
    }
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    if (sqlite3_close(db) != SQLITE_OK) {
        why = SqliteError("Cannot create the session store", new_path, db);
        CloseDatabase(db);
        return undo(why);
    }
    // The log first: a claim takes a final log whose hidden database is
    // still there for one on its way, not for one left behind.
    const std::string new_log = new_path + "-wal";
    const std::string final_log = final_path + "-wal";
    if (::rename(new_log.c_str(), final_log.c_str()) != 0) {
        return undo(SystemError("Cannot create the session store", final_log, errno));
    }
    if (::rename(new_path.c_str(), final_path.c_str()) != 0) {
        const int rename_errno = errno;
        ::unlink(final_log.c_str());
        return undo(SystemError("Cannot create the session store", final_path, rename_errno));
    }
    SyncFolder(folder_);
    lock_fd_ = fd;
    path_ = final_path;
    return Connect(err);
}

bool SessionStore::Connect(std::string* err) {
    std::string why;
    db_ = OpenDatabase(path_, kOwnerSettings, &why);
    if (db_ == nullptr) return Fail("Cannot open the session store \"" + path_ + "\": " + why, err);
    begin_ = Prepare(db_, "BEGIN IMMEDIATE").release();
    commit_ = Prepare(db_, "COMMIT").release();
    rollback_ = Prepare(db_, "ROLLBACK").release();
    clear_ = Prepare(db_, "DELETE FROM records").release();
    remove_ = Prepare(db_, "DELETE FROM records WHERE position = ?1").release();
    upsert_ = Prepare(db_,
                      "INSERT OR REPLACE INTO records(position, text, keyword, address, time,"
                      " captured) VALUES(?1, ?2, ?3, ?4, ?5, ?6)")
                  .release();
    set_value_ =
        Prepare(db_, "INSERT OR REPLACE INTO named_values(key, value) VALUES(?1, ?2)").release();
    remove_value_ = Prepare(db_, "DELETE FROM named_values WHERE key = ?1").release();
    for (sqlite3_stmt* s :
         {begin_, commit_, rollback_, clear_, remove_, upsert_, set_value_, remove_value_}) {
        if (s == nullptr) {
            why = SqliteError("Cannot open the session store", path_, db_);
            sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            Close();
            return Fail(why, err);
        }
    }
    return true;
}

bool SessionStore::Apply(const RowChange& change, std::string* err) {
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
        const std::string what = SqliteError("Cannot write the session store", path_, db_);
        if (!sqlite3_get_autocommit(db_)) Run(rollback_);
        // The next change starts from a connection of its own, which reads
        // the database back as the last commit left it.
        sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        Close();
        return Fail(what, err);
    };
    if (!Run(begin_)) return failure();
    if (change.clear_all && !Run(clear_)) return failure();
    for (const std::int64_t position : change.removed) {
        sqlite3_bind_int64(remove_, 1, position);
        if (!Run(remove_)) return failure();
    }
    for (const StoredRow& row : change.upserted) {
        sqlite3_bind_int64(upsert_, 1, row.position);
        BindBytes(upsert_, 2, row.text, true);
        BindBytes(upsert_, 3, row.keyword, false);
        BindBytes(upsert_, 4, row.address, false);
        BindBytes(upsert_, 5, row.time, false);
        if (row.captured_text) {
            BindBytes(upsert_, 6, *row.captured_text, true);
        } else {
            sqlite3_bind_null(upsert_, 6);
        }
        if (!Run(upsert_)) return failure();
    }
    sqlite3_clear_bindings(upsert_);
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
    error_.clear();
    return true;
}

bool SessionStore::SetValue(const std::string& key, const std::string& value, std::string* err) {
    RowChange change;
    change.values[key] = value;
    return Apply(change, err);
}

bool SessionStore::RemoveValue(const std::string& key, std::string* err) {
    RowChange change;
    change.values[key] = std::nullopt;
    return Apply(change, err);
}

OrphanSession::OrphanSession(std::string path, int fd, bool old_format)
    : path_(std::move(path)), fd_(fd), old_format_(old_format) {}

OrphanSession::~OrphanSession() {
    ::close(fd_);
}

bool OrphanSession::Remove(std::string* err) {
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
        if (err != nullptr) *err = SystemError("Cannot delete the session store", path_, errno);
        return false;
    }
    if (old_format_) return true;
    for (std::string_view companion : kCompanions) {
        const std::string path = path_ + std::string(companion);
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            if (err != nullptr) *err = SystemError("Cannot delete", path, errno);
            return false;
        }
    }
    return true;
}

bool OrphanSession::KeepAside(std::string* err) {
    std::string aside = path_ + ".damaged-" + TimeStamp();
    for (int n = 2; Exists(aside); ++n) {
        aside = path_ + ".damaged-" + TimeStamp() + "-" + std::to_string(n);
    }
    // Companions first: until the database itself moves, it still has them.
    if (!old_format_) {
        for (std::string_view companion : kCompanions) {
            const std::string from = path_ + std::string(companion);
            if (::rename(from.c_str(), (aside + std::string(companion)).c_str()) != 0 &&
                errno != ENOENT) {
                if (err != nullptr) *err = SystemError("Cannot rename", from, errno);
                return false;
            }
        }
    }
    if (::rename(path_.c_str(), aside.c_str()) != 0) {
        if (err != nullptr) *err = SystemError("Cannot rename the session store", path_, errno);
        return false;
    }
    path_ = aside;
    return true;
}

std::vector<std::unique_ptr<OrphanSession>> ClaimOrphanSessions(const std::string& folder,
                                                                std::string* err) {
    std::vector<std::unique_ptr<OrphanSession>> orphans;
    const auto note = [err](const std::string& what) {
        if (err != nullptr && err->empty()) *err = what;
    };
    for (const std::string& name : SessionNames(folder)) {
        const std::string path = folder + "/" + name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            if (errno != ENOENT) note(SystemError("Cannot open the session store", path, errno));
            continue;
        }
        // Locked: its process is still running.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        // Another instance may have claimed and deleted it meanwhile.
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) != 0 || ::lstat(path.c_str(), &named) != 0 ||
            held.st_ino != named.st_ino || held.st_dev != named.st_dev || !S_ISREG(held.st_mode)) {
            ::close(fd);
            continue;
        }
        const bool hidden = name[0] == '.';
        const bool old_format =
            EndsWith(name, kJournalSuffix) ||
            (hidden && EndsWith(name, std::string(kJournalSuffix) + std::string(kNewSuffix)));
        auto orphan = std::unique_ptr<OrphanSession>(new OrphanSession(path, fd, old_format));
        if (hidden) {
            // Left half-made: it never held anything.
            std::string remove_err;
            if (!orphan->Remove(&remove_err)) note(remove_err);
            continue;
        }
        if (old_format) {
            std::string bytes;
            if (!ReadWhole(fd, &bytes)) {
                note(SystemError("Cannot read the session journal", path, errno));
                continue;
            }
            if (StartsWith(bytes, kJournalHeader)) {
                std::int64_t position = 0;
                for (std::string& record : ParseJournal(bytes)) {
                    orphan->rows_.push_back(
                        StoredRow{++position, std::move(record), {}, {}, {}, {}});
                }
            } else if (!StartsWith(kJournalHeader, bytes)) {
                // (A header cut short was a journal that never held a record.)
                orphan->why_ = "not a session journal (it does not start with \"" +
                               std::string(kJournalHeader.substr(0, kJournalHeader.size() - 1)) +
                               "\")";
            }
        } else {
            orphan->why_ = ReadDatabase(fd, path, &orphan->rows_, &orphan->values_);
        }
        if (orphan->readable() && orphan->rows().empty() && orphan->values().empty()) {
            std::string remove_err;
            if (!orphan->Remove(&remove_err)) note(remove_err);
            continue;
        }
        orphans.push_back(std::move(orphan));
    }
    RemoveStrayCompanions(folder);
    return orphans;
}

}  // namespace quillmere
