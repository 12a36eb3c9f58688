#include "capture/capture_stream.h"

#include <algorithm>

#include "capture/capture_scanner.h"

CaptureStream::CaptureStream(QObject* parent) : QObject(parent) {
    // Without a file every capture reports why it could not be stored, and
    // its records are still found.
    stream_.Open(&openError_);
    scanner_ = std::make_unique<CaptureScanner>(&stream_);
    connect(scanner_.get(), &CaptureScanner::pageCaptured, this, &CaptureStream::pageStarted);
    connect(scanner_.get(), &CaptureScanner::recordsFound, this, &CaptureStream::found);
    connect(scanner_.get(), &CaptureScanner::progress, this, &CaptureStream::progress);
    connect(scanner_.get(), &CaptureScanner::jobFinished, this, &CaptureStream::jobFinished);
    connect(scanner_.get(), &CaptureScanner::idle, this, &CaptureStream::idle);
}

// The scanner stops before the stream it writes goes.
CaptureStream::~CaptureStream() = default;

void CaptureStream::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    emit enabledChanged(enabled);
}

std::string CaptureStream::bytes() const {
    std::string bytes;
    quillmere::IoError err;
    stream_.ReadAt(0, static_cast<std::size_t>(stream_.Size()), &bytes, &err);
    return bytes;
}

void CaptureStream::captureMarkup(const QString& markup, const ScanParameters& params,
                                  Origin origin) {
    queued_.emplace_back(false, std::move(origin));
    scanner_->capturePage(markup, params);
}

void CaptureStream::rescan(const ScanParameters& params) {
    queued_.emplace_back(true, nullptr);
    scanner_->rescan(params);
}

bool CaptureStream::isIdle() const {
    return scanner_->isIdle();
}

void CaptureStream::pageStarted(const QString& pageText, qint64 offset) {
    // Jobs report in the order they were queued: this is the oldest capture's.
    page_ = queued_.empty() ? nullptr : queued_.front().second;
    if (offset >= 0) pages_.emplace_back(offset, page_);
    emit pageCaptured(pageText);
}

void CaptureStream::found(const QStringList& records, const RecordBytes& bytes,
                          const RecordOffsets& offsets) {
    const bool rescan = !queued_.empty() && queued_.front().first;
    if (!rescan || !offsets || offsets->size() != static_cast<std::size_t>(records.size())) {
        emit recordsFound(records, bytes, page_);
        return;
    }
    // A rescan's records come from several pages: each run of records from
    // one page goes out with that page's origin.
    const std::size_t count = offsets->size();
    std::size_t first = 0;
    while (first < count) {
        const Origin origin = originAt((*offsets)[first]);
        std::size_t end = first + 1;
        while (end < count && originAt((*offsets)[end]) == origin) ++end;
        if (first == 0 && end == count) {
            emit recordsFound(records, bytes, origin);
            return;
        }
        auto part = std::make_shared<std::vector<std::string>>();
        if (bytes && bytes->size() == count) {
            part->assign(
                std::make_move_iterator(bytes->begin() + static_cast<std::ptrdiff_t>(first)),
                std::make_move_iterator(bytes->begin() + static_cast<std::ptrdiff_t>(end)));
        }
        emit recordsFound(
            records.mid(static_cast<qsizetype>(first), static_cast<qsizetype>(end - first)), part,
            origin);
        first = end;
    }
}

CaptureStream::Origin CaptureStream::originAt(std::int64_t offset) const {
    // The last page that begins at or before the offset.
    const auto after =
        std::upper_bound(pages_.begin(), pages_.end(), offset,
                         [](std::int64_t at, const std::pair<std::int64_t, Origin>& page) {
                             return at < page.first;
                         });
    if (after == pages_.begin()) return nullptr;
    return std::prev(after)->second;
}

void CaptureStream::jobFinished(qint64 records, const quillmere::IoError& error) {
    if (!queued_.empty()) queued_.pop_front();
    page_ = nullptr;
    emit scanFinished(records, error);
}
