// The sessions of earlier runs that ended without a clean exit: claimed
// (locked) so that no other running instance offers them too, read back
// (session_check.h), and then removed once their records are safe elsewhere,
// or, when damaged, renamed aside where no claim looks (never deleted).
// Journals of the earlier format (earlier_journal.h) are claimed with them.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "io/session/session_store.h"

namespace quillmere {

// A session left behind by a process that is gone. While this object lives
// the file stays locked, so no other instance offers it too.
class EarlierSession {
public:
    ~EarlierSession();
    EarlierSession(const EarlierSession&) = delete;
    EarlierSession& operator=(const EarlierSession&) = delete;

    // The database (or earlier journal) file.
    const std::string& path() const { return path_; }
    // False when the file is damaged (also when its write-ahead log was lost
    // or damaged, so that nothing of the session can be read): then rows()
    // and values() are empty and why() says what is wrong with it.
    bool readable() const { return !why_.failed(); }
    const IoError& why() const { return why_; }
    // The result list's rows, in position order.
    const std::vector<StoredRow>& rows() const { return rows_; }
    // The filtered list's rows, in position order (none in a journal or a
    // database of an earlier version).
    const std::vector<StoredRow>& filtered_rows() const { return filtered_rows_; }
    const std::map<std::string, std::string>& values() const { return values_; }
    // A journal of the earlier format: text rows at positions 1, 2, 3, ...
    // with empty provenance, and no values.
    bool old_format() const { return old_format_; }

    // Deletes the file (with its "-wal" and "-shm" files).
    bool Remove(IoError* err);
    // Renames the file (and its companions) aside (AsideName), where no
    // claim looks, instead of deleting it; path() then names the new place.
    bool KeepAside(IoError* err);

private:
    friend std::vector<std::unique_ptr<EarlierSession>> ClaimEarlierSessions(
        const std::string& folder, std::vector<IoError>* problems);
    EarlierSession(std::string path, int fd, bool old_format);

    std::string path_;
    int fd_;
    bool old_format_;
    IoError why_;
    std::vector<StoredRow> rows_;
    std::vector<StoredRow> filtered_rows_;
    std::map<std::string, std::string> values_;
};

// Locks and reads every earlier session (database or earlier journal) in
// `folder` whose process is gone, in the order their runs began. Sessions
// that hold no row (of either list) and no value are deleted on the way and not returned, as
// are files left half-made; a database whose write-ahead log held the
// session but yields nothing readable is returned damaged (for KeepAside).
// A missing folder holds none.
// Each session that could not be claimed (opened, read) or, empty, deleted
// is in `problems` (if given), its failure naming the file.
std::vector<std::unique_ptr<EarlierSession>> ClaimEarlierSessions(
    const std::string& folder, std::vector<IoError>* problems = nullptr);

// How many sessions (databases and earlier journals, not those left
// half-made) `folder` holds whose process is gone, without claiming or
// reading them: each lock is taken and let go at once. A missing folder
// holds none.
int CountEarlierSessions(const std::string& folder);

}  // namespace quillmere
