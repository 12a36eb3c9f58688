// The page capture of the main window: every completed document updates the
// address bar; while batch capture is on, its body markup is captured into the
// capture stream and scanned for records.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>

#include "core/page_capture.h"
#include "core/record_scan.h"
#include "gui/browser/web_browser.h"
#include "gui/main_window/frm_main.h"
#include "gui/main_window/unit_state.h"
#include "gui/widgets/handler_guard.h"
#include "gui/widgets/line_list_memo.h"
#include "gui/widgets/numeric_edit.h"
#include "ui_frm_main.h"

namespace {

std::string ToNarrow(const QString& text) {
    return text.toUtf8().toStdString();
}

}  // namespace

void TFrm_main::WebBrowser1DocumentComplete(bool ok) {
    ui->RzEdit_URL->setText(ui->WebBrowser1->LocationURL());
    if (!CaptureEnabled) return;
    Memo1Lines->clear();
    // A page that failed to load is not captured.
    if (!ok) return;
    QPointer<TFrm_main> self(this);
    ui->WebBrowser1->ReadBodyMarkup([self](std::optional<QString> markup) {
        // The markup belongs to the document that completed, even when another
        // navigation has begun since. No document or no HTML body: nothing to capture.
        if (self.isNull() || !markup.has_value()) return;
        RunGuarded(self, [&] { self->CaptureMarkup(*markup); });
    });
}

void TFrm_main::CaptureMarkup(const QString& markup) {
    const QByteArray utf8 = markup.toUtf8();
    const std::string narrow = quillmere::WithCrLfLineBreaks(
        std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    // The page text box holds the last captured page only, also when the
    // bodies of two quickly completed documents arrive one after the other.
    Memo1Lines->clear();
    Memo1Lines->append(QString::fromStdString(narrow));
    const std::int64_t offset = quillmere::AppendPageText(*CaptureStream, narrow);
    const std::string marker = ToNarrow(ui->RzComboBox_KeyW2->currentText());
    const std::int32_t window = ui->RzNumericEdit_KeyDlen->wholeValue32();
    const std::string prefix = ToNarrow(ui->RzComboBox_KeyW1->currentText());
    ExtractRecords(CaptureStream->View(offset), prefix, marker, window);
}

void TFrm_main::ExtractRecords(std::string_view text, const std::string& prefix,
                               const std::string& marker, std::int32_t window) {
    quillmere::ScanCallbacks callbacks;
    callbacks.on_record = [this](std::string_view record) {
        Memo2Lines->append(QString::fromUtf8(record.data(), static_cast<qsizetype>(record.size())));
    };
    callbacks.on_progress = [this](int percent) {
        ui->RzProgressStatus1->setValue(percent);
        ui->RzProgressStatus1->repaint();
    };
    quillmere::ScanRecords(text, quillmere::ScanParams{prefix, marker, window}, callbacks);
}

void TFrm_main::RzButton2Click() {
    const std::string marker = ToNarrow(ui->RzComboBox_KeyW2->currentText());
    const std::string prefix = ToNarrow(ui->RzComboBox_KeyW1->currentText());
    ExtractRecords(CaptureStream->View(0), prefix, marker, 50);
}
