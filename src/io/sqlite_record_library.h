// The record library (record_library.h) in an SQLite file on this machine,
// by default $XDG_DATA_HOME/quillmere/library.sqlite.
//
// Layout. Records sit in one table, each with a 64-bit hash of its text
// (RecordHash), its times and count and the number of its origin; origins
// (keyword and address) sit in a table of their own, one row per page that
// gave a new record. A record is found by its hash through an index and its
// text compared, so texts that share a hash stay apart. Indexes on the first
// time, the last time, the count and the origin keep each of those sorts (and
// the keyword and address sorts, through the origins' own indexes) as fast at
// any depth as the first page; sorting by the text and searching read every
// row (see README "Speed"). The format's number is the file's user_version:
// a file of a newer format is refused and left as it is.
//
// Sharing and safety. The file is in WAL mode: readers never wait, one writer
// at a time, and a writer waits up to 10 seconds for another instance before
// the call fails (alone). Each change is one transaction; commits are not
// synced (synchronous=NORMAL), so a killed process loses nothing it
// committed, and a power cut may lose the last few commits but never leaves
// the file damaged. The log is copied into the file every 64 MB; each object
// caches up to 64 MB of pages. Nothing here opens the database file but
// SQLite: closing a descriptor of it would drop the locks SQLite holds on it
// for every connection of the process.
//
// Damage. A file that is not a library, or that SQLite finds damaged (when
// opening, or later in use), is renamed with its "-wal" and "-shm" files to
// "<name>.damaged-<YYYYMMDDTHHMMSSZ>" and a new library is made in its place.
// Instances that have the file open notice at their next call that its name
// leads elsewhere and open the new one. "<name>.lock" beside it serialises
// such renames and holds the locks that show which clearings are still
// undoable.
//
// Undo. A deletion keeps the rows it took in memory until it is let go. A
// clearing renames the records table aside ("cleared_<n>") and starts an
// empty one, at once whatever the number of rows; undoing it merges what was
// captured since into the old table and renames it back. While undoable, a
// clearing holds a lock on byte <n> of the lock file; a table whose lock is
// free belongs to an instance that ended without letting go, and the next
// instance that opens the library drops it.
#pragma once

#include <memory>
#include <string>

#include "io/record_library.h"

namespace quillmere {

// $XDG_DATA_HOME/quillmere/library.sqlite when XDG_DATA_HOME is set to an
// absolute path, else $HOME/.local/share/quillmere/library.sqlite; empty when
// neither can be found.
std::string DefaultLibraryPath();

class SqliteRecordLibrary final : public RecordLibrary {
public:
    // The format this program writes and reads.
    static constexpr int kFormat = 1;
    // How long a writer waits for another instance, in milliseconds.
    static constexpr int kBusyTimeoutMs = 10000;
    // Imported records per transaction.
    static constexpr std::size_t kImportBatch = 10000;

    // Nothing happens until Open; the file's folder is made then (mode 0700
    // for folders it makes).
    explicit SqliteRecordLibrary(std::string path);
    // Lets go of every undo this object holds, then closes the file.
    ~SqliteRecordLibrary() override;
    SqliteRecordLibrary(const SqliteRecordLibrary&) = delete;
    SqliteRecordLibrary& operator=(const SqliteRecordLibrary&) = delete;

    bool Open(LibraryOpening* opening, std::string* err) override;
    bool Record(const PageSightings& page, std::vector<bool>* known, std::string* err) override;
    bool Lookup(const std::vector<std::string>& texts, std::vector<bool>* known,
                std::string* err) override;
    bool Import(const std::vector<ImportedRecord>& records, std::int64_t* added,
                std::string* err) override;
    bool Count(const LibraryQuery& query, std::int64_t* count, std::string* err) override;
    bool Rows(const LibraryQuery& query, const PageStart& start, std::int64_t limit,
              const std::function<bool(LibraryRow&&)>& each, std::string* err) override;
    bool Delete(const std::vector<std::int64_t>& ids, LibraryUndo* undo, std::string* err) override;
    bool Clear(LibraryUndo* undo, std::string* err) override;
    bool Undo(LibraryUndo undo, std::string* err) override;
    bool Release(LibraryUndo undo, std::string* err) override;
    void Interrupt() override;
    std::vector<std::string> TakeDamagedFiles() override;
    bool failed() const override;
    const std::string& error() const override;
    const std::string& name() const override;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillmere
