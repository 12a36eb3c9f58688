// SQLite's account of a failure, in the words the io layer's messages use.
#pragma once

#include <string>

struct sqlite3;

namespace quillmere {

// SQLite's message for its last failure on `db`, followed by the system's
// reason when a system call failed ("database or disk is full (No space left
// on device)"); "out of memory" when `db` is null.
std::string SqliteReason(sqlite3* db);

}  // namespace quillmere
