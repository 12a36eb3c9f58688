// The search address for a keyword text.
#pragma once

#include <string>
#include <string_view>

namespace quillmere {

inline constexpr std::string_view kDefaultSearchHost = "www.baidu.com";

// "http://" + host + "/s?wd=" + the keyword percent-encoded: every byte
// except A-Z a-z 0-9 - . _ ~ and "+" (the word separator users are asked to
// type) becomes %XX.
std::string BuildSearchAddress(std::string_view host, std::string_view keyword_utf8);

}  // namespace quillmere
