// A full disk for tests that can't fill a real one: an SQLite VFS laid over
// the system's own ("unix") and made the process's default, so every database
// the process opens afterwards goes through it. While the disk is full, every
// write to a database file or its logs fails the way the system's VFS fails
// it on a full disk: SQLITE_FULL, "database or disk is full". Reads, syncs,
// truncations and deletions go on working, as they do on a full disk.
#pragma once

namespace quillmere::test {

class FullDisk {
public:
    // Installs the VFS (once a process); databases opened before are not
    // affected.
    static void Install();
    // Makes the disk full or gives the space back (installing the VFS first).
    static void Set(bool full);
    static bool full();
    // Writes that failed because the disk was full, since the process began.
    static long failedWrites();
};

// Full while it lives.
class FullDiskScope {
public:
    FullDiskScope() { FullDisk::Set(true); }
    ~FullDiskScope() { FullDisk::Set(false); }
    FullDiskScope(const FullDiskScope&) = delete;
    FullDiskScope& operator=(const FullDiskScope&) = delete;
};

}  // namespace quillmere::test
