#include "io/session_journal.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>

namespace quillmere {
namespace {

constexpr std::string_view kHeader = "quillmere-journal 1\n";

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
    if (bytes.substr(0, kHeader.size()) != kHeader) return records;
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

}  // namespace quillmere
