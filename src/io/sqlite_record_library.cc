#include "io/sqlite_record_library.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <numeric>
#include <set>
#include <string_view>
#include <utility>

#include "core/record_sightings.h"
#include "io/sqlite_reason.h"

namespace quillmere {
namespace {

constexpr const char* kLockSuffix = ".lock";
// The files SQLite keeps beside a database: the write-ahead log, its index and
// a rollback journal (only while a file is not yet in WAL mode).
constexpr std::string_view kCompanions[] = {"-wal", "-shm", "-journal"};
// Tables a clearing renamed aside are called this, then the clearing's number.
constexpr std::string_view kClearedPrefix = "cleared_";

// The records table and its indexes. Index names end with a number of their
// own, since a clearing renames the table aside with its indexes and makes
// the table again beside it.
std::string RecordsTableSql(std::int64_t suffix) {
    const std::string n = std::to_string(suffix);
    return "CREATE TABLE records(id INTEGER PRIMARY KEY AUTOINCREMENT, hash INTEGER NOT NULL,"
           " first_seen INTEGER NOT NULL, last_seen INTEGER NOT NULL, seen INTEGER NOT NULL,"
           " origin INTEGER NOT NULL, text TEXT NOT NULL);"
           "CREATE INDEX records_hash_" +
           n + " ON records(hash);CREATE INDEX records_first_" + n +
           " ON records(first_seen);CREATE INDEX records_last_" + n +
           " ON records(last_seen);CREATE INDEX records_seen_" + n +
           " ON records(seen);CREATE INDEX records_origin_" + n + " ON records(origin);";
}

// Format 1. meta holds the last undo number given out ("undo").
std::string SchemaSql() {
    return "CREATE TABLE meta(key TEXT PRIMARY KEY, value) WITHOUT ROWID;"
           "CREATE TABLE origins(id INTEGER PRIMARY KEY, keyword TEXT NOT NULL,"
           " address TEXT NOT NULL);"
           "CREATE UNIQUE INDEX origins_keyword ON origins(keyword, address);"
           "CREATE UNIQUE INDEX origins_address ON origins(address, keyword);" +
           RecordsTableSql(0) +
           "PRAGMA user_version = " + std::to_string(SqliteRecordLibrary::kFormat) + ";";
}

std::string SystemError(const std::string& what, const std::string& path, int err) {
    return what + " \"" + path + "\": " + std::strerror(err);
}

// Makes `folder` and its missing parents, each with mode 0700.
bool MakeFolders(const std::string& folder, std::string* err) {
    struct stat st {};
    if (folder.empty() || ::stat(folder.c_str(), &st) == 0) {
        if (folder.empty() || S_ISDIR(st.st_mode)) return true;
        *err = SystemError("cannot create folder", folder, ENOTDIR);
        return false;
    }
    const std::size_t slash = folder.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash), err)) {
        return false;
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        *err = SystemError("cannot create folder", folder, errno);
        return false;
    }
    return true;
}

void SyncFolder(const std::string& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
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

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

// Checks what SQLite itself does not: unless a write-ahead log holds the
// pages of a checkpoint cut short, a database is a whole number of pages
// (SQLite reads a partial last page as if zeros followed, which could change
// a record unnoticed). Returns why the file is damaged, or nothing. (Nothing
// here opens the file: closing a descriptor of it would drop the locks that
// SQLite's connections in this process hold on it.)
std::string CutShort(const std::string& path, std::int64_t page_size) {
    struct stat st {};
    struct stat wal {};
    if (page_size <= 0 || ::stat(path.c_str(), &st) != 0) return {};
    const bool has_log = ::stat((path + "-wal").c_str(), &wal) == 0 && wal.st_size > 32;
    if (has_log || st.st_size % page_size == 0) return {};
    return "the database is cut short (" + std::to_string(st.st_size) +
           " bytes, not a whole number of " + std::to_string(page_size) + "-byte pages)";
}

struct FinalizeStatement {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

void BindText(sqlite3_stmt* s, int index, std::string_view text) {
    sqlite3_bind_text64(s, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

// A column's bytes exactly as stored.
std::string ColumnBytes(sqlite3_stmt* s, int column) {
    const void* data = sqlite3_column_blob(s, column);
    const int size = sqlite3_column_bytes(s, column);
    if (data == nullptr || size <= 0) return {};
    return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// Runs a statement that returns no rows; SQLITE_OK or the failure's code.
int Exec(sqlite3_stmt* s) {
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
}

// Runs a statement whose first row's first column is a number (0 when it
// gives no row); SQLITE_OK or the failure's code.
int ExecNumber(sqlite3_stmt* s, std::int64_t* value) {
    int rc = sqlite3_step(s);
    *value = rc == SQLITE_ROW ? sqlite3_column_int64(s, 0) : 0;
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) rc = SQLITE_OK;
    sqlite3_reset(s);
    return rc;
}

bool IsDamage(int rc) {
    rc &= 0xff;
    return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB;
}

// Failures that pass: another instance held the library too long, a change of
// the tables under a statement, or an interrupt.
bool IsPassing(int rc) {
    rc &= 0xff;
    return rc == SQLITE_BUSY || rc == SQLITE_LOCKED || rc == SQLITE_SCHEMA ||
           rc == SQLITE_INTERRUPT;
}

// The LIKE pattern for "contains `text`" with '\' as the escape.
std::string ContainsPattern(std::string_view text) {
    std::string pattern = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\') pattern += '\\';
        pattern += c;
    }
    pattern += '%';
    return pattern;
}

// A record's row as stored, for moving between tables.
struct StoredRecord {
    std::int64_t id = 0;
    std::int64_t hash = 0;
    std::int64_t first_seen = 0;
    std::int64_t last_seen = 0;
    std::int64_t seen = 0;
    std::int64_t origin = 0;
    std::string text;
};

std::int64_t HashOf(std::string_view text) {
    return static_cast<std::int64_t>(RecordHash(text));
}

}  // namespace

std::string DefaultLibraryPath() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') return std::string(data) + "/quillmere/library.sqlite";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        return std::string(home) + "/.local/share/quillmere/library.sqlite";
    }
    return {};
}

class SqliteRecordLibrary::Impl {
public:
    explicit Impl(std::string path) : path_(std::move(path)) {
        const std::size_t slash = path_.find_last_of('/');
        if (slash != std::string::npos) folder_ = path_.substr(0, slash == 0 ? 1 : slash);
    }

    ~Impl() {
        for (const LibraryUndo undo : std::set<LibraryUndo>(clearings_)) Release(undo, nullptr);
        CloseDatabase(!Named());
        if (lock_fd_ >= 0) ::close(lock_fd_);
    }

    bool Open(LibraryOpening* opening, std::string* err) {
        LibraryOpening local;
        if (opening == nullptr) opening = &local;
        *opening = LibraryOpening{};
        if (failed_) return Report(error_, err);
        if (db_ != nullptr) return true;
        return OpenFile(opening, err);
    }

    bool Record(const PageSightings& page, std::vector<bool>* known, std::string* err) {
        std::vector<bool> local;
        if (known == nullptr) known = &local;
        known->assign(page.texts.size(), false);
        if (page.texts.empty()) return Ready(err);
        // The distinct texts, each with the times it occurs; their places in
        // the page follow its order, so that new rows take ids in the order
        // found.
        struct Distinct {
            std::size_t first;  // its first place on the page
            std::int64_t hash;
            std::int64_t times = 0;
            std::int64_t id = 0;  // in the library, 0 when not
            std::int64_t first_seen = 0;
        };
        std::vector<Distinct> distinct;
        std::vector<std::size_t> place(page.texts.size());  // index into `distinct`
        {
            std::map<std::string_view, std::size_t> seen;
            for (std::size_t i = 0; i < page.texts.size(); ++i) {
                const auto [it, added] = seen.emplace(page.texts[i], distinct.size());
                if (added) distinct.push_back({i, HashOf(page.texts[i])});
                place[i] = it->second;
                ++distinct[it->second].times;
            }
        }
        // Lookups in hash order walk the index forward.
        std::vector<std::size_t> by_hash(distinct.size());
        std::iota(by_hash.begin(), by_hash.end(), std::size_t{0});
        std::sort(by_hash.begin(), by_hash.end(), [&](std::size_t a, std::size_t b) {
            return distinct[a].hash < distinct[b].hash;
        });
        return Write(
            [&]() -> int {
                for (const std::size_t d : by_hash) {
                    Distinct& entry = distinct[d];
                    if (int rc =
                            Find(entry.hash, page.texts[entry.first], &entry.id, &entry.first_seen);
                        rc != SQLITE_OK) {
                        return rc;
                    }
                }
                std::int64_t origin = 0;
                const auto page_origin = [&]() {
                    return origin != 0 ? SQLITE_OK : OriginOf(page.keyword, page.address, &origin);
                };
                for (const Distinct& entry : distinct) {
                    const std::string& text = page.texts[entry.first];
                    if (entry.id == 0) {
                        if (int rc = page_origin(); rc != SQLITE_OK) return rc;
                        if (int rc = Insert(entry.hash, text, page.time, entry.times, origin);
                            rc != SQLITE_OK) {
                            return rc;
                        }
                        continue;
                    }
                    sqlite3_bind_int64(bump_.get(), 1, entry.id);
                    sqlite3_bind_int64(bump_.get(), 2, entry.times);
                    sqlite3_bind_int64(bump_.get(), 3, page.time);
                    if (int rc = Exec(bump_.get()); rc != SQLITE_OK) return rc;
                    if (page.time < entry.first_seen) {
                        if (int rc = page_origin(); rc != SQLITE_OK) return rc;
                        if (int rc = TakeFirst(entry.id, page.time, origin); rc != SQLITE_OK) {
                            return rc;
                        }
                    }
                }
                for (std::size_t i = 0; i < page.texts.size(); ++i) {
                    (*known)[i] = distinct[place[i]].id != 0;
                }
                return SQLITE_OK;
            },
            err);
    }

    bool Lookup(const std::vector<std::string>& texts, std::vector<bool>* known, std::string* err) {
        known->assign(texts.size(), false);
        if (texts.empty()) return Ready(err);
        return Read(
            [&]() -> int {
                if (int rc = Exec(begin_read_.get()); rc != SQLITE_OK) return rc;
                for (std::size_t i = 0; i < texts.size(); ++i) {
                    std::int64_t id = 0;
                    std::int64_t first_seen = 0;
                    if (int rc = Find(HashOf(texts[i]), texts[i], &id, &first_seen);
                        rc != SQLITE_OK) {
                        return rc;
                    }
                    (*known)[i] = id != 0;
                }
                return Exec(commit_.get());
            },
            err);
    }

    bool Import(const std::vector<ImportedRecord>& records, std::int64_t* added, std::string* err) {
        std::int64_t local = 0;
        if (added == nullptr) added = &local;
        *added = 0;
        if (records.empty()) return Ready(err);
        for (std::size_t from = 0; from < records.size(); from += kImportBatch) {
            const std::size_t to = std::min(records.size(), from + kImportBatch);
            std::int64_t batch_added = 0;
            const bool ok = Write(
                [&]() -> int {
                    batch_added = 0;
                    std::map<std::pair<std::string_view, std::string_view>, std::int64_t> origins;
                    const auto origin_of = [&](const ImportedRecord& r, std::int64_t* origin) {
                        const auto key = std::make_pair(std::string_view(r.keyword),
                                                        std::string_view(r.address));
                        if (auto it = origins.find(key); it != origins.end()) {
                            *origin = it->second;
                            return SQLITE_OK;
                        }
                        const int rc = OriginOf(r.keyword, r.address, origin);
                        if (rc == SQLITE_OK) origins[key] = *origin;
                        return rc;
                    };
                    for (std::size_t i = from; i < to; ++i) {
                        const ImportedRecord& r = records[i];
                        const std::int64_t hash = HashOf(r.text);
                        std::int64_t id = 0;
                        std::int64_t first_seen = 0;
                        std::int64_t origin = 0;
                        if (int rc = Find(hash, r.text, &id, &first_seen); rc != SQLITE_OK) {
                            return rc;
                        }
                        if (id != 0 && r.time >= first_seen) continue;
                        if (int rc = origin_of(r, &origin); rc != SQLITE_OK) return rc;
                        const int rc = id != 0 ? TakeFirst(id, r.time, origin)
                                               : Insert(hash, r.text, r.time, 1, origin);
                        if (rc != SQLITE_OK) return rc;
                        if (id == 0) ++batch_added;
                    }
                    return SQLITE_OK;
                },
                err);
            if (!ok) return false;
            *added += batch_added;
        }
        return true;
    }

    bool Count(const LibraryQuery& query, std::int64_t* count, std::string* err) {
        *count = 0;
        return Read(
            [&]() -> int {
                const bool blob = query.contains.find('\0') != std::string::npos;
                std::string sql = "SELECT count(*) FROM records r";
                if (!query.contains.empty()) sql += " WHERE " + SearchSql(blob);
                Statement s = Prepare(sql.c_str(), false);
                if (!s) return sqlite3_errcode(db_);
                if (!query.contains.empty()) BindSearch(s.get(), query.contains, blob);
                return ExecNumber(s.get(), count);
            },
            err);
    }

    bool Rows(const LibraryQuery& query, const PageStart& start, std::int64_t limit,
              const std::function<bool(LibraryRow&&)>& each, std::string* err) {
        bool given = false;
        return Read(
            [&]() -> int {
                Statement s = Prepare(RowsSql(query, start.after != nullptr).c_str(), false);
                if (!s) return sqlite3_errcode(db_);
                BindRows(s.get(), query, start, limit);
                int rc;
                while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
                    LibraryRow row;
                    row.id = sqlite3_column_int64(s.get(), 0);
                    row.text = ColumnBytes(s.get(), 1);
                    row.keyword = ColumnBytes(s.get(), 2);
                    row.address = ColumnBytes(s.get(), 3);
                    row.first_seen = sqlite3_column_int64(s.get(), 4);
                    row.last_seen = sqlite3_column_int64(s.get(), 5);
                    row.seen = sqlite3_column_int64(s.get(), 6);
                    given = true;
                    if (!each(std::move(row))) return SQLITE_OK;
                }
                return rc == SQLITE_DONE ? SQLITE_OK : rc;
            },
            err, &given);
    }

    bool Delete(const std::vector<std::int64_t>& ids, LibraryUndo* undo, std::string* err) {
        std::vector<LibraryRow> taken;
        std::int64_t token = 0;
        const bool ok = Write(
            [&]() -> int {
                taken.clear();
                if (int rc = NextUndo(&token); rc != SQLITE_OK) return rc;
                Statement select = Prepare(
                    "SELECT r.id, r.text, o.keyword, o.address, r.first_seen, r.last_seen,"
                    " r.seen, r.origin FROM records r JOIN origins o ON o.id = r.origin"
                    " WHERE r.id = ?1",
                    false);
                Statement remove = Prepare("DELETE FROM records WHERE id = ?1", false);
                if (!select || !remove) return sqlite3_errcode(db_);
                std::set<std::int64_t> origins;
                for (const std::int64_t id : std::set<std::int64_t>(ids.begin(), ids.end())) {
                    sqlite3_bind_int64(select.get(), 1, id);
                    const int rc = sqlite3_step(select.get());
                    if (rc == SQLITE_ROW) {
                        LibraryRow row;
                        row.id = id;
                        row.text = ColumnBytes(select.get(), 1);
                        row.keyword = ColumnBytes(select.get(), 2);
                        row.address = ColumnBytes(select.get(), 3);
                        row.first_seen = sqlite3_column_int64(select.get(), 4);
                        row.last_seen = sqlite3_column_int64(select.get(), 5);
                        row.seen = sqlite3_column_int64(select.get(), 6);
                        origins.insert(sqlite3_column_int64(select.get(), 7));
                        taken.push_back(std::move(row));
                    }
                    sqlite3_reset(select.get());
                    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return rc;
                    if (rc != SQLITE_ROW) continue;
                    sqlite3_bind_int64(remove.get(), 1, id);
                    if (int rc2 = Exec(remove.get()); rc2 != SQLITE_OK) return rc2;
                }
                return CollectOrigins(&origins);
            },
            err);
        if (!ok) return false;
        deletions_[token] = std::move(taken);
        if (undo != nullptr) *undo = token;
        return true;
    }

    bool Clear(LibraryUndo* undo, std::string* err) {
        std::int64_t token = 0;
        bool locked = false;
        const bool ok = Write(
            [&]() -> int {
                if (locked) UnlockUndo(token);
                locked = false;
                if (int rc = NextUndo(&token); rc != SQLITE_OK) return rc;
                // Locked before the table is seen under its new name, so no
                // other instance ever takes it for one left by a killed one.
                if (!LockUndo(token)) return SQLITE_IOERR;
                locked = true;
                std::int64_t sequence = 0;
                Statement seq =
                    Prepare("SELECT seq FROM sqlite_sequence WHERE name = 'records'", false);
                if (!seq) return sqlite3_errcode(db_);
                if (int rc = ExecNumber(seq.get(), &sequence); rc != SQLITE_OK) return rc;
                seq.reset();
                std::string sql = "ALTER TABLE records RENAME TO " + ClearedTable(token) + ";" +
                                  RecordsTableSql(token);
                // Ids go on from the old table's, so that rows captured after
                // the clearing keep theirs when it is undone.
                if (sequence > 0) {
                    sql += "INSERT INTO sqlite_sequence(name, seq) VALUES('records', " +
                           std::to_string(sequence) + ");";
                }
                return ExecSql(sql);
            },
            err);
        if (!ok) {
            if (locked) UnlockUndo(token);
            return false;
        }
        clearings_.insert(token);
        if (undo != nullptr) *undo = token;
        return true;
    }

    bool Undo(LibraryUndo undo, std::string* err) {
        if (auto it = deletions_.find(undo); it != deletions_.end()) {
            const std::vector<LibraryRow>& rows = it->second;
            const bool ok = Write(
                [&]() -> int {
                    Merger merger;
                    if (int rc = merger.Prepare(*this, "records", true); rc != SQLITE_OK) return rc;
                    for (const LibraryRow& row : rows) {
                        StoredRecord r{row.id,        HashOf(row.text), row.first_seen,
                                       row.last_seen, row.seen,         0,
                                       row.text};
                        if (int rc = OriginOf(row.keyword, row.address, &r.origin);
                            rc != SQLITE_OK) {
                            return rc;
                        }
                        if (int rc = merger.Merge(r); rc != SQLITE_OK) return rc;
                    }
                    return SQLITE_OK;
                },
                err);
            if (!ok) return false;
            deletions_.erase(undo);
            return true;
        }
        if (clearings_.count(undo) == 0) return Report(NothingToUndo(), err);
        bool gone = false;
        const bool ok = Write(
            [&]() -> int {
                const std::string cleared = ClearedTable(undo);
                bool exists = false;
                if (int rc = TableExists(cleared, &exists); rc != SQLITE_OK) return rc;
                // (Gone with a damaged library kept aside.)
                gone = !exists;
                if (gone) return SQLITE_NOTFOUND;
                Merger merger;
                if (int rc = merger.Prepare(*this, cleared, false); rc != SQLITE_OK) return rc;
                Statement since = Prepare(
                    "SELECT id, hash, first_seen, last_seen, seen, origin, text FROM records",
                    false);
                if (!since) return sqlite3_errcode(db_);
                int rc;
                while ((rc = sqlite3_step(since.get())) == SQLITE_ROW) {
                    StoredRecord r;
                    r.id = sqlite3_column_int64(since.get(), 0);
                    r.hash = sqlite3_column_int64(since.get(), 1);
                    r.first_seen = sqlite3_column_int64(since.get(), 2);
                    r.last_seen = sqlite3_column_int64(since.get(), 3);
                    r.seen = sqlite3_column_int64(since.get(), 4);
                    r.origin = sqlite3_column_int64(since.get(), 5);
                    r.text = ColumnBytes(since.get(), 6);
                    if (int merged = merger.Merge(r); merged != SQLITE_OK) return merged;
                }
                if (rc != SQLITE_DONE) return rc;
                since.reset();
                merger = Merger();
                return ExecSql("DROP TABLE records;ALTER TABLE " + cleared + " RENAME TO records;");
            },
            err);
        if (!ok && !gone) return false;
        clearings_.erase(undo);
        UnlockUndo(undo);
        return ok;
    }

    bool Release(LibraryUndo undo, std::string* err) {
        if (deletions_.erase(undo) != 0) return true;
        if (clearings_.count(undo) == 0) return Report(NothingToUndo(), err);
        const bool ok = Write(
            [&]() -> int {
                if (int rc = ExecSql("DROP TABLE IF EXISTS " + ClearedTable(undo) + ";");
                    rc != SQLITE_OK) {
                    return rc;
                }
                return CollectOrigins(nullptr, undo);
            },
            err);
        // Its table is gone or will be dropped by the next instance to open
        // the library once the lock is free.
        clearings_.erase(undo);
        UnlockUndo(undo);
        return ok;
    }

    void Interrupt() { interrupt_ = true; }

    std::vector<std::string> TakeDamagedFiles() { return std::exchange(damaged_, {}); }

    bool failed() const { return failed_; }
    const std::string& error() const { return error_; }
    const std::string& name() const { return path_; }

private:
    // Joins rows with a records table (the current one, or one a clearing
    // renamed aside). A text the table does not hold goes in with its id
    // (unless the table gave that id away meanwhile). A text it holds
    // becomes one row: the earlier first sighting with its origin, the later
    // last time, the counts added; the row that is being put back keeps its
    // id and wins a tie, whether it is the incoming one (`incoming_put_back`)
    // or the table's.
    class Merger {
    public:
        int Prepare(Impl& impl, const std::string& table, bool incoming_put_back) {
            incoming_put_back_ = incoming_put_back;
            find_ = impl.Prepare(("SELECT id, first_seen, last_seen, seen, origin FROM " + table +
                                  " WHERE hash = ?1 AND text = ?2")
                                     .c_str(),
                                 false);
            update_ = impl.Prepare(("UPDATE " + table +
                                    " SET first_seen = ?2, last_seen = ?3, seen = ?4, origin = ?5"
                                    " WHERE id = ?1")
                                       .c_str(),
                                   false);
            remove_ = impl.Prepare(("DELETE FROM " + table + " WHERE id = ?1").c_str(), false);
            taken_ = impl.Prepare(("SELECT 1 FROM " + table + " WHERE id = ?1").c_str(), false);
            insert_ = impl.Prepare(("INSERT INTO " + table +
                                    "(id, hash, first_seen, last_seen, seen, origin, text)"
                                    " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)")
                                       .c_str(),
                                   false);
            if (!find_ || !update_ || !remove_ || !taken_ || !insert_) {
                return sqlite3_errcode(impl.db_);
            }
            return SQLITE_OK;
        }

        int Merge(const StoredRecord& incoming) {
            sqlite3_bind_int64(find_.get(), 1, incoming.hash);
            BindText(find_.get(), 2, incoming.text);
            int rc = sqlite3_step(find_.get());
            if (rc != SQLITE_ROW) {
                sqlite3_reset(find_.get());
                return rc == SQLITE_DONE ? Insert(incoming) : rc;
            }
            StoredRecord held = incoming;
            held.id = sqlite3_column_int64(find_.get(), 0);
            held.first_seen = sqlite3_column_int64(find_.get(), 1);
            held.last_seen = sqlite3_column_int64(find_.get(), 2);
            held.seen = sqlite3_column_int64(find_.get(), 3);
            held.origin = sqlite3_column_int64(find_.get(), 4);
            sqlite3_reset(find_.get());
            const StoredRecord& put_back = incoming_put_back_ ? incoming : held;
            const StoredRecord& other = incoming_put_back_ ? held : incoming;
            StoredRecord joined = put_back;
            joined.seen = held.seen + incoming.seen;
            joined.last_seen = std::max(held.last_seen, incoming.last_seen);
            if (other.first_seen < put_back.first_seen) {
                joined.first_seen = other.first_seen;
                joined.origin = other.origin;
            }
            if (!incoming_put_back_) {
                sqlite3_bind_int64(update_.get(), 1, joined.id);
                sqlite3_bind_int64(update_.get(), 2, joined.first_seen);
                sqlite3_bind_int64(update_.get(), 3, joined.last_seen);
                sqlite3_bind_int64(update_.get(), 4, joined.seen);
                sqlite3_bind_int64(update_.get(), 5, joined.origin);
                return Exec(update_.get());
            }
            sqlite3_bind_int64(remove_.get(), 1, held.id);
            if (rc = Exec(remove_.get()); rc != SQLITE_OK) return rc;
            return Insert(joined);
        }

    private:
        int Insert(const StoredRecord& r) {
            std::int64_t taken = 0;
            sqlite3_bind_int64(taken_.get(), 1, r.id);
            if (int rc = ExecNumber(taken_.get(), &taken); rc != SQLITE_OK) return rc;
            if (taken != 0) {
                sqlite3_bind_null(insert_.get(), 1);
            } else {
                sqlite3_bind_int64(insert_.get(), 1, r.id);
            }
            sqlite3_bind_int64(insert_.get(), 2, r.hash);
            sqlite3_bind_int64(insert_.get(), 3, r.first_seen);
            sqlite3_bind_int64(insert_.get(), 4, r.last_seen);
            sqlite3_bind_int64(insert_.get(), 5, r.seen);
            sqlite3_bind_int64(insert_.get(), 6, r.origin);
            BindText(insert_.get(), 7, r.text);
            return Exec(insert_.get());
        }

        bool incoming_put_back_ = false;
        Statement find_, update_, remove_, taken_, insert_;
    };

    static std::string ClearedTable(LibraryUndo undo) {
        return std::string(kClearedPrefix) + std::to_string(undo);
    }

    std::string NothingToUndo() const {
        return "Nothing to undo in the record library \"" + path_ + "\"";
    }

    bool Report(const std::string& what, std::string* err) const {
        if (err != nullptr) *err = what;
        return false;
    }

    bool Fail(const std::string& what, std::string* err) {
        if (!failed_) {
            failed_ = true;
            error_ = what;
            CloseDatabase(false);
        }
        return Report(error_, err);
    }

    Statement Prepare(const char* sql, bool persistent) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v3(db_, sql, -1, persistent ? SQLITE_PREPARE_PERSISTENT : 0, &s, nullptr);
        return Statement(s);
    }

    int ExecSql(const std::string& sql) {
        return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
    }

    // `keep_log`: the file is damaged, or no longer under its name; closing
    // neither copies the log into it nor deletes the companions under the
    // name (which may be another file's by now), as closing the last
    // connection otherwise does.
    void CloseDatabase(bool keep_log) {
        for (Statement* s : {&begin_, &begin_read_, &commit_, &rollback_, &find_, &bump_,
                             &take_first_, &insert_, &origin_find_, &origin_insert_, &next_undo_}) {
            s->reset();
        }
        if (db_ != nullptr) {
            if (keep_log) sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
            sqlite3_close_v2(db_);
            db_ = nullptr;
        }
    }

    // The library is open and its name still leads to the file this object
    // has open (another instance may have kept a damaged one aside, or the
    // user moved it away); else opens what the name leads to now.
    bool Ready(std::string* err) {
        if (failed_) return Report(error_, err);
        if (db_ != nullptr) {
            if (Named()) return true;
            // The companions under the name may be another file's by now, so
            // closing must neither copy the log in nor delete them, as it does
            // for the last connection.
            CloseDatabase(true);
        }
        LibraryOpening opening;
        if (!OpenFile(&opening, err)) return false;
        if (!opening.damaged_kept_as.empty()) damaged_.push_back(opening.damaged_kept_as);
        return true;
    }

    // Runs `body` in a write transaction. A library found damaged is kept
    // aside and the body runs again on the new one.
    template <typename Body>
    bool Write(const Body& body, std::string* err) {
        for (int attempt = 0;; ++attempt) {
            if (!Ready(err)) return false;
            int rc = Exec(begin_.get());
            if (rc == SQLITE_OK) rc = body();
            if (rc == SQLITE_OK) rc = Exec(commit_.get());
            if (rc == SQLITE_OK) return true;
            if (!Trouble(rc, "write", attempt, true, err)) return false;
        }
    }

    // Runs `body`, which reads (in a transaction of its own or none); Interrupt
    // stops it. When `given` turns true, the body has handed rows out and is
    // not run again on a new library.
    template <typename Body>
    bool Read(const Body& body, std::string* err, const bool* given = nullptr) {
        for (int attempt = 0;; ++attempt) {
            if (!Ready(err)) return false;
            interrupt_ = false;
            sqlite3_progress_handler(
                db_, 1000,
                [](void* flag) { return static_cast<std::atomic<bool>*>(flag)->load() ? 1 : 0; },
                &interrupt_);
            const int rc = body();
            if (db_ != nullptr) sqlite3_progress_handler(db_, 0, nullptr, nullptr);
            if (rc == SQLITE_OK) return true;
            if (!Trouble(rc, "read", attempt, given == nullptr || !*given, err)) return false;
        }
    }

    // After a failed step: rolls back, then returns true when the call should
    // run again (the library was damaged and a new one is open, and `rerun`),
    // else reports.
    bool Trouble(int rc, const char* verb, int attempt, bool rerun, std::string* err) {
        const std::string reason = rc == SQLITE_NOTFOUND ? "it was let go" : SqliteReason(db_);
        if (db_ != nullptr && !sqlite3_get_autocommit(db_)) Exec(rollback_.get());
        if (rc == SQLITE_NOTFOUND) return Report(NothingToUndo(), err);
        if ((rc & 0xff) == SQLITE_INTERRUPT) {
            return Report("Reading the record library \"" + path_ + "\" was interrupted", err);
        }
        if (IsPassing(rc)) {
            return Report("The record library \"" + path_ + "\" is busy: " + reason, err);
        }
        if (IsDamage(rc) && attempt == 0) {
            std::string aside;
            if (!KeepAside(&aside, err)) return false;
            if (!aside.empty()) damaged_.push_back(aside);
            if (rerun) return true;
            // The rows given came from the damaged file; the caller reads
            // again from the new one.
            return Report("The record library \"" + path_ + "\" is damaged (" + reason +
                              "); it was kept aside and a new one made",
                          err);
        }
        return Fail(
            "Cannot " + std::string(verb) + " the record library \"" + path_ + "\": " + reason,
            err);
    }

    // Renames the damaged file and its companions aside, unless another
    // instance did already; `aside` receives the new name (empty when it
    // was not this object that moved it).
    bool KeepAside(std::string* aside, std::string* err) {
        aside->clear();
        CloseDatabase(true);
        if (::flock(lock_fd_, LOCK_EX) != 0) {
            return Fail(SystemError("Cannot lock the record library", LockPath(), errno), err);
        }
        bool ok = true;
        std::string why;
        struct stat st {};
        if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) {
            std::string target = path_ + ".damaged-" + TimeStamp();
            for (int n = 2; Exists(target); ++n) {
                target = path_ + ".damaged-" + TimeStamp() + "-" + std::to_string(n);
            }
            // Companions first: until the database itself moves, it still
            // has them.
            for (std::string_view companion : kCompanions) {
                const std::string from = path_ + std::string(companion);
                if (::rename(from.c_str(), (target + std::string(companion)).c_str()) != 0 &&
                    errno != ENOENT) {
                    why = SystemError("Cannot rename the damaged record library", from, errno);
                    ok = false;
                    break;
                }
            }
            if (ok && ::rename(path_.c_str(), target.c_str()) != 0) {
                why = SystemError("Cannot rename the damaged record library", path_, errno);
                ok = false;
            }
            if (ok) {
                SyncFolder(folder_);
                *aside = target;
            }
        }
        ::flock(lock_fd_, LOCK_UN);
        dev_ = 0;
        ino_ = 0;
        if (!ok) return Fail(why, err);
        return true;
    }

    std::string LockPath() const { return path_ + kLockSuffix; }

    // Whether the library's name still leads to the file this object has open.
    bool Named() const {
        struct stat st {};
        return ::stat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_;
    }

    // Opens the file the name leads to, making it when there is none; a
    // damaged one is kept aside and replaced.
    bool OpenFile(LibraryOpening* opening, std::string* err) {
        if (path_.empty()) return Fail("No place for the record library (HOME is not set)", err);
        std::string why;
        if (!MakeFolders(folder_, &why)) {
            return Fail("Cannot create the record library \"" + path_ + "\": " + why, err);
        }
        if (lock_fd_ < 0) {
            lock_fd_ = ::open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (lock_fd_ < 0) {
                return Fail(SystemError("Cannot create the record library", LockPath(), errno),
                            err);
            }
        }
        for (int attempt = 0;; ++attempt) {
            std::string damage;
            if (::flock(lock_fd_, LOCK_SH) != 0) {
                return Fail(SystemError("Cannot lock the record library", LockPath(), errno), err);
            }
            const Connected connected = Connect(&damage, opening, err);
            ::flock(lock_fd_, LOCK_UN);
            if (connected == Connected::kOpen) break;
            if (connected != Connected::kDamaged) return false;
            if (attempt > 0) {
                return Fail("Cannot open the record library \"" + path_ +
                                "\": the new library is damaged too: " + damage,
                            err);
            }
            std::string aside;
            if (!KeepAside(&aside, err)) return false;
            opening->damaged_kept_as = aside;
        }
        DropAbandonedClearings();
        return true;
    }

    enum class Connected { kOpen, kDamaged, kFailed };

    // Opens the file (under the shared lock) and checks it.
    Connected Connect(std::string* damage, LibraryOpening* opening, std::string* err) {
        const auto fail = [&](const std::string& what) {
            Fail(what, err);
            return Connected::kFailed;
        };
        const auto damaged = [&](const std::string& why) {
            *damage = why;
            CloseDatabase(true);
            return Connected::kDamaged;
        };
        const auto sqlite_failure = [&](const char* what, int rc) {
            std::string reason = SqliteReason(db_);
            // SQLite cannot make its files beside the library.
            const int code = rc & 0xff;
            if ((code == SQLITE_READONLY || code == SQLITE_CANTOPEN) &&
                ::access(folder_.empty() ? "." : folder_.c_str(), W_OK) != 0) {
                reason += "; the folder cannot be written: " + std::string(std::strerror(errno));
            }
            if (IsDamage(rc)) return damaged(reason);
            if (IsPassing(rc)) {
                CloseDatabase(false);
                Report("The record library \"" + path_ + "\" is busy: " + reason, err);
                return Connected::kFailed;
            }
            return fail(std::string(what) + " the record library \"" + path_ + "\": " + reason);
        };
        // A statement on the library's own tables that SQLite cannot run
        // means tables of another shape.
        const auto table_failure = [&](int rc) {
            if ((rc & 0xff) == SQLITE_ERROR) {
                return damaged("its tables are not a record library's: " + SqliteReason(db_));
            }
            return sqlite_failure("Cannot read", rc);
        };

        struct stat st {};
        dev_ = 0;
        ino_ = 0;
        if (::lstat(path_.c_str(), &st) == 0) {
            if (!S_ISREG(st.st_mode)) {
                return fail("Cannot open the record library \"" + path_ + "\": not a regular file");
            }
            dev_ = st.st_dev;
            ino_ = st.st_ino;
        } else if (errno != ENOENT) {
            return fail(SystemError("Cannot open the record library", path_, errno));
        } else {
            opening->created = true;
        }

        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW |
                          SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE;
        if (sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            const std::string reason = SqliteReason(db_);
            CloseDatabase(false);
            return fail("Cannot open the record library \"" + path_ + "\": " + reason);
        }
        sqlite3_extended_result_codes(db_, 0);
        // A damaged or foreign file may hold any schema: refuse writes to the
        // schema tables and functions from views or triggers stored in it.
        sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        if (sqlite3_db_readonly(db_, "main") == 1) {
            return fail("Cannot write the record library \"" + path_ + "\": the file is read-only");
        }
        if (::stat(path_.c_str(), &st) == 0) {
            dev_ = st.st_dev;
            ino_ = st.st_ino;
        }

        // Everything that may find the file newer or damaged only reads, so
        // that such a file is left exactly as it was; in one transaction, so
        // that it sees another instance's tables and format together.
        std::int64_t format = 0;
        if (int rc = ExecSql("BEGIN"); rc != SQLITE_OK) return sqlite_failure("Cannot read", rc);
        if (int rc = Number("PRAGMA user_version", &format); rc != SQLITE_OK) {
            return sqlite_failure("Cannot read", rc);
        }
        std::int64_t page_size = 0;
        if (int rc = Number("PRAGMA page_size", &page_size); rc != SQLITE_OK) {
            return sqlite_failure("Cannot read", rc);
        }
        if (std::string why = CutShort(path_, page_size); !why.empty()) return damaged(why);
        if (format > kFormat) return fail(Newer(format));
        if (format < 0) return damaged("unknown format " + std::to_string(format));
        if (format == 0) {
            // Empty (or being made by another instance, whose tables come in
            // one transaction with the format).
            std::int64_t objects = 0;
            if (int rc = Number("SELECT count(*) FROM sqlite_schema", &objects); rc != SQLITE_OK) {
                return sqlite_failure("Cannot read", rc);
            }
            if (objects != 0) return damaged("not a record library (it holds other tables)");
        } else {
            std::int64_t found = 0;
            if (int rc = Number("SELECT count(*) FROM sqlite_schema WHERE type = 'table'"
                                " AND name IN ('records', 'origins', 'meta')",
                                &found);
                rc != SQLITE_OK) {
                return sqlite_failure("Cannot read", rc);
            }
            if (found != 3) return damaged("the record library lacks its tables");
            // A few reads that reach the tables' last pages, where a file cut
            // short shows first.
            for (const char* probe : {"SELECT max(id) FROM records", "SELECT max(id) FROM origins",
                                      "SELECT count(*) FROM meta"}) {
                std::int64_t value = 0;
                if (int rc = Number(probe, &value); rc != SQLITE_OK) return table_failure(rc);
            }
        }
        if (int rc = ExecSql("COMMIT"); rc != SQLITE_OK) return sqlite_failure("Cannot read", rc);
        {
            Statement mode = Prepare("PRAGMA journal_mode = WAL", false);
            if (!mode) return sqlite_failure("Cannot open", sqlite3_errcode(db_));
            // Another instance switching a new file at the same moment makes
            // SQLite answer busy at once, without its busy handler: wait here
            // as that handler would.
            int rc = sqlite3_step(mode.get());
            for (int waited = 0; IsPassing(rc) && waited < kBusyTimeoutMs; waited += 5) {
                sqlite3_reset(mode.get());
                ::usleep(5000);
                rc = sqlite3_step(mode.get());
            }
            if (rc != SQLITE_ROW) return sqlite_failure("Cannot open", rc);
            if (ColumnBytes(mode.get(), 0) != "wal") {
                return fail("Cannot open the record library \"" + path_ +
                            "\": its folder does not take the files of a shared database");
            }
        }
        if (int rc = ExecSql("PRAGMA synchronous = NORMAL;"
                             "PRAGMA secure_delete = OFF;"
                             "PRAGMA cache_size = -65536;"
                             "PRAGMA wal_autocheckpoint = 16384;"
                             "PRAGMA journal_size_limit = 67108864;");
            rc != SQLITE_OK) {
            return sqlite_failure("Cannot open", rc);
        }
        if (format == 0) {
            // Makes the tables unless, once this instance may write, another
            // one has.
            std::int64_t now = 0;
            int rc = ExecSql("BEGIN IMMEDIATE");
            if (rc == SQLITE_OK) rc = Number("PRAGMA user_version", &now);
            if (rc == SQLITE_OK && now == 0) rc = ExecSql(SchemaSql());
            if (rc == SQLITE_OK) rc = ExecSql("COMMIT");
            // (Closing the connection on a failure rolls the transaction back.)
            if (rc != SQLITE_OK) return sqlite_failure("Cannot create", rc);
            if (now > kFormat) return fail(Newer(now));
        }

        begin_ = Prepare("BEGIN IMMEDIATE", true);
        begin_read_ = Prepare("BEGIN", true);
        commit_ = Prepare("COMMIT", true);
        rollback_ = Prepare("ROLLBACK", true);
        find_ = Prepare("SELECT id, first_seen FROM records WHERE hash = ?1 AND text = ?2", true);
        bump_ = Prepare(
            "UPDATE records SET seen = seen + ?2, last_seen = max(last_seen, ?3) WHERE id = ?1",
            true);
        take_first_ =
            Prepare("UPDATE records SET first_seen = ?2, origin = ?3 WHERE id = ?1", true);
        insert_ = Prepare(
            "INSERT INTO records(hash, first_seen, last_seen, seen, origin, text)"
            " VALUES(?1, ?2, ?2, ?3, ?4, ?5)",
            true);
        origin_find_ = Prepare("SELECT id FROM origins WHERE keyword = ?1 AND address = ?2", true);
        origin_insert_ = Prepare("INSERT INTO origins(keyword, address) VALUES(?1, ?2)", true);
        next_undo_ = Prepare(
            "INSERT INTO meta(key, value) VALUES('undo', 1)"
            " ON CONFLICT(key) DO UPDATE SET value = value + 1 RETURNING value",
            true);
        for (Statement* s : {&begin_, &begin_read_, &commit_, &rollback_, &find_, &bump_,
                             &take_first_, &insert_, &origin_find_, &origin_insert_, &next_undo_}) {
            if (!*s) return table_failure(sqlite3_errcode(db_));
        }
        return Connected::kOpen;
    }

    // Runs `sql`, which gives a number (0 when it gives no row).
    int Number(const char* sql, std::int64_t* value) {
        *value = 0;
        Statement s = Prepare(sql, false);
        if (!s) return sqlite3_errcode(db_);
        return ExecNumber(s.get(), value);
    }

    std::string Newer(std::int64_t format) const {
        return "The record library \"" + path_ + "\" has format " + std::to_string(format) +
               ", newer than this Quillmere reads (" + std::to_string(kFormat) +
               "); it is left as it is";
    }

    // Finds a record by its hash and text: `id` 0 when the table has none.
    int Find(std::int64_t hash, std::string_view text, std::int64_t* id, std::int64_t* first_seen) {
        sqlite3_bind_int64(find_.get(), 1, hash);
        BindText(find_.get(), 2, text);
        int rc = sqlite3_step(find_.get());
        *id = 0;
        if (rc == SQLITE_ROW) {
            *id = sqlite3_column_int64(find_.get(), 0);
            *first_seen = sqlite3_column_int64(find_.get(), 1);
        }
        if (rc == SQLITE_ROW || rc == SQLITE_DONE) rc = SQLITE_OK;
        sqlite3_reset(find_.get());
        return rc;
    }

    int Insert(std::int64_t hash, std::string_view text, std::int64_t time, std::int64_t seen,
               std::int64_t origin) {
        sqlite3_bind_int64(insert_.get(), 1, hash);
        sqlite3_bind_int64(insert_.get(), 2, time);
        sqlite3_bind_int64(insert_.get(), 3, seen);
        sqlite3_bind_int64(insert_.get(), 4, origin);
        BindText(insert_.get(), 5, text);
        return Exec(insert_.get());
    }

    int TakeFirst(std::int64_t id, std::int64_t time, std::int64_t origin) {
        sqlite3_bind_int64(take_first_.get(), 1, id);
        sqlite3_bind_int64(take_first_.get(), 2, time);
        sqlite3_bind_int64(take_first_.get(), 3, origin);
        return Exec(take_first_.get());
    }

    // The origin's number, made when the library has none.
    int OriginOf(std::string_view keyword, std::string_view address, std::int64_t* origin) {
        BindText(origin_find_.get(), 1, keyword);
        BindText(origin_find_.get(), 2, address);
        if (int rc = ExecNumber(origin_find_.get(), origin); rc != SQLITE_OK || *origin != 0) {
            return rc;
        }
        BindText(origin_insert_.get(), 1, keyword);
        BindText(origin_insert_.get(), 2, address);
        if (int rc = Exec(origin_insert_.get()); rc != SQLITE_OK) return rc;
        *origin = sqlite3_last_insert_rowid(db_);
        return SQLITE_OK;
    }

    int NextUndo(std::int64_t* undo) { return ExecNumber(next_undo_.get(), undo); }

    int TableExists(const std::string& table, bool* exists) {
        Statement s =
            Prepare("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = ?1", false);
        if (!s) return sqlite3_errcode(db_);
        BindText(s.get(), 1, table);
        std::int64_t count = 0;
        const int rc = ExecNumber(s.get(), &count);
        *exists = count != 0;
        return rc;
    }

    // The tables clearings renamed aside, by their numbers.
    int ClearedTables(std::vector<LibraryUndo>* undos) {
        undos->clear();
        Statement s = Prepare(
            "SELECT name FROM sqlite_schema WHERE type = 'table' AND substr(name, 1, 8) = "
            "'cleared_'",
            false);
        if (!s) return sqlite3_errcode(db_);
        int rc;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
            const std::string name = ColumnBytes(s.get(), 0);
            const std::string digits = name.substr(kClearedPrefix.size());
            if (digits.empty() || digits.size() > 18 ||
                digits.find_first_not_of("0123456789") != std::string::npos) {
                continue;
            }
            undos->push_back(std::stoll(digits));
        }
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }

    // Deletes the origins no row refers to any more: those of `candidates`
    // when given, else all of them; `dropping` is a clearing whose table is
    // gone or going.
    int CollectOrigins(const std::set<std::int64_t>* candidates, LibraryUndo dropping = 0) {
        std::vector<LibraryUndo> cleared;
        if (int rc = ClearedTables(&cleared); rc != SQLITE_OK) return rc;
        std::string unused = "NOT EXISTS (SELECT 1 FROM records WHERE origin = origins.id)";
        for (const LibraryUndo undo : cleared) {
            if (undo == dropping) continue;
            unused += " AND NOT EXISTS (SELECT 1 FROM " + ClearedTable(undo) +
                      " WHERE origin = origins.id)";
        }
        if (candidates == nullptr) return ExecSql("DELETE FROM origins WHERE " + unused);
        Statement s = Prepare(("DELETE FROM origins WHERE id = ?1 AND " + unused).c_str(), false);
        if (!s) return sqlite3_errcode(db_);
        for (const std::int64_t origin : *candidates) {
            sqlite3_bind_int64(s.get(), 1, origin);
            if (int rc = Exec(s.get()); rc != SQLITE_OK) return rc;
        }
        return SQLITE_OK;
    }

    // A lock on byte `undo` of the lock file shows that a clearing is still
    // undoable; open file description locks go with the process however it
    // ends, and do not mix with SQLite's own locks on its files.
    bool LockUndo(LibraryUndo undo) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = undo;
        lock.l_len = 1;
        return ::fcntl(lock_fd_, F_OFD_SETLK, &lock) == 0;
    }

    void UnlockUndo(LibraryUndo undo) {
        struct flock lock {};
        lock.l_type = F_UNLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = undo;
        lock.l_len = 1;
        ::fcntl(lock_fd_, F_OFD_SETLK, &lock);
    }

    // Whether another object, in this process or another, holds the lock.
    bool UndoHeldElsewhere(LibraryUndo undo) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = undo;
        lock.l_len = 1;
        if (::fcntl(lock_fd_, F_OFD_GETLK, &lock) != 0) return true;
        return lock.l_type != F_UNLCK;
    }

    // Drops the tables of clearings whose holders ended without letting go.
    void DropAbandonedClearings() {
        std::vector<LibraryUndo> cleared;
        if (ClearedTables(&cleared) != SQLITE_OK) return;
        for (const LibraryUndo undo : cleared) {
            if (clearings_.count(undo) != 0 || UndoHeldElsewhere(undo)) continue;
            // Taken while dropping, so that no one else drops it meanwhile.
            if (!LockUndo(undo)) continue;
            if (Exec(begin_.get()) == SQLITE_OK) {
                int rc = ExecSql("DROP TABLE IF EXISTS " + ClearedTable(undo) + ";");
                if (rc == SQLITE_OK) rc = CollectOrigins(nullptr, undo);
                if (rc == SQLITE_OK) rc = Exec(commit_.get());
                if (rc != SQLITE_OK && !sqlite3_get_autocommit(db_)) Exec(rollback_.get());
            }
            UnlockUndo(undo);
        }
    }

    // The search condition; `blob`: the text holds a NUL byte, which LIKE
    // would end at, so bytes are compared as they are (any letter case).
    static std::string SearchSql(bool blob) {
        return blob ? "instr(CAST(r.text AS BLOB), :contains) > 0"
                    : "r.text LIKE :contains ESCAPE '\\'";
    }

    static void BindSearch(sqlite3_stmt* s, const std::string& contains, bool blob) {
        const int index = sqlite3_bind_parameter_index(s, ":contains");
        if (blob) {
            sqlite3_bind_blob64(s, index, contains.data(), contains.size(), SQLITE_TRANSIENT);
        } else {
            const std::string pattern = ContainsPattern(contains);
            sqlite3_bind_text64(s, index, pattern.data(), pattern.size(), SQLITE_TRANSIENT,
                                SQLITE_UTF8);
        }
    }

    // The sort keys before the id, as SQL.
    static std::vector<std::string> SortKeys(LibraryColumn column) {
        switch (column) {
            case LibraryColumn::kText:
                return {"r.text"};
            case LibraryColumn::kKeyword:
                return {"o.keyword", "o.address"};
            case LibraryColumn::kAddress:
                return {"o.address", "o.keyword"};
            case LibraryColumn::kFirstSeen:
                return {"r.first_seen"};
            case LibraryColumn::kLastSeen:
                return {"r.last_seen"};
            case LibraryColumn::kSeen:
                return {"r.seen"};
        }
        return {"r.first_seen"};
    }

    static std::string RowsSql(const LibraryQuery& query, bool after) {
        const std::vector<std::string> keys = SortKeys(query.sort);
        const bool by_origin =
            query.sort == LibraryColumn::kKeyword || query.sort == LibraryColumn::kAddress;
        std::string sql =
            "SELECT r.id, r.text, o.keyword, o.address, r.first_seen, r.last_seen, r.seen FROM ";
        // Sorting by the origin walks the origins in order and each one's
        // records through the origin index.
        sql += by_origin ? "origins o CROSS JOIN records r ON r.origin = o.id"
                         : "records r JOIN origins o ON o.id = r.origin";
        std::vector<std::string> conditions;
        if (!query.contains.empty()) {
            conditions.push_back(SearchSql(query.contains.find('\0') != std::string::npos));
        }
        if (after) {
            // (keys, id) beyond the row's: the keys reach at least as far, so
            // an index on them starts there, and the id breaks the tie.
            std::string tuple = "(";
            std::string values = "(";
            for (std::size_t i = 0; i < keys.size(); ++i) {
                tuple += (i ? ", " : "") + keys[i];
                values += (i ? ", :k" : ":k") + std::to_string(i);
            }
            tuple += ")";
            values += ")";
            const char* beyond = query.descending ? " < " : " > ";
            const char* reach = query.descending ? " <= " : " >= ";
            conditions.push_back(tuple + reach + values + " AND (" + tuple + beyond + values +
                                 " OR r.id" + beyond + ":id)");
        }
        for (std::size_t i = 0; i < conditions.size(); ++i) {
            sql += (i ? " AND " : " WHERE ") + conditions[i];
        }
        const char* direction = query.descending ? " DESC" : "";
        sql += " ORDER BY ";
        for (const std::string& key : keys) sql += key + direction + ", ";
        sql += std::string("r.id") + direction + " LIMIT :limit OFFSET :skip";
        return sql;
    }

    static void BindRows(sqlite3_stmt* s, const LibraryQuery& query, const PageStart& start,
                         std::int64_t limit) {
        if (!query.contains.empty()) {
            BindSearch(s, query.contains, query.contains.find('\0') != std::string::npos);
        }
        if (const LibraryRow* row = start.after) {
            const auto text = [s](const char* name, const std::string& value) {
                sqlite3_bind_text64(s, sqlite3_bind_parameter_index(s, name), value.data(),
                                    value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            };
            const auto number = [s](const char* name, std::int64_t value) {
                sqlite3_bind_int64(s, sqlite3_bind_parameter_index(s, name), value);
            };
            switch (query.sort) {
                case LibraryColumn::kText:
                    text(":k0", row->text);
                    break;
                case LibraryColumn::kKeyword:
                    text(":k0", row->keyword);
                    text(":k1", row->address);
                    break;
                case LibraryColumn::kAddress:
                    text(":k0", row->address);
                    text(":k1", row->keyword);
                    break;
                case LibraryColumn::kFirstSeen:
                    number(":k0", row->first_seen);
                    break;
                case LibraryColumn::kLastSeen:
                    number(":k0", row->last_seen);
                    break;
                case LibraryColumn::kSeen:
                    number(":k0", row->seen);
                    break;
            }
            number(":id", row->id);
        }
        sqlite3_bind_int64(s, sqlite3_bind_parameter_index(s, ":limit"), limit < 0 ? -1 : limit);
        sqlite3_bind_int64(s, sqlite3_bind_parameter_index(s, ":skip"),
                           std::max<std::int64_t>(0, start.skip));
    }

    std::string path_;
    std::string folder_;
    int lock_fd_ = -1;
    sqlite3* db_ = nullptr;
    // The file db_ has open.
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    Statement begin_, begin_read_, commit_, rollback_, find_, bump_, take_first_, insert_,
        origin_find_, origin_insert_, next_undo_;
    std::atomic<bool> interrupt_{false};
    bool failed_ = false;
    std::string error_;
    std::vector<std::string> damaged_;
    std::map<LibraryUndo, std::vector<LibraryRow>> deletions_;
    std::set<LibraryUndo> clearings_;
};

SqliteRecordLibrary::SqliteRecordLibrary(std::string path)
    : impl_(std::make_unique<Impl>(std::move(path))) {}
SqliteRecordLibrary::~SqliteRecordLibrary() = default;

bool SqliteRecordLibrary::Open(LibraryOpening* opening, std::string* err) {
    return impl_->Open(opening, err);
}
bool SqliteRecordLibrary::Record(const PageSightings& page, std::vector<bool>* known,
                                 std::string* err) {
    return impl_->Record(page, known, err);
}
bool SqliteRecordLibrary::Lookup(const std::vector<std::string>& texts, std::vector<bool>* known,
                                 std::string* err) {
    return impl_->Lookup(texts, known, err);
}
bool SqliteRecordLibrary::Import(const std::vector<ImportedRecord>& records, std::int64_t* added,
                                 std::string* err) {
    return impl_->Import(records, added, err);
}
bool SqliteRecordLibrary::Count(const LibraryQuery& query, std::int64_t* count, std::string* err) {
    return impl_->Count(query, count, err);
}
bool SqliteRecordLibrary::Rows(const LibraryQuery& query, const PageStart& start,
                               std::int64_t limit, const std::function<bool(LibraryRow&&)>& each,
                               std::string* err) {
    return impl_->Rows(query, start, limit, each, err);
}
bool SqliteRecordLibrary::Delete(const std::vector<std::int64_t>& ids, LibraryUndo* undo,
                                 std::string* err) {
    return impl_->Delete(ids, undo, err);
}
bool SqliteRecordLibrary::Clear(LibraryUndo* undo, std::string* err) {
    return impl_->Clear(undo, err);
}
bool SqliteRecordLibrary::Undo(LibraryUndo undo, std::string* err) {
    return impl_->Undo(undo, err);
}
bool SqliteRecordLibrary::Release(LibraryUndo undo, std::string* err) {
    return impl_->Release(undo, err);
}
void SqliteRecordLibrary::Interrupt() {
    impl_->Interrupt();
}
std::vector<std::string> SqliteRecordLibrary::TakeDamagedFiles() {
    return impl_->TakeDamagedFiles();
}
bool SqliteRecordLibrary::failed() const {
    return impl_->failed();
}
const std::string& SqliteRecordLibrary::error() const {
    return impl_->error();
}
const std::string& SqliteRecordLibrary::name() const {
    return impl_->name();
}

}  // namespace quillmere
