// SQLite's account of a failure as an IoError's reason.
#pragma once

#include <string>

#include "io/io_error.h"

struct sqlite3;

namespace quillmere {

// SQLite's reason for its last failure on `db` (kSqlite): its message, its
// result code when the message is SQLite's own for that code, and the
// system's reason when a system call failed ("database or disk is full (No
// space left on device)"); "out of memory" when `db` is null.
IoError SqliteReason(sqlite3* db);

// The same as the reason of `operation` on `path`.
IoError SqliteFailure(IoOperation operation, const std::string& path, sqlite3* db);

}  // namespace quillmere
