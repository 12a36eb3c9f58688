#include "io/session/session_sqlite.h"

#include <sqlite3.h>

#include "io/sqlite_reason.h"

namespace quillmere {

void FinalizeStatement::operator()(sqlite3_stmt* s) const {
    sqlite3_finalize(s);
}

Statement Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* s = nullptr;
    // On failure `s` stays null, so the returned Statement is empty; PERSISTENT marks the
    // statement as reused many times.
    sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
    return Statement(s);
}

bool Run(sqlite3_stmt* s) {
    const int rc = sqlite3_step(s);
    // Resetting after every step readies the statement for its next run; its bindings are kept.
    sqlite3_reset(s);
    return rc == SQLITE_DONE;
}

void BindBytes(sqlite3_stmt* s, int index, const std::string& bytes, bool blob) {
    if (blob) {
        // With SQLITE_STATIC, `bytes` must stay alive and unchanged until the statement has run.
        sqlite3_bind_blob64(s, index, bytes.data(), bytes.size(), SQLITE_STATIC);
    } else {
        sqlite3_bind_text64(s, index, bytes.data(), bytes.size(), SQLITE_STATIC, SQLITE_UTF8);
    }
}

std::string ColumnBytes(sqlite3_stmt* s, int column) {
    // sqlite3_column_blob returns the stored bytes without any text conversion; a NULL column and
    // a zero-length one both give an empty string.
    const void* data = sqlite3_column_blob(s, column);
    const int size = sqlite3_column_bytes(s, column);
    if (data == nullptr || size <= 0) return {};
    return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

sqlite3* OpenDatabase(const std::string& path, const char* settings, IoError* why) {
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_PRIVATECACHE;
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        *why = SqliteReason(db);
        // sqlite3_open_v2 can return a handle even when it fails, so the handle is closed here.
        CloseDatabase(db);
        return nullptr;
    }
    sqlite3_extended_result_codes(db, 0);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    if (sqlite3_exec(db, settings, nullptr, nullptr, nullptr) != SQLITE_OK) {
        *why = SqliteReason(db);
        CloseDatabase(db);
        return nullptr;
    }
    return db;
}

void CloseDatabase(sqlite3* db) {
    // close_v2 would only defer the close if a statement were left.
    sqlite3_close_v2(db);
}

void KeepLogOnClose(sqlite3* db) {
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

}  // namespace quillmere
