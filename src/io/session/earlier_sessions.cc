/*
 * Finds the session files that earlier runs left in a session folder and claims them: each name
 * from SessionNames is opened, locked, checked to still be the file at its path, then read as an
 * old journal or as a session database into an EarlierSession. Each EarlierSession owns its
 * descriptor and closes it when destroyed, so the lock lasts while the object lives; Remove and
 * KeepAside act on its path.
 */
#include "io/session/earlier_sessions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>

#include "io/session/earlier_journal.h"
#include "io/session/session_check.h"
#include "io/session/session_files.h"

namespace quillmere {
namespace {

// Reads from the file's start to its end in 64 KiB pieces, retrying a read a signal interrupted;
// on failure it returns false with errno left by the failing call, which the caller reports.
bool ReadWhole(int fd, std::string* out) {
    out->clear();
    char chunk[1 << 16];
    if (::lseek(fd, 0, SEEK_SET) < 0) return false;
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        out->append(chunk, static_cast<std::size_t>(n));
    }
}

}  // namespace

// Takes ownership of fd; the destructor closes it.
EarlierSession::EarlierSession(std::string path, int fd, bool old_format)
    : path_(std::move(path)), fd_(fd), old_format_(old_format) {}

EarlierSession::~EarlierSession() {
    ::close(fd_);
}

bool EarlierSession::Remove(IoError* err) {
    // A file already gone counts as removed, so a second Remove succeeds.
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
        if (err != nullptr) *err = IoError::System(IoOperation::kDeleteSessionStore, path_, errno);
        return false;
    }
    // A session database's companions are its path plus each suffix in kCompanions.
    if (old_format_) return true;
    for (std::string_view companion : kCompanions) {
        const std::string path = path_ + std::string(companion);
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            if (err != nullptr) *err = IoError::System(IoOperation::kDelete, path, errno);
            return false;
        }
    }
    return true;
}

bool EarlierSession::KeepAside(IoError* err) {
    const std::string aside = AsideName(path_);
    // Companions first: until the database itself moves, it still has them.
    if (!old_format_) {
        for (std::string_view companion : kCompanions) {
            const std::string from = path_ + std::string(companion);
            if (::rename(from.c_str(), (aside + std::string(companion)).c_str()) != 0 &&
                errno != ENOENT) {
                if (err != nullptr) *err = IoError::System(IoOperation::kRename, from, errno);
                return false;
            }
        }
    }
    if (::rename(path_.c_str(), aside.c_str()) != 0) {
        if (err != nullptr) *err = IoError::System(IoOperation::kRenameSessionStore, path_, errno);
        return false;
    }
    // Later Remove calls act on the aside name; the descriptor still holds the same file.
    path_ = aside;
    return true;
}

std::vector<std::unique_ptr<EarlierSession>> ClaimEarlierSessions(const std::string& folder,
                                                                  std::vector<IoError>* problems) {
    std::vector<std::unique_ptr<EarlierSession>> sessions;
    const auto note = [problems](const IoError& what) {
        if (problems != nullptr) problems->push_back(what);
    };
    for (const std::string& name : SessionNames(folder)) {
        const std::string path = folder + "/" + name;
        // O_NOFOLLOW refuses a symbolic link, which is noted as a problem; a name gone since the
        // listing (ENOENT) is passed over silently.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            if (errno != ENOENT) note(IoError::System(IoOperation::kOpenSessionStore, path, errno));
            continue;
        }
        // Locked: its process is still running.
        if (!LockSessionFile(fd)) {
            ::close(fd);
            continue;
        }
        // Another instance may have claimed and deleted it meanwhile.
        struct stat held {};
        struct stat named {};
        // A descriptor that is not a regular file is also passed over, even when it matches the
        // path.
        if (::fstat(fd, &held) != 0 || ::lstat(path.c_str(), &named) != 0 ||
            held.st_ino != named.st_ino || held.st_dev != named.st_dev || !S_ISREG(held.st_mode)) {
            ::close(fd);
            continue;
        }
        // A leading dot marks a file left half-made; a journal name, hidden or not, is old format,
        // so Remove touches no companions for it.
        const bool hidden = name[0] == '.';
        const bool old_format =
            name.ends_with(kJournalSuffix) ||
            (hidden && name.ends_with(std::string(kJournalSuffix) + std::string(kNewSuffix)));
        // From here the object owns fd: each continue below destroys it and closes the descriptor,
        // leaving the file in place unless Remove ran.
        auto session = std::unique_ptr<EarlierSession>(new EarlierSession(path, fd, old_format));
        if (hidden) {
            // Left half-made: it never held anything.
            IoError remove_err;
            if (!session->Remove(&remove_err)) note(remove_err);
            continue;
        }
        if (old_format) {
            std::string bytes;
            if (!ReadWhole(fd, &bytes)) {
                note(IoError::System(IoOperation::kReadSessionJournal, path, errno));
                continue;
            }
            std::vector<std::string> records;
            session->why_ = ReadJournal(bytes, &records);
            std::int64_t position = 0;
            for (std::string& record : records) {
                // Journal rows are numbered from 1 in file order and carry only their text.
                session->rows_.push_back(StoredRow{++position, std::move(record), {}, {}, {}, {}});
            }
        } else {
            session->why_ = ReadSessionDatabase(fd, path, &session->rows_, &session->filtered_rows_,
                                                &session->values_);
        }
        // Only a readable session holding no rows, filtered rows or values is removed; an
        // unreadable one is returned even when it holds nothing.
        if (session->readable() && session->rows().empty() && session->filtered_rows().empty() &&
            session->values().empty()) {
            IoError remove_err;
            if (!session->Remove(&remove_err)) note(remove_err);
            continue;
        }
        sessions.push_back(std::move(session));
    }
    RemoveStrayCompanions(folder);
    return sessions;
}

// Counts, without reading or removing, the non-hidden files whose lock can be taken now; with no
// same-file check or read, an empty session that a claim would remove still counts.
int CountEarlierSessions(const std::string& folder) {
    int count = 0;
    for (const std::string& name : SessionNames(folder)) {
        // Left half-made: it never held anything.
        if (name[0] == '.') continue;
        const std::string path = folder + "/" + name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        // Locked: its process is still running (or another one claimed it).
        // Closing the descriptor lets the lock go again.
        if (LockSessionFile(fd)) ++count;
        ::close(fd);
    }
    return count;
}

}  // namespace quillmere
