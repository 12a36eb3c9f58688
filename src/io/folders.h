// Folders the program keeps its files in.
#pragma once

#include <string>

#include "io/io_error.h"

namespace quillmere {

// Makes `folder` and its missing parents, each new one with mode 0700 (what
// the program keeps there is the user's own). Something other than a folder
// in the way, or a folder that cannot be made, is reported as `operation` on
// the path that failed.
bool MakeFolders(const std::string& folder, IoOperation operation, IoError* err);

// Syncs the folder's entries (a rename or a new file) to disk; "" is the
// working folder.
void SyncFolder(const std::string& folder);

}  // namespace quillmere
