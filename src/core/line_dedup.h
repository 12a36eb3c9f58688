// A set that tells at once whether a record is already in the list.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace quillmere {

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
