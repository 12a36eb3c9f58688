#include "core/counter_caption.h"

namespace quillmere {

std::string CounterCaption(std::int64_t count) {
    return "记录总数为： " + std::to_string(count) + "   ";
}

}  // namespace quillmere
