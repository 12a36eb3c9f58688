// Repeated lines of a list: removing them, and a set that tells at once whether
// a record is already in the list.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace quillmere {

struct DedupResult {
    std::string text;          // the list's new text
    std::int64_t removed = 0;  // how many lines were dropped
};

// Keeps the first line of each group of lines that are equal once blanks and
// control bytes are trimmed from both ends (TrimControlAndBlank), each in its
// place and unchanged; drops the later ones. Lines are separated by CR LF; a
// last line without a line break keeps having none.
DedupResult RemoveRepeatedLines(std::string_view list_text);

// The trimmed texts of a list's lines, for checking each new record in
// constant time. The owner keeps it in step with the list: Add for every
// line it appends, Clear when the list is emptied, Rebuild after any other change.
class TrimmedLineSet {
public:
    void Rebuild(std::string_view list_text);
    void Clear() { texts_.clear(); }
    // Adds the trimmed text of `record`.
    void Add(std::string_view record);
    // True when the trimmed text of `record` is in the set.
    bool Contains(std::string_view record) const;
    std::size_t size() const { return texts_.size(); }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };
    std::unordered_set<std::string, Hash, std::equal_to<>> texts_;
};

}  // namespace quillmere
