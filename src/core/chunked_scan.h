// The record scan over a text that arrives in pieces (read from a file or a
// pipe), optionally on several threads: the same records, in the same order,
// as one scan over the whole text, with bounded memory.
//
// Use:
//     ChunkedScanOptions options;
//     options.threads = 4;           // 1: everything on the caller's thread
//     options.total_size = size;     // for the progress; 0 when unknown
//     ChunkedScan scan(params, options,
//                      [&](std::int64_t offset, std::string_view record) { ... },
//                      on_progress);  // optional
//     while (...) {                  // as the input is read
//         const ssize_t n = read(fd, scan.Space(kReadSize), kReadSize);
//         if (!scan.Commit(n)) break; // false once the scan stopped on an error
//     }
//     if (!scan.Finish()) report(scan.error());
//
// Several inputs (files) in a row can share one scan, its threads and its
// buffers: after Finish, Reset(next_size) starts the next input, whose
// offsets count from 0 again. A new scan per input costs a thread start and
// fresh buffers (page faults) each time, which shows with many inputs.
//
// Records reach the callback on the caller's thread, from inside Commit, Feed
// and Finish, in input order and each exactly once. `offset` is the byte
// offset in the whole input where the record's window begins (its first
// byte). A callback that throws stops the scan: error() then holds the
// exception's message and later calls return false.
//
// The text is cut into pieces of window starts; each piece is scanned
// together with the next min(W - 1, max_overlap) bytes, so that its windows
// are whole, on one of `threads` threads (the caller's thread helps; the
// others start with the first input larger than one piece). About
// threads + 3 pieces are in memory at once, whatever the input's size (a
// piece is the piece size or one read, whichever is larger, plus the
// overlap). A window longer than the overlap whose marker lies further than
// the overlap waits for more text: the text from that window's start is then
// kept, once (it grows in its own block), and scanned again, in one piece,
// each time it has doubled, until the window is decided, which happens at the
// latest at its marker, at a NUL byte, at W bytes or at the input's end.
// Records are never copied: the callback's view lies in the piece's text
// (whose bytes under the record's marker are the marker while it is called).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/progress_steps.h"
#include "core/record_scan.h"

namespace quillmere {

struct ChunkedScanOptions {
    // Threads that scan; 1 scans on the caller's thread only.
    int threads = 1;
    // The text's size when known in advance (0 otherwise), for the progress:
    // each new whole percent of it that was scanned.
    std::int64_t total_size = 0;
    // Window starts per piece; 0 picks a size that suits the thread count.
    std::size_t piece = 0;
    // The most bytes after a piece that are scanned with it (see above).
    std::size_t max_overlap = 64 * 1024;
};

class ChunkedScan {
public:
    // Window starts per piece on one thread: a piece stays in the processor's cache.
    static constexpr std::size_t kDefaultChunk = 256 * 1024;
    // Window starts per piece on several threads.
    static constexpr std::size_t kParallelPiece = 256 * 1024;

    using RecordAt = std::function<void(std::int64_t offset, std::string_view record)>;

    ChunkedScan(const ScanParams& params, const ChunkedScanOptions& options, RecordAt on_record_at,
                std::function<void(int)> on_progress = {});
    // One thread, records without their offsets.
    ChunkedScan(const ScanParams& params, std::function<void(std::string_view)> on_record,
                std::function<void(int)> on_progress = {}, std::int64_t total_size = 0,
                std::size_t chunk = kDefaultChunk);
    ~ChunkedScan();
    ChunkedScan(const ChunkedScan&) = delete;
    ChunkedScan& operator=(const ChunkedScan&) = delete;

    // Room for at least `min_size` more bytes at the text's end; fill some of
    // it and pass the count to Commit.
    char* Space(std::size_t min_size);
    // Adds the next `size` bytes (written into Space) and scans what is complete.
    // Returns false once the scan stopped with an error (see error()).
    bool Commit(std::size_t size);
    // Adds the next bytes by copying them.
    bool Feed(std::string_view bytes);
    // The text is complete: scans the rest and delivers every record.
    bool Finish();

    // After Finish: starts a new input of `total_size` bytes (0: unknown),
    // with the same parameters, callbacks and threads. records(), waits()
    // and error() start again too.
    void Reset(std::int64_t total_size = 0);

    // Records delivered for the current input.
    std::int64_t records() const { return records_; }
    const std::string& error() const { return error_; }
    // Times a window waited for text beyond its piece (see above).
    std::int64_t waits() const { return waits_; }

private:
    struct Piece;

    std::unique_ptr<Piece> NewPiece(std::int64_t base);
    static void ClearScan(Piece& piece, std::int64_t base);
    char* Room(Piece& piece, std::size_t min_size);
    void Dispatch(bool ends_input);
    void ScanInPlace(bool ends_input);
    void Deliver(bool all);
    bool Emit(Piece& piece);
    void Rejoin(std::unique_ptr<Piece> stuck);
    void Run(Piece& piece);
    bool TakeQueued(Piece** piece);
    void WaitDone(Piece& piece);
    void Recycle(std::unique_ptr<Piece> piece);
    void WorkerLoop();

    ScanParams params_;
    std::function<void(std::string_view)> on_record_;
    RecordAt on_record_at_;
    std::function<void(int)> on_progress_;
    ProgressSteps progress_;
    int threads_;
    std::size_t piece_size_;
    std::size_t overlap_;
    std::size_t threshold_;            // bytes in the current piece that make it ready
    std::size_t largest_request_ = 0;  // the most room asked of Space at once

    std::unique_ptr<Piece> current_;             // being filled
    std::deque<std::unique_ptr<Piece>> flight_;  // handed out, in input order
    std::vector<std::unique_ptr<Piece>> spare_;  // for reuse
    std::int64_t records_ = 0;
    std::int64_t waits_ = 0;
    bool failed_ = false;
    bool finished_ = false;
    bool rejoined_ = false;
    std::string error_;

    std::mutex mutex_;
    std::condition_variable work_;  // a piece was queued, or the workers must end
    std::condition_variable done_;  // a piece was scanned
    std::deque<Piece*> queue_;      // pieces no thread has taken yet
    bool stop_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace quillmere
