// The record library: every record ever captured from a page, across
// sessions, one row per distinct record text, with the keyword and address of
// the page where it was first seen, when it was first and last seen, and how
// many times. A user who searches the same keywords again can then keep only
// the records that are new (see core/record_sightings.h for that rule).
// Records typed by hand never go in.
//
// This is the interface; a library lives in an SQLite file on this machine
// (sqlite_record_library.h) and may later live on a server, so nothing here
// names a database: calls are batched (one per captured page, one per page of
// rows shown) since each may cost a round trip.
//
// An object is used from one thread at a time (the capture's writer thread;
// the window reads through an object of its own). Several objects, in one
// process or in several, may use the same library at once; each call is one
// transaction, so each sees the others' changes whole or not at all.
//
// Errors. Every call returns false on failure and, when `err` is given, sets
// it to the failure (io_error.h), naming the library and the reason. A library
// that cannot be written (a full disk, a read-only folder, a newer format)
// fails for good: failed() turns true, error() says why, and every later call
// returns false at once with that message, so the caller tells the user once
// and goes on without it. A call that only had to wait too long for another
// instance, or that was interrupted, fails alone; the next call tries again.
// A library found damaged in use is kept aside and replaced by a new, empty
// one (TakeDamagedFiles names it), and the call runs again on the new one,
// except a read that had already given rows: it fails alone, and the caller
// reads again.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "io/io_error.h"

namespace quillmere {

// Times are whole seconds since 1970-01-01 00:00 UTC.

// The records of one captured page: where they came from and when, and their
// texts in the order found (repeats included).
struct PageSightings {
    std::string keyword;  // the search's keyword as typed; empty for a page opened by hand
    std::string address;  // the page's address
    std::int64_t time = 0;
    std::vector<std::string> texts;
};

// A record read from a file the user imports, with its own origin (empty
// keyword and address for a plain text file's lines).
struct ImportedRecord {
    std::string text;
    std::string keyword;
    std::string address;
    std::int64_t time = 0;

    friend bool operator==(const ImportedRecord&, const ImportedRecord&) = default;
};

// A row of the library.
struct LibraryRow {
    std::int64_t id = 0;  // the row's key; the library never gives it to another record
    std::string text;
    std::string keyword;  // of the first sighting
    std::string address;  // of the first sighting
    std::int64_t first_seen = 0;
    std::int64_t last_seen = 0;
    std::int64_t seen = 0;  // how many times it was captured

    friend bool operator==(const LibraryRow&, const LibraryRow&) = default;
};

// The columns, as the window shows them: 记录, 关键字, 网址, 首次时间, 最近时间, 次数.
enum class LibraryColumn { kText, kKeyword, kAddress, kFirstSeen, kLastSeen, kSeen };

// Which rows, in which order. Texts, keywords and addresses sort by their
// bytes (UTF-8 text by code point). Rows equal in the sort column follow
// each other by id, in the same direction; keyword sorts by keyword, then
// address; address by address, then keyword.
struct LibraryQuery {
    // Only records whose text contains this (ASCII letters in either case);
    // empty: every record.
    std::string contains;
    LibraryColumn sort = LibraryColumn::kFirstSeen;
    bool descending = false;
};

// Where a page of rows begins: just after the row `after` (one the same
// query gave before; its id and the sorted column's value are what count)
// when given, else at the first row; then `skip` more rows are passed over.
// Following `after` costs the same at any depth; each skipped row costs a
// step, so a window scrolls on from the last row it holds and skips only to
// jump far.
struct PageStart {
    const LibraryRow* after = nullptr;
    std::int64_t skip = 0;
};

// What opening found, for the caller to tell the user once.
struct LibraryOpening {
    bool created = false;  // there was no library: an empty one was made
    // Non-empty: the library was damaged; it was renamed to this path (never
    // deleted) and a new, empty one was made in its place.
    std::string damaged_kept_as;
};

// Names a deletion or a clearing that can still be undone.
using LibraryUndo = std::int64_t;

class RecordLibrary {
public:
    virtual ~RecordLibrary() = default;

    // Opens the library, making it when there is none. A library in a newer
    // format is refused and left as it is; a damaged one is kept aside and
    // replaced by a new one (`opening` tells which).
    virtual bool Open(LibraryOpening* opening, IoError* err) = 0;

    // Records one captured page, in one transaction: each distinct text the
    // library did not hold is added with this page's origin and time; each
    // one it held has its count raised by the times it occurs here and its
    // last time moved to this page's (an earlier time than its first one
    // takes the first sighting's place, with this origin). `known` receives,
    // for each of `page.texts`, whether the library held it before this call
    // (a text twice on the page: false both times when it was new).
    bool Record(const PageSightings& page, std::vector<bool>* known, IoError* err) {
        std::vector<std::vector<bool>> answers;
        if (!RecordPages(std::span<const PageSightings>(&page, 1), &answers, err)) return false;
        if (known != nullptr) *known = std::move(answers.front());
        return true;
    }

    // Records several captured pages in one transaction, as Record would one
    // after the other: `known` receives one answer per page, a text of an
    // earlier page in the list counting as held for a later one. A writer
    // that finds several pages waiting records them together: a transaction
    // costs more than its records.
    virtual bool RecordPages(std::span<const PageSightings> pages,
                             std::vector<std::vector<bool>>* known, IoError* err) = 0;

    // Whether the library holds each text, changing nothing.
    virtual bool Lookup(const std::vector<std::string>& texts, std::vector<bool>* known,
                        IoError* err) = 0;

    // Marks imported records as seen: each one not held is added with its own
    // origin and time, seen once; one already held is not counted again, but
    // an earlier time takes the first sighting's place, with its origin, so
    // importing a file twice changes nothing. `added` receives how many were
    // added. Long lists go in several transactions, so that other instances
    // never wait long; a failure keeps what went in before it.
    virtual bool Import(const std::vector<ImportedRecord>& records, std::int64_t* added,
                        IoError* err) = 0;

    // How many rows `query` shows.
    virtual bool Count(const LibraryQuery& query, std::int64_t* count, IoError* err) = 0;

    // Gives the rows `query` shows, from `start` on, at most `limit` of them
    // (a negative limit: all), one at a time in order as they are found, to
    // `each`, which returns false to stop early. A search for a text that is
    // rare may pass over many rows before its first one. Exporting what a
    // query shows is this with no limit.
    virtual bool Rows(const LibraryQuery& query, const PageStart& start, std::int64_t limit,
                      const std::function<bool(LibraryRow&&)>& each, IoError* err) = 0;

    // As Rows, collected.
    bool Page(const LibraryQuery& query, const PageStart& start, std::int64_t limit,
              std::vector<LibraryRow>* rows, IoError* err) {
        rows->clear();
        return Rows(
            query, start, limit,
            [rows](LibraryRow&& row) {
                rows->push_back(std::move(row));
                return true;
            },
            err);
    }

    // Deletes the rows with these ids (ids no row has are passed over). Until
    // Release(*undo), Undo(*undo) puts them back.
    virtual bool Delete(const std::vector<std::int64_t>& ids, LibraryUndo* undo, IoError* err) = 0;
    // Deletes every row, at once whatever their number. Until Release(*undo),
    // Undo(*undo) puts them back.
    virtual bool Clear(LibraryUndo* undo, IoError* err) = 0;
    // Puts back what a Delete or Clear took away, with their ids, origins,
    // times and counts. A record captured again meanwhile becomes one row
    // again: the earlier first sighting with its origin, the later last
    // time, the counts added. Then `undo` is spent.
    virtual bool Undo(LibraryUndo undo, IoError* err) = 0;
    // Lets go: what `undo` took away can no longer come back, and its room is
    // given up. Destroying the object lets go of every undo it holds; one
    // whose holder ended without letting go (killed) is let go by the next
    // object that opens the library.
    virtual bool Release(LibraryUndo undo, IoError* err) = 0;

    // Makes a call that is running now on another thread (a count or a
    // search over many rows) stop soon and return false. Safe from any
    // thread while the object lives.
    virtual void Interrupt() = 0;

    // Paths that damaged libraries were renamed to after opening (damage found
    // later, in use), each given once: the caller tells the user.
    virtual std::vector<std::string> TakeDamagedFiles() = 0;

    // True once the library failed for good; error() says why.
    virtual bool failed() const = 0;
    // True when the last call failed because the library's server could not
    // be reached (the connection was lost or could not be made): the call
    // failed alone, and a later one tries again. A library in a file is
    // never lost.
    virtual bool lost() const { return false; }
    virtual const IoError& error() const = 0;
    // The library's name in messages: its file's path, or its server's.
    virtual const std::string& name() const = 0;
};

}  // namespace quillmere
