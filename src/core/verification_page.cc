#include "core/verification_page.h"

#include "core/byte_text.h"

namespace quillmere {

bool IsVerificationPage(std::string_view host, std::string_view title) {
    if (host.size() == kVerificationHost.size() &&
        FindCaseInsensitive(host, kVerificationHost, Encoding::Utf8) == 0) {
        return true;
    }
    return title.find(kVerificationTitle) != std::string_view::npos;
}

}  // namespace quillmere
