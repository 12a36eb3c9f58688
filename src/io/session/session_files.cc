/*
 * Builds, lists, locks and cleans up the session store's file names within a folder.
 * NewSessionName and TimeStamp produce names whose text order follows time. SessionNames and
 * RemoveStrayCompanions each scan the folder with readdir: the first finds sessions, hidden
 * half-made ones included, and the second deletes companion files whose database is gone.
 * LockSessionFile, PathExists and AsideName are the small per-file steps a claim uses.
 */
#include "io/session/session_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "io/session/earlier_journal.h"

namespace quillmere {
namespace {

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// An empty `start` always matches; substr clips at the end of the text, so a shorter text simply
// fails the comparison.
bool StartsWith(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

// The time now as "YYYYMMDDTHHMMSSZ".
std::string TimeStamp() {
    // UTC is used, so the stamp does not depend on the local time zone.
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

}  // namespace

std::string DefaultSessionFolder() {
    // A relative XDG_STATE_HOME is ignored, as is an unset or empty HOME; an empty result means no
    // folder.
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') return std::string(state) + "/quillmere";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/state/quillmere";
    return {};
}

std::string UnattendedSessionFolder(const std::string& folder) {
    return folder + "/unattended";
}

std::string NewSessionName() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    char name[80];
    // Nanoseconds since 1970 are zero-padded to 20 digits so names sort by time as text; e.g. 1 s
    // and 5 ns give 00000000001000000005. The pid keeps apart names made by different processes at
    // the same moment.
    std::snprintf(name, sizeof name, "%.*s%020lld-%ld%.*s", static_cast<int>(kSessionPrefix.size()),
                  kSessionPrefix.data(),
                  static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
                  static_cast<long>(::getpid()), static_cast<int>(kDatabaseSuffix.size()),
                  kDatabaseSuffix.data());
    return name;
}

std::vector<std::string> SessionNames(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        // A dotted name counts only when it ends with .new. Stripping the dot and the suffix lets
        // it face the same test as a final name, and this also skips "." and "..".
        if (StartsWith(name, ".")) {
            name.remove_prefix(1);
            if (!EndsWith(name, kNewSuffix)) continue;
            name.remove_suffix(kNewSuffix.size());
        }
        if (StartsWith(name, kSessionPrefix) &&
            (EndsWith(name, kDatabaseSuffix) || EndsWith(name, kJournalSuffix))) {
            // The entry's full name is kept, including its dot.
            names.emplace_back(entry->d_name);
        }
    }
    ::closedir(dir);
    // Sorting ignores a leading dot, so a half-made database sorts by its time among the finished
    // ones.
    const auto key = [](const std::string& n) {
        return std::string_view(n).substr(n[0] == '.' ? 1 : 0);
    };
    std::sort(names.begin(), names.end(),
              [&key](const std::string& a, const std::string& b) { return key(a) < key(b); });
    return names;
}

void RemoveStrayCompanions(const std::string& folder) {
    std::vector<std::string> stray;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (!StartsWith(name, kSessionPrefix) &&
            !StartsWith(name, std::string(".") + std::string(kSessionPrefix))) {
            continue;
        }
        for (std::string_view companion : kCompanions) {
            if (!EndsWith(name, companion)) continue;
            const std::string_view base = name.substr(0, name.size() - companion.size());
            if (!EndsWith(base, kDatabaseSuffix) &&
                !EndsWith(base, std::string(kDatabaseSuffix) + std::string(kNewSuffix))) {
                continue;
            }
            // A log is renamed to its final name before its database is:
            // while the hidden database is there, the log is not stray.
            const std::string base_path = folder + "/" + std::string(base);
            const std::string hidden_base =
                folder + "/." + std::string(base) + std::string(kNewSuffix);
            // Example: session-X.sqlite-wal with no session-X.sqlite is kept while
            // .session-X.sqlite.new exists. A companion whose base is itself hidden is stray as
            // soon as that base is gone.
            if (!PathExists(base_path) && (StartsWith(base, ".") || !PathExists(hidden_base))) {
                stray.emplace_back(name);
            }
        }
    }
    ::closedir(dir);
    // Names are collected first and deleted only after closedir, so the folder is not changed
    // while it is being read.
    for (const std::string& name : stray) ::unlink((folder + "/" + name).c_str());
}

bool LockSessionFile(int fd) {
    // LOCK_NB makes the call fail at once when the lock is held, instead of waiting for it.
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

bool PathExists(const std::string& path) {
    struct stat st {};
    // Any lstat failure other than ENOENT, such as a permission error, counts as existing.
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

std::string AsideName(const std::string& path) {
    // Only a name that is there is taken: a name the system can't look up
    // (too long) is tried, and the rename then says why it failed.
    const auto taken = [](const std::string& name) {
        struct stat st {};
        return ::lstat(name.c_str(), &st) == 0;
    };
    std::string aside = path + ".damaged-" + TimeStamp();
    // Each try reads the time again; e.g. when <path>.damaged-T is taken, <path>.damaged-T-2 is
    // tried next, then -3, and so on.
    for (int n = 2; taken(aside); ++n) {
        aside = path + ".damaged-" + TimeStamp() + "-" + std::to_string(n);
    }
    return aside;
}

}  // namespace quillmere
