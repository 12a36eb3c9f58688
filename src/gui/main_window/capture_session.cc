#include "gui/main_window/capture_session.h"

#include <string_view>

#include "core/page_capture.h"

namespace {

quillmere::ScanParams ScanParamsOf(const RecordParameters& params) {
    return quillmere::ScanParams{params.prefix, params.marker, params.window};
}

}  // namespace

CaptureSession::CaptureSession(QObject* parent) : QObject(parent) {}

quillmere::ScanResult CaptureSession::captureMarkup(const QString& markup,
                                                    const RecordParameters& params) {
    const QByteArray utf8 = markup.toUtf8();
    const std::string pageText = quillmere::WithCrLfLineBreaks(
        std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    emit pageCaptured(QString::fromStdString(pageText));
    return ExtractRecords([&](const quillmere::ScanCallbacks& callbacks) {
        return quillmere::CapturePage(stream_, pageText, ScanParamsOf(params), callbacks);
    });
}

quillmere::ScanResult CaptureSession::rescan(const RecordParameters& params) {
    return ExtractRecords([&](const quillmere::ScanCallbacks& callbacks) {
        return quillmere::RescanStream(stream_, ScanParamsOf(params), callbacks);
    });
}

quillmere::ScanResult CaptureSession::ExtractRecords(const Scan& scan) {
    quillmere::ScanCallbacks callbacks;
    callbacks.on_record = [this](std::string_view record) {
        emit recordFound(QString::fromUtf8(record.data(), static_cast<qsizetype>(record.size())));
    };
    callbacks.on_progress = [this](int percent) { emit progress(percent); };
    return scan(callbacks);
}
