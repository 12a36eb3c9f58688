#include "core/address_template.h"

#include <iterator>

#include "core/search_address.h"

namespace quillmere {
namespace {

bool StartsWithIgnoringCase(std::string_view text, std::string_view lower_prefix) {
    if (text.size() < lower_prefix.size()) return false;
    for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower_prefix[i]) return false;
    }
    return true;
}

constexpr std::string_view kPlaceholders[] = {kQueryPlaceholder, kPagePlaceholder,
                                              kOffsetPlaceholder, kOffset1Placeholder};

}  // namespace

AddressTemplateCheck CheckAddressTemplate(std::string_view address_template) {
    AddressTemplateCheck check;
    std::size_t scheme_end = 0;
    if (StartsWithIgnoringCase(address_template, "http://")) {
        scheme_end = 7;
    } else if (StartsWithIgnoringCase(address_template, "https://")) {
        scheme_end = 8;
    } else {
        check.problem = "the address does not begin with http:// or https://";
        return check;
    }
    for (char ch : address_template) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == 0x7F) {
            check.problem = "the address holds a blank or a control character";
            return check;
        }
    }
    const std::size_t host_end = address_template.find_first_of("/?#", scheme_end);
    const std::string_view host = address_template.substr(
        scheme_end,
        (host_end == std::string_view::npos ? address_template.size() : host_end) - scheme_end);
    if (host.empty()) {
        check.problem = "the address has no host";
        return check;
    }
    if (host.find_first_of("{}") != std::string_view::npos) {
        check.problem = "the address's host holds a placeholder";
        return check;
    }
    bool has_query = false;
    for (std::size_t pos = 0; pos < address_template.size(); ++pos) {
        if (address_template[pos] == '}') {
            check.problem = "the address holds a \"}\" without its \"{\"";
            return check;
        }
        if (address_template[pos] != '{') continue;
        const std::size_t close = address_template.find('}', pos);
        const std::size_t next_open = address_template.find('{', pos + 1);
        if (close == std::string_view::npos || next_open < close) {
            check.problem = "the address holds a \"{\" without its \"}\"";
            return check;
        }
        const std::string_view placeholder = address_template.substr(pos, close - pos + 1);
        bool known = false;
        for (std::string_view name : kPlaceholders) known = known || placeholder == name;
        if (!known) {
            check.problem = "the address holds the unknown placeholder " +
                            std::string(placeholder) +
                            " (known: {query}, {page}, {offset}, {offset1})";
            return check;
        }
        has_query = has_query || placeholder == kQueryPlaceholder;
        if (placeholder != kQueryPlaceholder) check.uses_page = true;
        if (placeholder == kOffsetPlaceholder || placeholder == kOffset1Placeholder) {
            check.uses_offset = true;
        }
        pos = close;
    }
    if (!has_query) check.problem = "the address has no {query}";
    return check;
}

std::string FillAddressTemplate(std::string_view address_template, std::string_view query_bytes,
                                std::int64_t page, std::int64_t per_page) {
    const std::int64_t offset = (page - 1) * per_page;
    const std::string values[] = {FormEncodeQueryValue(query_bytes), std::to_string(page),
                                  std::to_string(offset), std::to_string(offset + 1)};
    std::string out;
    out.reserve(address_template.size() + values[0].size());
    std::size_t pos = 0;
    while (pos < address_template.size()) {
        bool replaced = false;
        if (address_template[pos] == '{') {
            for (std::size_t i = 0; i < std::size(kPlaceholders); ++i) {
                if (address_template.substr(pos).starts_with(kPlaceholders[i])) {
                    out += values[i];
                    pos += kPlaceholders[i].size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out += address_template[pos++];
    }
    return out;
}

}  // namespace quillmere
