/*
 * Decides whether a session database left by an earlier run can be read, and reads it. Before
 * SQLite opens the file, CheckDatabaseFile tests its header and length, and LookAtLog records what
 * the "-wal" file beside it looked like, since opening may replay, checkpoint or remove that log.
 * ReadSessionDatabase then opens the file with reader settings and checks its version, tables and
 * integrity. It reads both row tables and the named values. On any failure it closes without a
 * checkpoint and clears what it gathered, so the caller gets all of a session or none of it.
 */
#include "io/session/session_check.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "io/session/session_files.h"
#include "io/session/session_sqlite.h"
#include "io/sqlite_reason.h"

namespace quillmere {
namespace {

// Settings for reading a session: its journal mode is left as the file has it.
constexpr const char* kReaderSettings =
    "PRAGMA locking_mode = EXCLUSIVE;"
    "PRAGMA synchronous = FULL;";

// Reads `bytes` bytes at `p` as an unsigned big-endian number, most significant byte first; e.g.
// the bytes 0x10 0x00 give 4096. At most four bytes fit.
std::uint32_t BigEndian(const unsigned char* p, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | p[i];
    return value;
}

// Checks what SQLite itself does not: a database file must be a whole number
// of pages unless a write-ahead log holds the pages a checkpoint was writing
// when it was cut short. (SQLite reads a partial last page as if zeros
// followed, which could change a record's bytes unnoticed.) Returns why the
// file is not read, or no failure.
IoError CheckDatabaseFile(int fd, const std::string& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return IoError::System(IoOperation::kReadSessionStore, path, errno);
    // A zero-length file gets its own reason here, before the header read would report it as
    // kNotSqlite.
    if (st.st_size == 0) return IoError::Because(IoReason::kEmptyFile);
    unsigned char header[100];
    const ssize_t n = ::pread(fd, header, sizeof header, 0);
    if (n < 0) return IoError::System(IoOperation::kReadSessionStore, path, errno);
    // A file shorter than the 100-byte header is not a database. So is one whose first 16 bytes
    // differ from the header string, which includes the literal's terminating zero.
    if (n < static_cast<ssize_t>(sizeof header) ||
        std::memcmp(header, "SQLite format 3", 16) != 0) {
        return IoError::Because(IoReason::kNotSqlite);
    }
    // The page size is the two bytes at offset 16; the value 1 stands for 65536, which does not
    // fit in two bytes.
    std::uint32_t page_size = BigEndian(header + 16, 2);
    if (page_size == 1) page_size = 65536;
    // Only a power of two from 512 to 65536 is accepted; the whole-pages test below relies on it.
    if (page_size < 512 || page_size > 65536 || (page_size & (page_size - 1)) != 0) {
        return IoError::Because(IoReason::kBadHeader, {}, {page_size});
    }
    struct stat wal {};
    // A log larger than its 32-byte header may hold the pages of a checkpoint that was cut short,
    // so the file's length then need not be whole pages.
    const bool has_log = ::stat((path + "-wal").c_str(), &wal) == 0 && wal.st_size > 32;
    // Example: a file of 8292 bytes with 4096-byte pages and no such log has 100 bytes left over,
    // and is reported as cut short with {8292, 4096}.
    if (!has_log && st.st_size % page_size != 0) {
        return IoError::Because(IoReason::kCutShort, {}, {st.st_size, page_size});
    }
    return {};
}

// Four bytes as a little-endian number, least significant byte first.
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
    // Masking with ~1 ignores the byte-order bit, so both values of the magic number pass.
    if ((magic & ~1u) != 0x377f0682u || BigEndian(h + 4, 4) != 3007000u) return false;
    const std::uint32_t page_size = BigEndian(h + 8, 4);
    if (page_size < 512 || page_size > 65536 || (page_size & (page_size - 1)) != 0) return false;
    const bool big_endian = (magic & 1u) != 0;
    const auto word = [&](int at) {
        return big_endian ? BigEndian(h + at, 4) : LittleEndian(h + at);
    };
    std::uint32_t s1 = 0;
    std::uint32_t s2 = 0;
    // Three rounds cover the first 24 bytes, two words each. Each sum feeds the other, arithmetic
    // wraps modulo 2^32, and the pair must equal the big-endian words at offsets 24 and 28.
    for (int at = 0; at < 24; at += 8) {
        s1 += word(at) + s2;
        s2 += word(at + 4) + s1;
    }
    return s1 == BigEndian(h + 24, 4) && s2 == BigEndian(h + 28, 4);
}

// The write-ahead log beside a database as found before SQLite opens it
// (SQLite passes over a log it can't use, and a checkpoint removes it).
struct LogFile {
    // True also when the log could not be opened for any reason other than its absence.
    bool exists = false;
    std::int64_t size = 0;
    // Whether the first 32 bytes pass IsLogHeader.
    bool has_header = false;
};

LogFile LookAtLog(const std::string& path) {
    LogFile log;
    // With O_NOFOLLOW, a symbolic link in the log's place fails with ELOOP; it then counts as a
    // log that exists but has no size or header.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        log.exists = errno != ENOENT;
        return log;
    }
    log.exists = true;
    struct stat st {};
    // A failed fstat leaves size 0, which LostLog then reports as an empty log.
    if (::fstat(fd, &st) == 0) log.size = st.st_size;
    unsigned char header[32];
    // A read shorter than 32 bytes, as from a log cut inside its header, means no header.
    log.has_header = ::pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header) &&
                     IsLogHeader(header);
    ::close(fd);
    return log;
}

// Why a session held in its log can't be read.
IoError LostLog(const LogFile& log) {
    IoError state;
    // The cases are tested in order: no log file, an empty one, one without a valid header
    // (reported with its size), and a valid header with no transaction SQLite could apply. Each is
    // wrapped as kLogUnreadable.
    if (!log.exists) {
        state = IoError::Because(IoReason::kLogMissing);
    } else if (log.size == 0) {
        state = IoError::Because(IoReason::kLogEmpty);
    } else if (!log.has_header) {
        state = IoError::Because(IoReason::kNotALog, {}, {log.size});
    } else {
        state = IoError::Because(IoReason::kNoWholeTransaction, {}, {log.size});
    }
    return state.As(IoReason::kLogUnreadable);
}

}  // namespace

IoError ReadSessionDatabase(int fd, const std::string& path, std::vector<StoredRow>* rows,
                            std::vector<StoredRow>* filtered,
                            std::map<std::string, std::string>* values) {
    // The length and header are checked before SQLite touches the file, since opening it could
    // alter it.
    if (IoError why = CheckDatabaseFile(fd, path); why) return why;
    const std::string log_path = path + "-wal";
    // The log is examined before the open, because opening can replay it and then checkpoint or
    // remove it; after that its earlier state could no longer be told.
    const LogFile log = LookAtLog(log_path);
    IoError why;
    sqlite3* db = OpenDatabase(path, kReaderSettings, &why);
    if (db == nullptr) return why.As(IoReason::kCannotOpen);
    // SQLite's reason as part of `reason`.
    const auto damaged = [db](IoReason reason) { return SqliteReason(db).As(reason); };
    // Damage of the rows themselves.
    const auto damage = [](IoReason reason) {
        // Unlike `damaged`, this carries no SQLite reason: the rows were read fine but break a
        // rule of the session's own.
        return IoError::Because(reason).As(IoReason::kDamagedDatabase);
    };
    // Every check and read runs inside this lambda, so that each failure path returns a single
    // IoError and the cleanup below runs exactly once.
    why = [&]() -> IoError {
        Statement version = Prepare(db, "PRAGMA user_version");
        if (!version || sqlite3_step(version.get()) != SQLITE_ROW)
            return damaged(IoReason::kUnreadable);
        const std::int64_t found = sqlite3_column_int64(version.get(), 0);
        Statement schema = Prepare(db, "SELECT count(*) FROM sqlite_schema");
        if (!schema || sqlite3_step(schema.get()) != SQLITE_ROW)
            return damaged(IoReason::kUnreadable);
        // A user_version of 0 with no schema entries at all means the database file never received
        // the tables, which a new store makes in its log. So the log that held the session was
        // lost or unusable.
        if (found == 0 && sqlite3_column_int64(schema.get(), 0) == 0) return LostLog(log);
        // Only the four known layouts are read; any other version is refused, reporting the found
        // version and kSessionSchemaVersion.
        if (found != kSessionSchemaVersion && found != kSessionSchemaVersionWithoutEngine &&
            found != kSessionSchemaVersionWithoutFiltered &&
            found != kSessionSchemaVersionWithoutCaptured) {
            return IoError::Because(IoReason::kUnknownVersion, {}, {found, kSessionSchemaVersion});
        }
        // The optional parts follow from the version: the filtered list from
        // kSessionSchemaVersionWithoutEngine upward, and the engine column only in the current
        // version.
        const bool with_filtered = found >= kSessionSchemaVersionWithoutEngine;
        const bool with_engine = found == kSessionSchemaVersion;
        Statement tables =
            Prepare(db, with_filtered ? "SELECT count(*) FROM sqlite_schema WHERE type ="
                                        " 'table' AND name IN ('records', 'named_values',"
                                        " 'filtered_records')"
                                      : "SELECT count(*) FROM sqlite_schema WHERE type ="
                                        " 'table' AND name IN ('records', 'named_values')");
        if (!tables || sqlite3_step(tables.get()) != SQLITE_ROW)
            return damaged(IoReason::kUnreadable);
        // Exactly the expected tables must exist by name: 3 with the filtered list, 2 without it.
        if (sqlite3_column_int(tables.get(), 0) != (with_filtered ? 3 : 2))
            return IoError::Because(IoReason::kLacksTables);

        // quick_check(1) stops at the first problem and returns one row, which is "ok" when none
        // was found; a failed step counts as damage too.
        Statement check = Prepare(db, "PRAGMA quick_check(1)");
        if (!check || sqlite3_step(check.get()) != SQLITE_ROW)
            return damaged(IoReason::kDamagedDatabase);
        const std::string verdict = ColumnBytes(check.get(), 0);
        if (verdict != "ok") {
            return IoError::Because(IoReason::kOther, {verdict}).As(IoReason::kDamagedDatabase);
        }

        const bool with_captured = found != kSessionSchemaVersionWithoutCaptured;
        // The rows of `table`, in position order, into `out`.
        const auto read_rows = [&](const std::string& table,
                                   std::vector<StoredRow>* out) -> IoError {
            Statement count = Prepare(db, ("SELECT count(*) FROM " + table).c_str());
            if (!count || sqlite3_step(count.get()) != SQLITE_ROW)
                return damaged(IoReason::kDamagedDatabase);
            // The capacity is clamped to 0..16777216 rows, so a damaged count can neither be
            // negative nor demand a huge allocation; the vector still grows if more rows come.
            out->reserve(static_cast<std::size_t>(
                std::clamp<std::int64_t>(sqlite3_column_int64(count.get(), 0), 0, 1 << 24)));
            // The column list follows the layout: captured is index 5 when present, and engine
            // comes after it.
            std::string columns = with_captured ? "position, text, keyword, address, time,"
                                                  " captured"
                                                : "position, text, keyword, address, time";
            if (with_engine) columns += ", engine";
            Statement select = Prepare(
                db, ("SELECT " + columns + " FROM " + table + " ORDER BY position").c_str());
            if (!select) return damaged(IoReason::kLacksTables);
            int rc;
            while ((rc = sqlite3_step(select.get())) == SQLITE_ROW) {
                // A position stored as anything but an integer, or one not greater than the
                // previous position, marks the table damaged. Rows therefore come back strictly
                // increasing, with no duplicates.
                if (sqlite3_column_type(select.get(), 0) != SQLITE_INTEGER) {
                    return damage(IoReason::kPositionNotWhole);
                }
                StoredRow row;
                row.position = sqlite3_column_int64(select.get(), 0);
                if (!out->empty() && out->back().position >= row.position) {
                    return damage(IoReason::kPositionsOutOfOrder);
                }
                row.text = ColumnBytes(select.get(), 1);
                row.keyword = ColumnBytes(select.get(), 2);
                row.address = ColumnBytes(select.get(), 3);
                row.time = ColumnBytes(select.get(), 4);
                // A NULL captured or engine column leaves the row's field unset or empty.
                if (with_captured && sqlite3_column_type(select.get(), 5) != SQLITE_NULL) {
                    row.captured_text = ColumnBytes(select.get(), 5);
                }
                if (with_engine && sqlite3_column_type(select.get(), 6) != SQLITE_NULL) {
                    row.engine = ColumnBytes(select.get(), 6);
                }
                out->push_back(std::move(row));
            }
            // Any end other than SQLITE_DONE, such as a read error partway through the table,
            // fails the whole read instead of returning part of the rows.
            if (rc != SQLITE_DONE) return damaged(IoReason::kDamagedDatabase);
            return {};
        };
        // The records table is read first, then filtered_records; a failure in either stops the
        // read before the values are reached.
        if (IoError why = read_rows("records", rows); why) return why;
        if (with_filtered) {
            if (IoError why = read_rows("filtered_records", filtered); why) return why;
        }

        Statement named = Prepare(db, "SELECT key, value FROM named_values");
        if (!named) return damaged(IoReason::kLacksTables);
        int rc;
        while ((rc = sqlite3_step(named.get())) == SQLITE_ROW) {
            (*values)[ColumnBytes(named.get(), 0)] = ColumnBytes(named.get(), 1);
        }
        if (rc != SQLITE_DONE) return damaged(IoReason::kDamagedDatabase);
        // An empty session beside a nonzero log that has no valid header is treated as a lost log,
        // not an empty session: the tables of an earlier layout survived in the database file, but
        // the session's content was in the log.
        if (rows->empty() && filtered->empty() && values->empty() && log.exists && log.size > 0 &&
            !log.has_header) {
            return LostLog(log);
        }
        return {};
    }();
    if (why) {
        // Kept aside as it was: no checkpoint, and no log where there was none.
        KeepLogOnClose(db);
    }
    CloseDatabase(db);
    // The outputs are cleared so that a failed read never hands back partial rows or values.
    if (why) {
        rows->clear();
        filtered->clear();
        values->clear();
        struct stat st {};
        // When there was no log before the open but a zero-byte one exists now, SQLite made it;
        // removing it leaves the files as they were found.
        if (!log.exists && ::lstat(log_path.c_str(), &st) == 0 && st.st_size == 0) {
            ::unlink(log_path.c_str());
        }
    }
    return why;
}

}  // namespace quillmere
