// Where each record of the result list came from, and the list as a CSV table.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quillmere {

// One capture: the search it belongs to, the page and the time.
struct Provenance {
    std::string keyword;  // as typed, "+" included; empty for a page opened by hand
    std::string address;  // as the address bar shows it
    std::string time;     // ISO 8601 local time with its offset
};

// Records by their trimmed text. The first capture of a text counts until Clear.
class ProvenanceBook {
public:
    // Remembers `capture` for `record` unless its text is already known.
    void Remember(std::string_view record, const std::shared_ptr<const Provenance>& capture);
    // The capture that first brought a line with this trimmed text, or null.
    const Provenance* Find(std::string_view line) const;
    void Clear() { by_text_.clear(); }
    std::size_t size() const { return by_text_.size(); }

private:
    std::unordered_map<std::string, std::shared_ptr<const Provenance>> by_text_;
};

inline constexpr std::string_view kCsvHeaderRecord = "记录";
inline constexpr std::string_view kCsvHeaderKeyword = "关键字";
inline constexpr std::string_view kCsvHeaderAddress = "网址";
inline constexpr std::string_view kCsvHeaderTime = "时间";

// The list as CSV: a byte-order mark, the header row "记录,关键字,网址,时间",
// then one row per counted line of `list_text` (the line as it stands, then
// its capture's fields, empty for a line no capture brought), CR LF after every row.
std::string BuildRecordCsv(std::string_view list_text, const ProvenanceBook& book);

}  // namespace quillmere
