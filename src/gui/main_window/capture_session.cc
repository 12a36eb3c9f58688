#include "gui/main_window/capture_session.h"

#include "gui/main_window/capture_scanner.h"

namespace {

ScanJobParams JobParams(const RecordParameters& params) {
    return ScanJobParams{params.prefix, params.marker, params.window};
}

}  // namespace

CaptureSession::CaptureSession(QObject* parent) : QObject(parent) {
    // Without a file every capture reports why it could not be stored, and
    // its records are still found.
    stream_.Open(&openError_);
    scanner_ = std::make_unique<CaptureScanner>(&stream_);
    connect(scanner_.get(), &CaptureScanner::pageCaptured, this, &CaptureSession::pageCaptured);
    connect(scanner_.get(), &CaptureScanner::recordsFound, this, &CaptureSession::recordsFound);
    connect(scanner_.get(), &CaptureScanner::progress, this, &CaptureSession::progress);
    connect(scanner_.get(), &CaptureScanner::jobFinished, this, &CaptureSession::scanFinished);
    connect(scanner_.get(), &CaptureScanner::idle, this, &CaptureSession::idle);
}

// The scanner stops before the stream it writes goes.
CaptureSession::~CaptureSession() = default;

void CaptureSession::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    emit enabledChanged(enabled);
}

std::string CaptureSession::streamBytes() const {
    std::string bytes;
    std::string err;
    stream_.ReadAt(0, static_cast<std::size_t>(stream_.Size()), &bytes, &err);
    return bytes;
}

void CaptureSession::captureMarkup(const QString& markup, const RecordParameters& params) {
    scanner_->capturePage(markup, JobParams(params));
}

void CaptureSession::rescan(const RecordParameters& params) {
    scanner_->rescan(JobParams(params));
}

bool CaptureSession::isIdle() const {
    return scanner_->isIdle();
}
