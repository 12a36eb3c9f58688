// Session files of the earlier format, and where session files live.
//
// Before the session store (session_store.h), each running instance kept a
// journal file "session-<time>-<pid>.journal" in the state folder: the line
// "quillmere-journal 1\n", then per record its length in decimal digits, ':',
// the record's bytes and '\n'. A torn last record (a crash in mid-write) is
// dropped with everything after it. The store still reads such files once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// $XDG_STATE_HOME/quillmere when XDG_STATE_HOME is set to an absolute path,
// else $HOME/.local/state/quillmere; empty when neither can be found.
std::string DefaultJournalFolder();

// Parses a journal's bytes into its records (the format above).
std::vector<std::string> ParseJournal(std::string_view bytes);

}  // namespace quillmere
