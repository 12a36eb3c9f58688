#include "core/capture_stream.h"

#include <algorithm>

namespace quillmere {

void CaptureStream::SetPosition(std::int64_t position) {
    position_ = std::clamp<std::int64_t>(position, 0, Size());
}

void CaptureStream::Write(std::string_view bytes) {
    const auto at = static_cast<std::size_t>(position_);
    if (at + bytes.size() > data_.size()) data_.resize(at + bytes.size());
    data_.replace(at, bytes.size(), bytes.data(), bytes.size());
    position_ += static_cast<std::int64_t>(bytes.size());
}

std::int64_t CaptureStream::Append(std::string_view bytes) {
    const std::int64_t offset = Size();
    position_ = offset;
    Write(bytes);
    return offset;
}

std::string CaptureStream::Read(std::int64_t count) {
    const std::int64_t available = Size() - position_;
    const std::int64_t n = std::clamp<std::int64_t>(count, 0, available);
    std::string out =
        data_.substr(static_cast<std::size_t>(position_), static_cast<std::size_t>(n));
    position_ += n;
    return out;
}

std::string_view CaptureStream::View(std::int64_t offset) const {
    if (offset < 0 || offset > Size()) return {};
    return std::string_view(data_).substr(static_cast<std::size_t>(offset));
}

}  // namespace quillmere
