// Recognising the search engine's security check page.
#pragma once

#include <string_view>

namespace quillmere {

inline constexpr std::string_view kVerificationHost = "wappass.baidu.com";
inline constexpr std::string_view kVerificationTitle = "百度安全验证";

// True when a page with this host and title is the security check: the host is
// the check's own (letter case ignored) or the title contains its caption.
bool IsVerificationPage(std::string_view host, std::string_view title);

}  // namespace quillmere
