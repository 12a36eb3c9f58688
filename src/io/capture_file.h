// The capture stream of a session, kept in an anonymous temporary file
// instead of memory: page texts are appended behind each other, and the
// whole stream can be scanned again by reading it back in pieces.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/chunked_scan.h"
#include "core/record_scan.h"
#include "io/io_error.h"
#include "io/write_all.h"

namespace quillmere {

class CaptureFile {
public:
    // `write_fn` replaces the write call (tests make appends fail with it).
    explicit CaptureFile(WriteFunction write_fn = {});
    ~CaptureFile();
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;

    // Creates the file in $TMPDIR (else /tmp) without a name, so that it
    // goes with the process whatever way the process ends. Returns false with
    // `*err` set (kCreateCaptureFile, the folder) when no file can be made there.
    bool Open(IoError* err);
    bool IsOpen() const { return fd_ >= 0; }

    // Appends a page text (see PageText) behind everything appended before
    // and sets `*offset` to where it begins. On a failure (disk full) the
    // file is cut back to what it held, `*err` is set (kWriteCaptureFile;
    // kCutBackFailed when cutting it back failed too) and false returned.
    bool Append(std::string_view page_text, std::int64_t* offset, IoError* err);

    // Bytes appended so far.
    std::int64_t Size() const { return size_.load(std::memory_order_acquire); }

    // Reads `size` bytes from `offset` into `*out` (kReadCaptureFile on a failure).
    bool ReadAt(std::int64_t offset, std::size_t size, std::string* out, IoError* err) const;

    // Scans everything the file held when the call began, read back in pieces
    // of `piece` bytes: the same records, in the same order, as ScanRecords
    // over the whole text. `on_progress` gets the progress as ChunkedScan
    // reports it. Returns false with `*err` set when reading fails or the scan
    // stopped with an error (an on_record that throws: kScanStopped with its
    // message, or kUnknown); the records reported
    // before stay reported. Appends may go on meanwhile from another thread.
    bool Rescan(const ScanParams& params, const std::function<void(std::string_view)>& on_record,
                const std::function<void(int)>& on_progress, IoError* err,
                std::size_t piece = ChunkedScan::kDefaultChunk) const;
    // The same, each record with the offset in the file where its window
    // begins (its first byte).
    bool RescanAt(const ScanParams& params, const ChunkedScan::RecordAt& on_record_at,
                  const std::function<void(int)>& on_progress, IoError* err,
                  std::size_t piece = ChunkedScan::kDefaultChunk) const;

private:
    WriteFunction write_fn_;
    int fd_ = -1;
    std::atomic<std::int64_t> size_{0};
};

}  // namespace quillmere
