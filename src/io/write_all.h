// Writing a whole byte text to a file descriptor.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "io/io_error.h"

namespace quillmere {

// The write call; tests replace it to make a write fail part-way.
using WriteFunction = std::function<ssize_t(int fd, const void* data, std::size_t size)>;

// Writes all of `bytes` to `fd`, going on after short writes and EINTR. On a
// failure sets `*err` to the system's reason (a write that makes no progress
// reads as a full device; the caller names what was written) and returns
// false; what was written before stays written. `write_fn` replaces ::write
// when set.
bool WriteAll(int fd, std::string_view bytes, IoError* err, const WriteFunction& write_fn = {});

}  // namespace quillmere
