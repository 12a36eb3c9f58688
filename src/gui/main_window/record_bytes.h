// Records as the scan found them (UTF-8), handed from the scan's thread to the
// window's with their text, so the window need not convert them back.
#pragma once

#include <memory>
#include <string>
#include <vector>

using RecordBytes = std::shared_ptr<std::vector<std::string>>;
