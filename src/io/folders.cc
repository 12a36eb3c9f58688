#include "io/folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quillmere {

bool MakeFolders(const std::string& folder, IoOperation operation, IoError* err) {
    struct stat st {};
    if (folder.empty() || ::stat(folder.c_str(), &st) == 0) {
        if (folder.empty() || S_ISDIR(st.st_mode)) return true;
        *err = IoError::System(operation, folder, ENOTDIR);
        return false;
    }
    const std::size_t slash = folder.find_last_of('/');
    if (slash != std::string::npos && slash > 0 &&
        !MakeFolders(folder.substr(0, slash), operation, err)) {
        return false;
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        *err = IoError::System(operation, folder, errno);
        return false;
    }
    return true;
}

void SyncFolder(const std::string& folder) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace quillmere
