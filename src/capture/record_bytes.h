// Records as the scan found them (UTF-8), handed from the scan's thread to the
// owner's with their text, so the owner need not convert them back; and, for
// a rescan of the stream, where each record begins in it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using RecordBytes = std::shared_ptr<std::vector<std::string>>;
using RecordOffsets = std::shared_ptr<const std::vector<std::int64_t>>;
