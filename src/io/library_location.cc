/*
 * Turns the user's library location into an unopened RecordLibrary. A PostgreSQL address is
 * checked, then backs a PgRecordLibrary. A path, or the default path when empty, backs a
 * SqliteRecordLibrary.
 */
#include "io/library_location.h"

#include "io/pg_connection.h"
#include "io/pg_record_library.h"
#include "io/sqlite_record_library.h"

namespace quillmere {

std::unique_ptr<RecordLibrary> MakeRecordLibrary(const std::string& location, IoError* err) {
    IoError local;
    // A null `err` is redirected to a local, so the steps below can always write through it.
    if (err == nullptr) err = &local;
    *err = {};
    if (IsPostgresAddress(location)) {
        if (!CheckPostgresAddress(location, err)) return nullptr;
        return std::make_unique<PgRecordLibrary>(location);
    }
    const std::string path = location.empty() ? DefaultLibraryPath() : location;
    // An empty default path (no home folder) is reported as kNoHome under kFindLibraryFolder.
    if (path.empty()) {
        *err = IoError::Because(IoReason::kNoHome);
        err->operation = IoOperation::kFindLibraryFolder;
        return nullptr;
    }
    return std::make_unique<SqliteRecordLibrary>(path);
}

}  // namespace quillmere
