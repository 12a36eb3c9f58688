// What becomes of a captured page's records when they are checked against
// what was seen before: by the record library (every earlier session and this
// one, while the library can be used) and by this session itself.
//
// A record is new when neither the library held it before the page nor this
// session saw it before (earlier pages, or earlier on the same page): a record
// twice on one page is new once. With "new records only" on, only new records
// are appended to the result list; every record, new or not, counts as seen.
// This session's own memory keeps the rule whole when the library cannot be
// used (a full disk, a read-only folder, another instance holding it too long):
// new then means new to this session.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quillmere {

// A 128-bit hash of a record's bytes (MurmurHash3 x64_128, seed 0). Two
// distinct records share one with a chance of about 2^-128 per pair.
struct RecordKey {
    std::uint64_t low = 0;
    std::uint64_t high = 0;

    friend bool operator==(const RecordKey&, const RecordKey&) = default;
};
RecordKey RecordKeyOf(std::string_view text);

// The 64-bit hash the record library keeps on disk to find a record (the low
// half of RecordKeyOf). It never changes between versions: libraries made
// earlier depend on it. Equal hashes do not prove equal texts.
inline std::uint64_t RecordHash(std::string_view text) {
    return RecordKeyOf(text).low;
}

// The records this session has seen, as their keys (16 bytes each, about 48
// with the set's own), so a long session does not keep a second copy of its
// texts.
class SeenRecords {
public:
    bool Contains(std::string_view text) const { return keys_.count(RecordKeyOf(text)) != 0; }
    // Returns true when `text` had not been seen.
    bool Add(std::string_view text) { return keys_.insert(RecordKeyOf(text)).second; }
    std::size_t size() const { return keys_.size(); }
    void Clear() { keys_.clear(); }

private:
    struct KeyHash {
        std::size_t operator()(const RecordKey& key) const {
            return static_cast<std::size_t>(key.low);
        }
    };
    std::unordered_set<RecordKey, KeyHash> keys_;
};

// The verdict on each record of one page, in the page's order.
struct SightingDecision {
    std::vector<bool> is_new;  // new: not in the library before, not seen by this session
    std::vector<bool> append;  // goes to the result list
    std::size_t new_count = 0;
    std::size_t append_count = 0;
};

// Decides the records `texts` of one captured page (in the order found,
// repeats included). `library_known` holds, for each record, whether the
// record library held it before this page (RecordLibrary::Record's answer);
// null when the library could not be asked (then only this session counts).
// A missing entry counts as not held. Every record is then added to `session`.
SightingDecision DecideSightings(const std::vector<std::string>& texts,
                                 const std::vector<bool>* library_known, bool new_only,
                                 SeenRecords& session);

}  // namespace quillmere
