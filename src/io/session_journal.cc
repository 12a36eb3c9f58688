#include "io/session_journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

namespace quillmere {
namespace {

constexpr std::string_view kHeader = "quillmere-journal 1\n";
constexpr std::string_view kPrefix = "session-";
constexpr std::string_view kSuffix = ".journal";
// A journal is created under a hidden name and renamed once it is locked, so
// that no other instance ever sees it unlocked.
constexpr std::string_view kNewSuffix = ".new";
// Buffered records go to the file once they exceed this, between flushes.
constexpr std::size_t kWriteThreshold = 1 << 20;

std::string SystemError(const std::string& what, const std::string& path, int err) {
    return what + " \"" + path + "\": " + std::strerror(err);
}

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool StartsWith(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

// Makes `folder` and its missing parents; the last one gets mode 0700.
bool MakeFolders(const std::string& folder, std::string* err) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        *err = SystemError("Cannot create folder", folder, ENOTDIR);
        return false;
    }
    const std::size_t slash = folder.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash), err)) {
        return false;
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        *err = SystemError("Cannot create folder", folder, errno);
        return false;
    }
    return true;
}

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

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

// The journal files of `folder` (and hidden ones left half-created), by name,
// which sorts them by their creation time.
std::vector<std::string> JournalNames(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (StartsWith(name, ".")) name.remove_prefix(1);
        if (EndsWith(name, kNewSuffix)) name.remove_suffix(kNewSuffix.size());
        if (StartsWith(name, kPrefix) && EndsWith(name, kSuffix)) names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        const auto key = [](const std::string& n) { return n[0] == '.' ? n.substr(1) : n; };
        return key(a) < key(b);
    });
    return names;
}

}  // namespace

std::string DefaultJournalFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') return std::string(state) + "/quillmere";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/state/quillmere";
    return {};
}

std::vector<std::string> ParseJournal(std::string_view bytes) {
    std::vector<std::string> records;
    if (!StartsWith(bytes, kHeader)) return records;
    bytes.remove_prefix(kHeader.size());
    while (!bytes.empty()) {
        const std::size_t colon = bytes.find(':');
        if (colon == std::string_view::npos || colon == 0 || colon > 20) break;
        std::uint64_t length = 0;
        const auto [end, ec] = std::from_chars(bytes.data(), bytes.data() + colon, length);
        if (ec != std::errc() || end != bytes.data() + colon) break;
        bytes.remove_prefix(colon + 1);
        if (length >= bytes.size() || bytes[length] != '\n') break;
        records.emplace_back(bytes.substr(0, length));
        bytes.remove_prefix(length + 1);
    }
    return records;
}

SessionJournal::SessionJournal(std::string folder, WriteFunction write_fn)
    : folder_(std::move(folder)), write_fn_(std::move(write_fn)) {}

SessionJournal::~SessionJournal() {
    if (fd_ < 0) return;
    ::unlink(path_.c_str());
    ::close(fd_);
}

bool SessionJournal::Fail(const std::string& what) {
    failed_ = true;
    error_ = what;
    buffer_.clear();
    buffer_.shrink_to_fit();
    return false;
}

bool SessionJournal::Open() {
    if (folder_.empty()) return Fail("No folder for the session journal (HOME is not set)");
    std::string err;
    if (!MakeFolders(folder_, &err)) return Fail(err);

    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    char name[80];
    std::snprintf(name, sizeof name, "%.*s%020lld-%ld%.*s", static_cast<int>(kPrefix.size()),
                  kPrefix.data(), static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
                  static_cast<long>(::getpid()), static_cast<int>(kSuffix.size()), kSuffix.data());
    const std::string final_path = folder_ + "/" + name;
    const std::string new_path = folder_ + "/." + name + std::string(kNewSuffix);

    const int fd =
        ::open(new_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return Fail(SystemError("Cannot create the session journal", new_path, errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        ::rename(new_path.c_str(), final_path.c_str()) != 0) {
        const int e = errno;
        ::unlink(new_path.c_str());
        ::close(fd);
        return Fail(SystemError("Cannot create the session journal", final_path, e));
    }
    fd_ = fd;
    path_ = final_path;
    SyncFolder(folder_);
    buffer_.insert(0, kHeader);
    return true;
}

bool SessionJournal::Append(std::string_view record) {
    if (failed_) return false;
    if (fd_ < 0 && !Open()) return false;
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, record.size());
    buffer_.append(digits, end);
    buffer_ += ':';
    buffer_.append(record);
    buffer_ += '\n';
    if (buffer_.size() >= kWriteThreshold) return WriteBuffered();
    return true;
}

bool SessionJournal::WriteBuffered() {
    if (buffer_.empty()) return true;
    std::string err;
    if (!WriteAll(fd_, buffer_, &err, write_fn_)) {
        return Fail("Cannot write the session journal \"" + path_ + "\": " + err);
    }
    buffer_.clear();
    if (buffer_.capacity() > 4 * kWriteThreshold) buffer_.shrink_to_fit();
    return true;
}

bool SessionJournal::Flush() {
    if (failed_) return false;
    if (fd_ < 0) return true;  // nothing written yet
    if (!WriteBuffered()) return false;
    if (::fsync(fd_) != 0) {
        return Fail(SystemError("Cannot write the session journal", path_, errno));
    }
    return true;
}

bool SessionJournal::Clear() {
    if (failed_) return false;
    buffer_.clear();
    if (fd_ < 0) return true;
    if (::ftruncate(fd_, 0) != 0) {
        return Fail(SystemError("Cannot write the session journal", path_, errno));
    }
    buffer_.assign(kHeader);
    return true;
}

OrphanJournal::OrphanJournal(std::string path, int fd, std::vector<std::string> records)
    : path_(std::move(path)), fd_(fd), records_(std::move(records)) {}

OrphanJournal::~OrphanJournal() {
    ::close(fd_);
}

bool OrphanJournal::Remove(std::string* err) {
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
        if (err != nullptr) *err = SystemError("Cannot delete the session journal", path_, errno);
        return false;
    }
    return true;
}

std::vector<std::unique_ptr<OrphanJournal>> ClaimOrphanJournals(const std::string& folder,
                                                                std::string* err) {
    std::vector<std::unique_ptr<OrphanJournal>> orphans;
    const auto note = [err](const std::string& what) {
        if (err != nullptr && err->empty()) *err = what;
    };
    for (const std::string& name : JournalNames(folder)) {
        const std::string path = folder + "/" + name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            if (errno != ENOENT) note(SystemError("Cannot open the session journal", path, errno));
            continue;
        }
        // Locked: its process is still running.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        // Another instance may have claimed and deleted it meanwhile.
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) != 0 || ::lstat(path.c_str(), &named) != 0 ||
            held.st_ino != named.st_ino || held.st_dev != named.st_dev || !S_ISREG(held.st_mode)) {
            ::close(fd);
            continue;
        }
        std::string bytes;
        if (!ReadWhole(fd, &bytes)) {
            note(SystemError("Cannot read the session journal", path, errno));
            ::close(fd);
            continue;
        }
        std::vector<std::string> records = ParseJournal(bytes);
        auto orphan =
            std::unique_ptr<OrphanJournal>(new OrphanJournal(path, fd, std::move(records)));
        if (orphan->records().empty() || name[0] == '.') {
            std::string remove_err;
            if (!orphan->Remove(&remove_err)) note(remove_err);
            continue;
        }
        orphans.push_back(std::move(orphan));
    }
    return orphans;
}

}  // namespace quillmere
