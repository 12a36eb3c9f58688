#include "core/chunked_scan.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <utility>

#include "core/window_scan.h"

namespace quillmere {

namespace {

struct FreeText {
    void operator()(char* text) const { std::free(text); }
};

}  // namespace

struct ChunkedScan::Piece {
    // text[0, size) is input from offset `base` on; left uninitialised
    // beyond, since the input's reads fill it. Allocated with malloc, so that
    // it grows with realloc: a large block grows where it lies or is moved by
    // the system's page tables, never copied into a second block next to the
    // first (which would double a long wait's memory).
    std::unique_ptr<char, FreeText> text;
    std::size_t capacity = 0;
    std::size_t size = 0;
    std::int64_t base = 0;
    std::size_t starts = 0;  // window starts to scan: [0, starts)
    bool ends_input = false;
    // Filled by the scan:
    bool done = false;     // guarded by mutex_ while the piece is handed out
    std::size_t stop = 0;  // where the scan stopped; < starts when a window must wait
    // (window start, head): the record is the head bytes of the text from the
    // window start, followed by the marker.
    std::vector<std::pair<std::size_t, std::size_t>> records;
    std::string error;
    bool failed = false;
};

ChunkedScan::ChunkedScan(const ScanParams& params, const ChunkedScanOptions& options,
                         RecordAt on_record_at, std::function<void(int)> on_progress)
    : params_(params),
      on_record_at_(std::move(on_record_at)),
      on_progress_(std::move(on_progress)),
      progress_(on_progress_, options.total_size),
      threads_(std::max(options.threads, 1)) {
    piece_size_ = options.piece != 0 ? options.piece
                  : threads_ > 1     ? kParallelPiece
                                     : kDefaultChunk;
    const bool enabled = !params.prefix.empty() && !params.marker.empty() && params.window > 0;
    overlap_ = enabled ? static_cast<std::size_t>(std::min<std::int64_t>(
                             params.window - 1, static_cast<std::int64_t>(options.max_overlap)))
                       : 0;
    threshold_ = piece_size_ + overlap_;
    current_ = NewPiece(0);
}

ChunkedScan::ChunkedScan(const ScanParams& params, std::function<void(std::string_view)> on_record,
                         std::function<void(int)> on_progress, std::int64_t total_size,
                         std::size_t chunk)
    : ChunkedScan(params,
                  ChunkedScanOptions{1, total_size, std::max<std::size_t>(chunk, 1),
                                     ChunkedScanOptions{}.max_overlap},
                  nullptr, std::move(on_progress)) {
    on_record_ = std::move(on_record);
}

ChunkedScan::~ChunkedScan() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        queue_.clear();
    }
    work_.notify_all();
    for (auto& worker : workers_) worker.join();
}

std::unique_ptr<ChunkedScan::Piece> ChunkedScan::NewPiece(std::int64_t base) {
    std::unique_ptr<Piece> piece;
    if (!spare_.empty()) {
        piece = std::move(spare_.back());
        spare_.pop_back();
    } else {
        piece = std::make_unique<Piece>();
    }
    piece->size = 0;
    ClearScan(*piece, base);
    return piece;
}

void ChunkedScan::ClearScan(Piece& piece, std::int64_t base) {
    piece.base = base;
    piece.starts = 0;
    piece.ends_input = false;
    piece.done = false;
    piece.stop = 0;
    piece.records.clear();
    piece.error.clear();
    piece.failed = false;
}

void ChunkedScan::Recycle(std::unique_ptr<Piece> piece) {
    if (spare_.size() < 2 * static_cast<std::size_t>(threads_) + 1 &&
        piece->capacity <= 4 * (piece_size_ + overlap_ + largest_request_)) {
        spare_.push_back(std::move(piece));
    }
}

char* ChunkedScan::Space(std::size_t min_size) {
    largest_request_ = std::max(largest_request_, min_size);
    return Room(*current_, min_size);
}

char* ChunkedScan::Room(Piece& piece, std::size_t min_size) {
    if (piece.capacity - piece.size < min_size) {
        const std::size_t capacity =
            std::max(piece.size + min_size, std::max(piece.capacity * 2, threshold_ + min_size));
        char* const old = piece.text.release();
        char* const text = static_cast<char*>(std::realloc(old, capacity));
        if (text == nullptr) {
            piece.text.reset(old);
            throw std::bad_alloc();
        }
        piece.text.reset(text);
        piece.capacity = capacity;
    }
    return piece.text.get() + piece.size;
}

bool ChunkedScan::Commit(std::size_t size) {
    if (failed_ || finished_) return !failed_;
    current_->size += size;
    while (!failed_ && current_->size >= threshold_) Dispatch(false);
    return !failed_;
}

bool ChunkedScan::Feed(std::string_view bytes) {
    if (!bytes.empty()) std::memcpy(Space(bytes.size()), bytes.data(), bytes.size());
    return Commit(bytes.size());
}

bool ChunkedScan::Finish() {
    if (finished_) return !failed_;
    // A window that waits for more text sends the text from its start back
    // into the current piece; that piece ends the input too.
    do {
        rejoined_ = false;
        if (!failed_) Dispatch(true);
    } while (!failed_ && rejoined_);
    finished_ = true;
    return !failed_;
}

void ChunkedScan::Reset(std::int64_t total_size) {
    // Pieces still out (after a failure) are left to finish first.
    while (!flight_.empty()) {
        WaitDone(*flight_.front());
        Recycle(std::move(flight_.front()));
        flight_.pop_front();
    }
    Recycle(std::move(current_));
    current_ = NewPiece(0);
    threshold_ = piece_size_ + overlap_;
    progress_ = ProgressSteps(on_progress_, total_size);
    records_ = 0;
    waits_ = 0;
    failed_ = false;
    finished_ = false;
    error_.clear();
}

// Hands the current piece out and starts the next one with the bytes that
// the windows after the piece's starts need.
void ChunkedScan::Dispatch(bool ends_input) {
    // An input that fits in one piece is scanned here; the other threads
    // start with the first input that does not.
    if (threads_ == 1 || (workers_.empty() && ends_input)) {
        ScanInPlace(ends_input);
        return;
    }
    if (workers_.empty()) {
        for (int i = 1; i < threads_; ++i) workers_.emplace_back([this] { WorkerLoop(); });
    }
    std::unique_ptr<Piece> piece = std::move(current_);
    piece->ends_input = ends_input;
    piece->starts = ends_input ? piece->size : piece->size - overlap_;
    const std::int64_t next_base = piece->base + static_cast<std::int64_t>(piece->starts);
    current_ = NewPiece(next_base);
    if (!ends_input) {
        const std::size_t carry = piece->size - piece->starts;
        if (carry > 0) std::memcpy(Space(carry), piece->text.get() + piece->starts, carry);
        current_->size = carry;
    }
    threshold_ = piece_size_ + overlap_;
    Piece* raw = piece.get();
    flight_.push_back(std::move(piece));
    if (threads_ > 1) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(raw);
        }
        work_.notify_one();
    } else {
        Run(*raw);
    }
    Deliver(ends_input);
}

// One thread: the current piece is scanned and delivered at once, and the
// bytes that later windows need move to the front of the same buffer.
void ChunkedScan::ScanInPlace(bool ends_input) {
    Piece& piece = *current_;
    piece.ends_input = ends_input;
    piece.starts = ends_input ? piece.size : piece.size - overlap_;
    piece.stop = 0;
    piece.records.clear();
    Run(piece);
    if (!Emit(piece)) return;
    threshold_ = piece_size_ + overlap_;
    std::size_t keep = piece.starts;
    if (piece.stop < piece.starts) {
        // A window waits for more text: keep the text from its start, and
        // scan it again once it has doubled.
        ++waits_;
        rejoined_ = true;
        keep = piece.stop;
        threshold_ = std::max(threshold_, 2 * (piece.size - keep));
    }
    if (piece.size > keep)
        std::memmove(piece.text.get(), piece.text.get() + keep, piece.size - keep);
    piece.size -= keep;
    piece.base += static_cast<std::int64_t>(keep);
}

// Delivers the scanned pieces at the front, in order. Waits (helping with the
// scanning) while too many pieces are out, or until all are in with `all`.
void ChunkedScan::Deliver(bool all) {
    const std::size_t limit = threads_ > 1 ? static_cast<std::size_t>(threads_) + 1 : 1;
    while (!flight_.empty() && !failed_) {
        Piece& front = *flight_.front();
        const bool must = all || flight_.size() >= limit;
        bool done;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done = front.done;
        }
        if (!done) {
            if (!must) return;
            WaitDone(front);
        }
        std::unique_ptr<Piece> piece = std::move(flight_.front());
        flight_.pop_front();
        if (!Emit(*piece)) return;
        if (piece->stop < piece->starts) {
            Rejoin(std::move(piece));
        } else {
            Recycle(std::move(piece));
        }
    }
}

// Runs queued pieces on this thread until `piece` is scanned.
void ChunkedScan::WaitDone(Piece& piece) {
    for (;;) {
        Piece* other = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (piece.done) return;
            if (queue_.empty()) {
                done_.wait(lock, [&] { return piece.done || !queue_.empty(); });
                if (piece.done) return;
            }
            if (queue_.empty()) continue;
            other = queue_.front();
            queue_.pop_front();
        }
        Run(*other);
    }
}

bool ChunkedScan::Emit(Piece& piece) {
    if (piece.failed) {
        failed_ = true;
        error_ = piece.error;
        return false;
    }
    // A record is handed out in place: the marker is written over the text's
    // own bytes after the record's head (the marker in other letters, or the
    // start of a tag around it), and they are put back right after. So no
    // record is ever copied, however long it is.
    struct MarkerInPlace {
        char* at = nullptr;
        std::string_view marker;
        std::string saved;
        void Put(char* where) {
            at = where;
            saved.assign(at, marker.size());
            std::memcpy(at, marker.data(), marker.size());
        }
        void Restore() {
            if (at != nullptr) std::memcpy(at, saved.data(), saved.size());
            at = nullptr;
        }
        ~MarkerInPlace() { Restore(); }
    } in_place;
    in_place.marker = params_.marker;
    try {
        progress_.Update(0);  // the 0 that opens the progress; nothing later
        char* const text = piece.text.get();
        for (const auto& [start, head] : piece.records) {
            in_place.Put(text + start + head);
            const std::string_view record(text + start, head + params_.marker.size());
            if (on_record_) on_record_(record);
            if (on_record_at_) on_record_at_(piece.base + static_cast<std::int64_t>(start), record);
            in_place.Restore();
            ++records_;
        }
        progress_.Update(piece.base + static_cast<std::int64_t>(piece.stop));
    } catch (const std::exception& e) {
        failed_ = true;
        error_ = e.what();
    } catch (...) {
        failed_ = true;
        error_ = kUnknownScanError;
    }
    return !failed_;
}

// A window of `stuck` needs more text than its piece had. The text from that
// window on (spread over the pieces still out and the current one) becomes the
// current piece, which is handed out again once it has grown to twice its
// size, so that a long wait costs a number of rescans that grows only with
// the logarithm of the text kept. The stuck piece's own block holds it: the
// text kept is in memory once.
void ChunkedScan::Rejoin(std::unique_ptr<Piece> stuck) {
    ++waits_;
    rejoined_ = true;
    for (auto& piece : flight_) WaitDone(*piece);  // their records are found again
    std::unique_ptr<Piece> joined = std::move(stuck);
    const std::size_t keep = joined->stop;
    if (keep > 0) {
        std::memmove(joined->text.get(), joined->text.get() + keep, joined->size - keep);
        joined->size -= keep;
    }
    ClearScan(*joined, joined->base + static_cast<std::int64_t>(keep));
    const auto append = [&](const Piece& from) {
        const std::int64_t end = joined->base + static_cast<std::int64_t>(joined->size);
        const auto skip = static_cast<std::size_t>(end - from.base);
        if (skip >= from.size) return;
        const std::size_t count = from.size - skip;
        std::memcpy(Room(*joined, count), from.text.get() + skip, count);
        joined->size += count;
    };
    for (auto& piece : flight_) append(*piece);
    append(*current_);
    while (!flight_.empty()) {
        Recycle(std::move(flight_.front()));
        flight_.pop_front();
    }
    Recycle(std::move(current_));
    current_ = std::move(joined);
    threshold_ = std::max(piece_size_ + overlap_, 2 * current_->size);
}

void ChunkedScan::Run(Piece& piece) {
    struct Sink : WindowScanner::Sink {
        Piece& piece;
        explicit Sink(Piece& p) : piece(p) {}
        void Record(std::size_t start, std::size_t head) override {
            piece.records.emplace_back(start, head);
        }
    } sink(piece);
    try {
        WindowScanner scanner(std::string_view(piece.text.get(), piece.size), piece.ends_input,
                              params_);
        piece.stop = scanner.Scan(0, piece.starts, sink);
    } catch (const std::exception& e) {
        piece.failed = true;
        piece.error = e.what();
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        piece.done = true;
    }
    done_.notify_all();
}

void ChunkedScan::WorkerLoop() {
    for (;;) {
        Piece* piece = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            work_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            if (stop_) return;
            piece = queue_.front();
            queue_.pop_front();
        }
        Run(*piece);
    }
}

}  // namespace quillmere
