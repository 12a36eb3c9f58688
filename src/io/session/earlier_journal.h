// Session files of the earlier format.
//
// Before the session store (session_store.h), each running instance kept a
// journal file "session-<time>-<pid>.journal" in the session folder: the line
// "quillmere-journal 1\n", then per record its length in decimal digits, ':',
// the record's bytes and '\n'. A torn last record (a crash in mid-write) is
// dropped with everything after it. Such files are still claimed with the
// sessions of the store (earlier_sessions.h), offered once and then removed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "io/io_error.h"

namespace quillmere {

inline constexpr std::string_view kJournalHeader = "quillmere-journal 1\n";
inline constexpr std::string_view kJournalSuffix = ".journal";

// Parses a journal's bytes into its records (the format above).
std::vector<std::string> ParseJournal(std::string_view bytes);

// Reads a whole journal file's bytes into `*records`. Returns why the bytes
// are not a journal (kNotJournal), or no failure. A header cut short is a
// journal that never held a record.
IoError ReadJournal(std::string_view bytes, std::vector<std::string>* records);

}  // namespace quillmere
