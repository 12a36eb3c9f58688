/*
 * Turns an earlier-format journal's bytes into its records, keeping those before the first
 * malformed or torn one; ReadJournal also tells a foreign file from a journal cut short in its
 * header.
 */
#include "io/session/earlier_journal.h"

#include <charconv>
#include <cstdint>

namespace quillmere {

std::vector<std::string> ParseJournal(std::string_view bytes) {
    std::vector<std::string> records;
    if (bytes.substr(0, kJournalHeader.size()) != kJournalHeader) return records;
    bytes.remove_prefix(kJournalHeader.size());
    while (!bytes.empty()) {
        const std::size_t colon = bytes.find(':');
        // The digits run 1 to 20 characters, as many as a 64-bit length can need.
        if (colon == std::string_view::npos || colon == 0 || colon > 20) break;
        std::uint64_t length = 0;
        const auto [end, ec] = std::from_chars(bytes.data(), bytes.data() + colon, length);
        if (ec != std::errc() || end != bytes.data() + colon) break;
        bytes.remove_prefix(colon + 1);
        // With "3:abc\n" left, length 3 gives "abc" and byte 3 must be the newline; a shorter tail
        // is a torn write.
        if (length >= bytes.size() || bytes[length] != '\n') break;
        records.emplace_back(bytes.substr(0, length));
        bytes.remove_prefix(length + 1);
    }
    return records;
}

IoError ReadJournal(std::string_view bytes, std::vector<std::string>* records) {
    records->clear();
    if (bytes.substr(0, kJournalHeader.size()) == kJournalHeader) {
        *records = ParseJournal(bytes);
        return {};
    }
    if (kJournalHeader.substr(0, bytes.size()) == bytes) return {};
    return IoError::Because(IoReason::kNotJournal,
                            {std::string(kJournalHeader.substr(0, kJournalHeader.size() - 1))});
}

}  // namespace quillmere
