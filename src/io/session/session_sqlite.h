// SQLite as the session store's files use it: statements, the bytes of a
// column, and a connection opened with the settings of its user (the owner's
// in session_store.cc, a reader's in session_check.cc).
#pragma once

#include <memory>
#include <string>

#include "io/io_error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quillmere {

struct FinalizeStatement {
    void operator()(sqlite3_stmt* s) const;
};
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// A statement kept for many runs; null when it can't be prepared.
Statement Prepare(sqlite3* db, const char* sql);
// Runs a statement that returns no rows and readies it for the next run.
bool Run(sqlite3_stmt* s);
// Binds `bytes` as a blob or as UTF-8 text, without copying them.
void BindBytes(sqlite3_stmt* s, int index, const std::string& bytes, bool blob);
// A column's bytes exactly as stored, whether text or blob.
std::string ColumnBytes(sqlite3_stmt* s, int column);

// Opens the database at `path` (which exists) with `settings` (PRAGMAs), or
// sets `*why` to SQLite's reason (kSqlite, no operation) and returns null. A damaged or foreign
// file may hold any schema: the connection refuses writes to the schema tables and functions from
// views or triggers stored in the file.
sqlite3* OpenDatabase(const std::string& path, const char* settings, IoError* why);
// Closes `db`; its statements are finalized by their owners first.
void CloseDatabase(sqlite3* db);
// The connection closes without copying its log into the database.
void KeepLogOnClose(sqlite3* db);

}  // namespace quillmere
