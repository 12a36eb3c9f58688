// The session store's files: where they live, how they are named and locked.
//
// Folder. $XDG_STATE_HOME/quillmere, else ~/.local/state/quillmere
// (DefaultSessionFolder), made with mode 0700 when missing.
//
// Names. Each running instance keeps its own database in the folder, named
// "session-<time>-<pid>.sqlite" (<time>: 20 digits of nanoseconds since 1970
// when the store was made, that is when its run began keeping records, so
// names sort in the order the runs began), with SQLite's "-wal" file beside
// it. The database is made under the hidden name
// ".session-<time>-<pid>.sqlite.new" and renamed once whole (see
// session_store.h). Journals of the earlier format
// ("session-<time>-<pid>.journal", earlier_journal.h) live in the same folder.
// A damaged session is renamed aside to "<name>.damaged-<YYYYMMDDTHHMMSSZ>",
// where nobody looks for sessions.
//
// Locks. The owner holds an exclusive flock on the database file for as long
// as it lives; a database whose flock can be taken belongs to a process that
// is gone, and whoever claims it holds the flock in turn. SQLite's own locks
// are POSIX record locks, which on Linux do not interact with flock; the
// connections run in exclusive locking mode (no "-shm" file: the WAL index is
// in memory), since the flock already keeps every other process out. (A
// process drops all its POSIX locks on a file when it closes any descriptor
// of it, as a claim in the same process does when it finds the file locked;
// the flock is unaffected, so nothing depends on those locks.)
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "io/folders.h"
#include "io/io_error.h"

namespace quillmere {

inline constexpr std::string_view kSessionPrefix = "session-";
inline constexpr std::string_view kDatabaseSuffix = ".sqlite";
// Files are made under a hidden name ending with this and renamed once whole.
inline constexpr std::string_view kNewSuffix = ".new";
// The files SQLite keeps beside a database: the write-ahead log, its index
// (only when another program opened the file without exclusive locking) and
// a rollback journal (only while the database is being made).
inline constexpr std::string_view kCompanions[] = {"-wal", "-shm", "-journal"};

// $XDG_STATE_HOME/quillmere when XDG_STATE_HOME is set to an absolute path,
// else $HOME/.local/state/quillmere; empty when neither can be found.
std::string DefaultSessionFolder();

// The folder of the unattended runs' sessions (`quillmere batch`) inside the
// session folder `folder`: "<folder>/unattended". A claim of `folder` never
// looks into it.
std::string UnattendedSessionFolder(const std::string& folder);

// "session-<time>-<pid>.sqlite" for a store made now by this process.
std::string NewSessionName();

// The session files of `folder` (databases, earlier journals, and hidden ones
// left half-made), by name without the leading dot, which sorts them by age.
std::vector<std::string> SessionNames(const std::string& folder);

// Deletes the companions of databases that are gone (a removal cut short).
void RemoveStrayCompanions(const std::string& folder);

// Takes the exclusive flock of the open file `fd` without waiting; false
// when another process holds it.
bool LockSessionFile(int fd);

// Whether anything exists at `path` (a link is not followed).
bool PathExists(const std::string& path);
// A name beside `path` where a damaged session is kept aside:
// "<path>.damaged-<YYYYMMDDTHHMMSSZ>" (UTC, now), with "-2", "-3" ... behind
// it while the name is taken.
std::string AsideName(const std::string& path);

}  // namespace quillmere
