#include "core/chunked_scan.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace quillmere {

ChunkedScan::ChunkedScan(const ScanParams& params, std::function<void(std::string_view)> on_record,
                         std::function<void(int)> on_progress, std::int64_t total_size,
                         std::size_t chunk)
    : params_(params),
      on_record_(std::move(on_record)),
      on_progress_(on_progress),
      progress_(std::move(on_progress), total_size),
      total_size_(total_size),
      chunk_(std::max<std::size_t>(chunk, 1)),
      overlap_(params.window > 1
                   ? static_cast<std::size_t>(std::min(params.window, kMaxChunkedWindow) - 1)
                   : 0),
      whole_(params.window > kMaxChunkedWindow) {}

char* ChunkedScan::Space(std::size_t min_size) {
    if (buffer_.size() - size_ < min_size) {
        buffer_.resize(std::max(size_ + min_size, buffer_.size() * 2));
    }
    return buffer_.data() + size_;
}

bool ChunkedScan::Commit(std::size_t size) {
    size_ += size;
    if (whole_) return !failed_;
    // A window that starts in the first chunk_ bytes ends by chunk_ + overlap_.
    while (!failed_ && size_ >= chunk_ + overlap_) {
        if (!ScanChunk(chunk_)) break;
        size_ -= chunk_;
        std::memmove(buffer_.data(), buffer_.data() + chunk_, size_);
    }
    return !failed_;
}

bool ChunkedScan::Feed(std::string_view bytes) {
    if (!bytes.empty()) std::memcpy(Space(bytes.size()), bytes.data(), bytes.size());
    return Commit(bytes.size());
}

bool ChunkedScan::Finish() {
    if (!failed_) ScanAll(std::string_view(buffer_.data(), size_));
    size_ = 0;
    return !failed_;
}

// Scans the windows that start in buffer_[0, starts). The text handed to the
// scan ends at starts + overlap_, so those windows are whole; the windows that
// start after them in that text are cut short and are scanned again, whole,
// with the next piece. They come last, in order, and the same scan over the
// cut tail alone gives them: their count is how many records to drop.
bool ChunkedScan::ScanChunk(std::size_t starts) {
    const std::string_view text(buffer_.data(), starts + overlap_);
    std::int64_t cut_records = 0;
    if (overlap_ > 0) {
        ScanCallbacks count;
        count.on_record = [&](std::string_view) { ++cut_records; };
        const ScanResult tail = ScanRecords(text.substr(starts), params_, count);
        if (tail.stopped_by_error) {
            failed_ = true;
            error_ = tail.error;
            return false;
        }
    }
    held_.clear();
    const auto keep = static_cast<std::size_t>(cut_records);
    ScanCallbacks callbacks;
    callbacks.on_record = [&](std::string_view record) {
        if (keep == 0) {
            ++records_;
            on_record_(record);
            return;
        }
        held_.emplace_back(record);
        if (held_.size() > keep) {
            ++records_;
            on_record_(held_.front());
            held_.pop_front();
        }
    };
    const std::int64_t base = consumed_;
    if (on_progress_ && total_size_ > 0) {
        callbacks.on_progress = [&, base](int percent) {
            progress_.Update(base + static_cast<std::int64_t>(starts) * percent / 100);
        };
    }
    const ScanResult result = ScanRecords(text, params_, callbacks);
    held_.clear();
    if (result.stopped_by_error) {
        failed_ = true;
        error_ = result.error;
        return false;
    }
    consumed_ += static_cast<std::int64_t>(starts);
    progress_.Update(consumed_);
    return true;
}

bool ChunkedScan::ScanAll(std::string_view text) {
    ScanCallbacks callbacks;
    callbacks.on_record = [&](std::string_view record) {
        ++records_;
        on_record_(record);
    };
    const std::int64_t base = consumed_;
    const auto size = static_cast<std::int64_t>(text.size());
    if (on_progress_ && total_size_ > 0) {
        callbacks.on_progress = [&, base, size](int percent) {
            progress_.Update(base + size * percent / 100);
        };
    }
    const ScanResult result = ScanRecords(text, params_, callbacks);
    if (result.stopped_by_error) {
        failed_ = true;
        error_ = result.error;
        return false;
    }
    consumed_ += size;
    progress_.Update(consumed_);
    return true;
}

}  // namespace quillmere
