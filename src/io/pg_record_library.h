// The record library (record_library.h) in a PostgreSQL database that
// several machines share, named by an address such as
// postgresql://USER@HOST/DB (the password comes from libpq's usual places:
// ~/.pgpass, PGPASSWORD or the service file, never from the address).
//
// Layout. One table holds the records (id from a sequence, never given
// twice; text, keyword and address as bytes, exactly as captured; times and
// count); a record is found by the SHA-256 of its text (a unique index), so a
// text of any length has one row. An index on the first time (with the id)
// keeps the window's own order, newest first, as fast at any depth as the
// first page; the other sorts read every row (as the SQLite file's sort by
// text does). Every index costs each new record a write, and one on a column
// that a sighting changes (the last time, the count) would make each
// sighting of a known record write every index again: without them, such an
// update stays within its page (the table leaves room for it). Deleted and
// cleared rows wait in a table of their own, under their undo's number,
// until they are put back or let go. A one-row table holds the format's
// number: a database of a newer format is refused and left as it is.
//
// Batching. Recording several pages is one statement: the distinct texts of
// every page go as arrays, and one INSERT ... ON CONFLICT adds the new ones
// and raises the counts of the others, answering which were new. Two
// machines recording the same new text at once make one row with both
// counts; the one whose insert came second is told it was held.
//
// Searching. A record's text is compared with ASCII letters folded, as
// bytes. Where the pg_trgm extension can be had (Debian's postgresql package
// has it; the database's owner may create it), a trigram index on the
// folded text (escaped to ASCII) finds the candidates, and each is checked
// exactly; else every row is read.
//
// Sharing and faults. Each call is one transaction; one that loses a race
// with another machine (a deadlock) runs again. A call that finds the
// connection gone fails alone and says so (lost()); the next call connects
// again. A server that refuses (authentication, permissions, a full disk, a
// newer format) fails for good.
//
// Undo. A deletion or clearing moves the rows into the undo table and holds
// a session lock of the server named by its number while it can be undone;
// the next object that opens the library drops what waits under numbers
// whose lock is free (their holder ended without letting go).
#pragma once

#include <memory>
#include <string>

#include "io/record_library.h"

namespace quillmere {

class PgRecordLibrary final : public RecordLibrary {
public:
    // The format this program writes and reads.
    static constexpr int kFormat = 1;
    // Imported records per transaction.
    static constexpr std::size_t kImportBatch = 10000;

    // Nothing happens until Open.
    explicit PgRecordLibrary(std::string address);
    // Lets go of every undo this object holds, then disconnects.
    ~PgRecordLibrary() override;
    PgRecordLibrary(const PgRecordLibrary&) = delete;
    PgRecordLibrary& operator=(const PgRecordLibrary&) = delete;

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
    std::vector<std::string> TakeDamagedFiles() override { return {}; }
    bool failed() const override;
    const IoError& error() const override;
    const std::string& name() const override;
    bool lost() const override;

    // Whether searches use the trigram index (known once open).
    bool searchIndexed() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillmere
