#pragma once

#include <cstdint>
#include <string>

namespace quillmere {

// The caption of a list's counter label: "记录总数为： ", the count, three blanks (UTF-8).
std::string CounterCaption(std::int64_t count);

}  // namespace quillmere
