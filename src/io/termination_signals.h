// SIGTERM, SIGINT and SIGHUP (a logout, kill, Ctrl+C) as something to handle
// in the program's own time: a handler that only writes the signal's number
// into a pipe (the self-pipe way), whose other end an event loop watches.
// After the first of them the handlers are gone, so a second signal ends the
// process the system's way, should the orderly end hang.
#pragma once

#include "io/io_error.h"

namespace quillmere {

// Installs the handlers (once a process; later calls return the same pipe).
// Returns the pipe's read end (non-blocking, closed on exec), or -1 with
// `*err` set (kWatchSignals).
int WatchTerminationSignals(IoError* err);

// Takes what the pipe holds; returns the number of the signal that came, or 0
// when none did.
int TakeTerminationSignal(int fd);

}  // namespace quillmere
