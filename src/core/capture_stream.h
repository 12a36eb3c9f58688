// A growable in-memory byte stream with a current position.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quillmere {

class CaptureStream {
public:
    std::int64_t Size() const { return static_cast<std::int64_t>(data_.size()); }
    std::int64_t Position() const { return position_; }
    // Clamped to 0..Size().
    void SetPosition(std::int64_t position);

    // Writes at the current position, replacing what lies there and extending
    // the stream past its end; the position moves behind the written bytes.
    // The size never shrinks.
    void Write(std::string_view bytes);

    // Appends after everything written so far and returns the offset where
    // the bytes begin. The position ends at the new end.
    std::int64_t Append(std::string_view bytes);

    // Reads up to `count` bytes from the current position and advances it.
    std::string Read(std::int64_t count);

    // The bytes from `offset` to the end (empty when outside the stream).
    std::string_view View(std::int64_t offset = 0) const;

private:
    std::string data_;
    std::int64_t position_ = 0;
};

}  // namespace quillmere
