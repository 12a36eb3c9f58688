// Checking and reading the session of an earlier run (see earlier_sessions.h).
//
// SQLite reads what a file holds; what it can't tell is checked first: a
// database file must be a whole number of pages unless a write-ahead log
// holds the pages a checkpoint was writing when it was cut short, and a
// session whose tables were in a log that was lost or damaged is told from
// an empty one (see session_store.h: a new store makes its tables in its
// log).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "io/session/session_store.h"

namespace quillmere {

// Reads the result list's rows and the filtered list's (each in position
// order; a database of an earlier version holds no filtered list) and values
// of the session database at `path`, whose lock `fd` holds. A write-ahead log left by a crash is
// replayed (and, when the connection closes, copied into the database).
// Returns why it cannot be read (a reason of its own, or kReadSessionStore
// with the system's), or no failure; a database that can't be read is left
// as it was found, log and all.
//
// A database file without a table lost the log that held the session. One
// of an earlier version, whose tables are in the database file, is known to
// have lost its log when the log is not one (random bytes, a log cut inside
// its header) and nothing else is left of the session.
IoError ReadSessionDatabase(int fd, const std::string& path, std::vector<StoredRow>* rows,
                            std::vector<StoredRow>* filtered,
                            std::map<std::string, std::string>* values);

}  // namespace quillmere
