// Where the record library lives, as the user names it: a PostgreSQL
// server's address (postgresql://USER@HOST/DB or postgres://…) puts it in
// that database, shared with other machines; a path names an SQLite file on
// this machine; nothing means the default file (DefaultLibraryPath). Both
// `quillmere batch --library` and the window's setting go through here.
#pragma once

#include <memory>
#include <string>

#include "io/io_error.h"
#include "io/record_library.h"

namespace quillmere {

// The library `location` names, not yet open. Null, with `err` set, for an
// address that carries a password (they belong in ~/.pgpass, PGPASSWORD or
// the service file), and when there is no location and no default file
// (no home folder).
std::unique_ptr<RecordLibrary> MakeRecordLibrary(const std::string& location, IoError* err);

}  // namespace quillmere
