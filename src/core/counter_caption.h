#pragma once

#include <cstdint>
#include <string>

namespace quillmere {

// The caption of a list's counter label: "记录总数为： ", the count, three blanks (UTF-8).
std::string CounterCaption(std::int64_t count);

// The caption the counter labels show before their list first changes.
inline constexpr const char* kInitialCounterCaption = "记录数量：0";

}  // namespace quillmere
