#include "core/check_address.h"

namespace quillmere {
namespace {

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

struct HostAndPath {
    std::string_view host;
    std::string_view path;
};

// The host (without user, port or a final dot) and the path of an address;
// an address without "://" is read from its host on.
HostAndPath SplitAddress(std::string_view address) {
    const std::size_t scheme = address.find("://");
    const std::size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
    std::size_t end = address.find_first_of("/?#", start);
    if (end == std::string_view::npos) end = address.size();
    std::string_view host = address.substr(start, end - start);
    const std::size_t at = host.rfind('@');
    if (at != std::string_view::npos) host.remove_prefix(at + 1);
    if (host.starts_with('[')) {
        const std::size_t close = host.find(']');
        if (close != std::string_view::npos) host = host.substr(0, close + 1);
    } else {
        const std::size_t colon = host.find(':');
        if (colon != std::string_view::npos) host = host.substr(0, colon);
    }
    if (host.ends_with('.')) host.remove_suffix(1);
    std::string_view path = address.substr(end);
    path = path.substr(0, path.find_first_of("?#"));
    if (path.empty()) path = "/";
    return {host, path};
}

}  // namespace

std::string CheckPatternProblem(std::string_view pattern) {
    if (pattern.empty()) return "the pattern is empty";
    if (pattern.find("://") != std::string_view::npos) {
        return "the pattern has a scheme (write the host and path only, e.g. google.com/sorry/)";
    }
    for (char ch : pattern) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c == 0x7F) return "the pattern holds a blank or a control character";
    }
    if (pattern.find_first_of("?#@") != std::string_view::npos) {
        return "the pattern holds \"?\", \"#\" or \"@\" (write the host and path only)";
    }
    std::string_view host = pattern.substr(0, pattern.find('/'));
    if (host.ends_with('.')) host.remove_suffix(1);
    if (host.empty()) return "the pattern has no host";
    const bool ipv6 = host.starts_with('[') && host.ends_with(']');  // "[::1]"
    if (!ipv6 && host.find(':') != std::string_view::npos) return "the pattern's host has a port";
    return {};
}

bool AddressMatchesCheckPattern(std::string_view address, std::string_view pattern) {
    if (!CheckPatternProblem(pattern).empty()) return false;
    const std::size_t slash = pattern.find('/');
    std::string_view pattern_host = pattern.substr(0, slash);
    if (pattern_host.ends_with('.')) pattern_host.remove_suffix(1);
    const std::string_view pattern_path =
        slash == std::string_view::npos ? std::string_view() : pattern.substr(slash);
    const HostAndPath parts = SplitAddress(address);
    const bool same_host = EqualsIgnoringCase(parts.host, pattern_host);
    const bool subdomain =
        parts.host.size() > pattern_host.size() &&
        parts.host[parts.host.size() - pattern_host.size() - 1] == '.' &&
        EqualsIgnoringCase(parts.host.substr(parts.host.size() - pattern_host.size()),
                           pattern_host);
    if (!same_host && !subdomain) return false;
    return parts.path.size() >= pattern_path.size() &&
           EqualsIgnoringCase(parts.path.substr(0, pattern_path.size()), pattern_path);
}

bool IsCheckPage(std::string_view address, std::string_view title,
                 const std::vector<std::string>& patterns, const std::vector<std::string>& titles) {
    for (const std::string& pattern : patterns) {
        if (AddressMatchesCheckPattern(address, pattern)) return true;
    }
    for (const std::string& caption : titles) {
        if (!caption.empty() && title.find(caption) != std::string_view::npos) return true;
    }
    return false;
}

}  // namespace quillmere
