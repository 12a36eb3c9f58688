// The session journal: every record that reaches the result list is also
// written to a file under the user's state folder, so that the records of a
// session that ended without a clean exit (killed, crashed, power lost) can be
// offered again at the next start.
//
// Each running instance keeps its own journal, named after its process id and
// held under an exclusive flock for as long as it is open. A journal whose
// lock can be taken belongs to a process that is gone: an orphan.
//
// File format: the line "quillmere-journal 1\n", then per record its length
// in decimal digits, ':', the record's bytes and '\n'. Any bytes round-trip
// (CR LF, NUL). A torn last record (a crash in mid-write) is dropped with
// everything after it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "io/write_all.h"

namespace quillmere {

// $XDG_STATE_HOME/quillmere when XDG_STATE_HOME is set to an absolute path,
// else $HOME/.local/state/quillmere; empty when neither can be found.
std::string DefaultJournalFolder();

class SessionJournal {
public:
    // The journal file is created in `folder` (made with mode 0700 when
    // missing) by the first Append. `write_fn` replaces the write call in tests.
    explicit SessionJournal(std::string folder, WriteFunction write_fn = {});
    // A clean end: removes the journal file.
    ~SessionJournal();
    SessionJournal(const SessionJournal&) = delete;
    SessionJournal& operator=(const SessionJournal&) = delete;

    // Adds a record. Records are buffered and reach the file at the latest
    // with the next Flush. Returns false once the journal has failed.
    bool Append(std::string_view record);
    // Writes what is buffered and syncs the file to disk.
    // Returns false once the journal has failed.
    bool Flush();
    // Forgets every record written so far (the result list was emptied).
    bool Clear();

    // After the first failure the journal stays failed and does nothing more;
    // error() says what went wrong.
    bool failed() const { return failed_; }
    const std::string& error() const { return error_; }
    // The journal file; empty until the first Append created it.
    const std::string& path() const { return path_; }
    const std::string& folder() const { return folder_; }

private:
    bool Open();
    bool WriteBuffered();
    bool Fail(const std::string& what);

    std::string folder_;
    WriteFunction write_fn_;
    std::string path_;
    int fd_ = -1;
    std::string buffer_;
    bool failed_ = false;
    std::string error_;
};

// A journal left behind by a process that is gone. While this object lives
// the journal stays locked, so no other instance offers it too.
class OrphanJournal {
public:
    ~OrphanJournal();
    OrphanJournal(const OrphanJournal&) = delete;
    OrphanJournal& operator=(const OrphanJournal&) = delete;

    const std::string& path() const { return path_; }
    // The records it holds, in the order they were written.
    const std::vector<std::string>& records() const { return records_; }
    // Deletes the journal file.
    bool Remove(std::string* err);

private:
    friend std::vector<std::unique_ptr<OrphanJournal>> ClaimOrphanJournals(
        const std::string& folder, std::string* err);
    OrphanJournal(std::string path, int fd, std::vector<std::string> records);

    std::string path_;
    int fd_;
    std::vector<std::string> records_;
};

// Locks and reads every orphan journal in `folder`, oldest first. Orphans that
// hold no record are deleted on the way and not returned. A missing folder
// holds no orphans. Returns what could be claimed; `err` (if given) receives
// the first problem met.
std::vector<std::unique_ptr<OrphanJournal>> ClaimOrphanJournals(const std::string& folder,
                                                                std::string* err = nullptr);

// Parses a journal's bytes into its records (the format above).
std::vector<std::string> ParseJournal(std::string_view bytes);

}  // namespace quillmere
