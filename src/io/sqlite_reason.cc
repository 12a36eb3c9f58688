#include "io/sqlite_reason.h"

#include <sqlite3.h>

#include <cstring>

namespace quillmere {
namespace {

// The errno of the last system call that failed on the database file or its
// log, which SQLite keeps per file (sqlite3_system_errno() reads errno too
// late, after later calls have changed it); 0 when there is none.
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

}  // namespace

IoError SqliteReason(sqlite3* db) {
    IoError out;
    out.reason = IoReason::kSqlite;
    if (db == nullptr) {
        out.sqlite_code = SQLITE_NOMEM;
        out.texts = {sqlite3_errstr(SQLITE_NOMEM)};
        return out;
    }
    const char* words = sqlite3_errmsg(db);
    const int code = sqlite3_errcode(db) & 0xff;
    out.texts = {words};
    // Words of SQLite's own for the code can be said in the window's language.
    if (std::strcmp(words, sqlite3_errstr(code)) == 0) out.sqlite_code = code;
    if (code == SQLITE_IOERR || code == SQLITE_FULL || code == SQLITE_CANTOPEN ||
        code == SQLITE_READONLY) {
        out.system_error = LastSystemError(db);
    }
    return out;
}

IoError SqliteFailure(IoOperation operation, const std::string& path, sqlite3* db) {
    IoError out = SqliteReason(db);
    out.operation = operation;
    out.path = path;
    return out;
}

}  // namespace quillmere
