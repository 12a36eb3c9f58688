// A search engine's address template: an address that holds placeholders for
// the keyword and the page, filled in for each page of a search.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillmere {

// The placeholders an address template may hold:
//   {query}    the keyword, form-encoded (FormEncodeQueryValue)
//   {page}     the page number: 1, 2, 3, ...
//   {offset}   the number of results before the page: 0, per_page, 2 x per_page, ...
//   {offset1}  the number of the page's first result, counted from 1:
//              1, per_page + 1, 2 x per_page + 1, ... (for engines that count from 1)
inline constexpr std::string_view kQueryPlaceholder = "{query}";
inline constexpr std::string_view kPagePlaceholder = "{page}";
inline constexpr std::string_view kOffsetPlaceholder = "{offset}";
inline constexpr std::string_view kOffset1Placeholder = "{offset1}";

struct AddressTemplateCheck {
    std::string problem;       // why the template is not valid; empty when it is
    bool uses_page = false;    // holds {page}, {offset} or {offset1}
    bool uses_offset = false;  // holds {offset} or {offset1} (so needs a page size)
    bool ok() const { return problem.empty(); }
};

// Checks a template: an http:// or https:// address (scheme in any letter
// case) with a host that holds no placeholder, no blanks or control bytes,
// every "{" opening one of the placeholders above and closed by its "}", and
// at least one {query}.
AddressTemplateCheck CheckAddressTemplate(std::string_view address_template);

// The address of page `page` (from 1) of a search for `query_bytes` (the
// keyword already in the engine's encoding) with `per_page` results a page.
// Each placeholder is replaced wherever it stands; the rest of the template is
// kept byte for byte. The keyword is one value: its "&", "#", "%", "=" and
// blanks are encoded and never change the address's other parts.
std::string FillAddressTemplate(std::string_view address_template, std::string_view query_bytes,
                                std::int64_t page, std::int64_t per_page);

}  // namespace quillmere
