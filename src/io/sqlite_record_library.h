// The record library (record_library.h) in an SQLite file on this machine,
// by default $XDG_DATA_HOME/quillmere/library.sqlite.
//
// Layout. Records sit in one table in the order they were first added (the
// rowid, their id), each with its times, count, the number of its origin and
// its text; origins (keyword and address) sit in a table of their own, one row
// per page that gave a new record. Indexes on the first time, the last time,
// the count and the origin keep each of those sorts (and the keyword and
// address sorts, through the origins' own indexes) as fast at any depth as
// the first page.
//
// Finding a record. A record is known by its 128-bit key (RecordKeyOf): two
// texts share one with a chance of about 2^-128 per pair, as in the session's
// own memory. A key table (WITHOUT ROWID, by key) gives the id of each key, but
// a new record's key does not go there at once: inserting keys in random
// order into a large B-tree writes a page of its own for nearly every key.
// Rows added since the last merge are read back when an object first needs
// them (so a kill loses nothing), kept in memory by key and followed as other
// instances add rows; when they are many (an eighth of the library, at least
// 16 K and at most 1 M, spread over 16 chunks of the key space), a chunk's
// keys go into the key table in their order in one transaction, which writes
// each page of that chunk once. A Bloom filter of every key (10 bits a key,
// made by reading the key table when a write first needs it, then grown by
// layers as keys come) answers most lookups of new records without reading
// the key table. A deletion removes its keys; putting rows back (an undo)
// writes their keys directly and makes every instance read its keys afresh.
//
// Searching. Every 128 ids form a block; once all its ids are given, the block
// gets a bitmap of its texts' trigrams (ASCII letters in lower case, 8,000
// bits, 8 bytes a record). A search first reads the rows in the order shown
// for a while (which finds a text that many records hold at once), then reads
// only the blocks whose bitmaps hold every trigram of the text, and the rows
// after the last block, and gives what it found in order. Count keeps the
// number of rows in the file, so counting every row reads nothing.
//
// The format's number is the file's user_version: a file of a newer format is
// refused and left as it is; one of format 1 (development versions only) is
// kept aside like a damaged one.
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

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "io/record_library.h"

namespace quillmere {

// $XDG_DATA_HOME/quillmere/library.sqlite when XDG_DATA_HOME is set to an
// absolute path, else $HOME/.local/share/quillmere/library.sqlite; empty when
// neither can be found.
std::string DefaultLibraryPath();

class SqliteRecordLibrary final : public RecordLibrary {
public:
    struct Options {
        // Unmerged keys before a merge (see Layout), 0: by the library's
        // size. Tests make it small so that merges happen.
        std::int64_t merge_batch = 0;
        // Keys the Bloom filter is made for at least (it grows as keys
        // come), 0: 65,536. Tests make it small so that it grows.
        std::int64_t filter_keys = 0;
    };

    // The format this program writes and reads.
    static constexpr int kFormat = 2;
    // How long a writer waits for another instance, in milliseconds.
    static constexpr int kBusyTimeoutMs = 10000;
    // Imported records per transaction.
    static constexpr std::size_t kImportBatch = 10000;

    // Nothing happens until Open; the file's folder is made then (mode 0700
    // for folders it makes).
    explicit SqliteRecordLibrary(std::string path)
        : SqliteRecordLibrary(std::move(path), Options{}) {}
    SqliteRecordLibrary(std::string path, Options options);
    // Lets go of every undo this object holds, then closes the file.
    ~SqliteRecordLibrary() override;
    SqliteRecordLibrary(const SqliteRecordLibrary&) = delete;
    SqliteRecordLibrary& operator=(const SqliteRecordLibrary&) = delete;

    bool Open(LibraryOpening* opening, IoError* err) override;
    bool RecordPages(std::span<const PageSightings> pages, std::vector<std::vector<bool>>* known,
                     IoError* err) override;
    bool Lookup(const std::vector<std::string>& texts, std::vector<bool>* known,
                IoError* err) override;
    bool Import(const std::vector<ImportedRecord>& records, std::int64_t* added,
                IoError* err) override;
    bool Count(const LibraryQuery& query, std::int64_t* count, IoError* err) override;
    bool Rows(const LibraryQuery& query, const PageStart& start, std::int64_t limit,
              const std::function<bool(LibraryRow&&)>& each, IoError* err) override;
    bool Delete(const std::vector<std::int64_t>& ids, LibraryUndo* undo, IoError* err) override;
    bool Clear(LibraryUndo* undo, IoError* err) override;
    bool Undo(LibraryUndo undo, IoError* err) override;
    bool Release(LibraryUndo undo, IoError* err) override;
    void Interrupt() override;
    std::vector<std::string> TakeDamagedFiles() override;
    bool failed() const override;
    const IoError& error() const override;
    const std::string& name() const override;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillmere
