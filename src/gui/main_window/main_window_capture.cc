// The page capture: every completed document updates the address bar; while
// batch capture is on, its body markup goes to the capture session, which
// scans it for records.
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <stdexcept>

#include "gui/browser/web_browser.h"
#include "gui/main_window/batch_runner.h"
#include "gui/main_window/main_window.h"
#include "gui/main_window/result_collector.h"
#include "gui/main_window/session_keeper.h"
#include "gui/widgets/line_list_memo.h"
#include "gui/widgets/numeric_edit.h"
#include "ui_main_window.h"

namespace {

std::string ToUtf8(const QString& text) {
    return text.toUtf8().toStdString();
}

}  // namespace

void MainWindow::documentCompleted(bool ok) {
    ui->addressBox->setText(ui->webBrowser->LocationURL());
    ui->addressBox->setCursorPosition(0);
    const QUrl url = ui->webBrowser->url();
    if (!ok) batchRunner_->pageFailed(url);
    if (!session_->isEnabled()) return;
    pageText_->clear();
    // A page that failed to load is not captured.
    if (!ok) return;
    QPointer<MainWindow> self(this);
    const QString address = ui->addressBox->text();
    const QString title = ui->webBrowser->title();
    ui->webBrowser->ReadBodyMarkup([self, url, address, title](std::optional<QString> markup) {
        // The markup belongs to the document that completed, even when another
        // navigation has begun since. No document or no HTML body: nothing to capture.
        if (self.isNull()) return;
        if (markup.has_value()) {
            self->collector_->pageQueued(address);
            self->guard_.run([&] { self->captureMarkup(*markup); });
        }
        self->guard_.run(
            [&] { self->batchRunner_->pageCompleted(url, title, markup.value_or(QString())); });
    });
}

RecordParameters MainWindow::recordParameters() const {
    RecordParameters params;
    params.marker = ToUtf8(ui->markerBox->currentText());
    params.window = ui->windowLengthEdit->wholeValue32();
    params.prefix = ToUtf8(ui->prefixBox->currentText());
    return params;
}

void MainWindow::captureMarkup(const QString& markup) {
    session_->captureMarkup(markup, recordParameters());
}

void MainWindow::rescanStream() {
    session_->rescan(recordParameters());
}

void MainWindow::showPageText(const QString& pageText) {
    // The page text box holds the last captured page only, also when the
    // bodies of two quickly completed documents arrive one after the other.
    pageText_->clear();
    // A page of many megabytes goes in slices: the window answers meanwhile.
    pageText_->appendInSlices(pageText);
}

void MainWindow::appendRecords(const QStringList& records) {
    // Repeats are left out here while "采集时去重" is ticked.
    keeper_->recordsAdded(collector_->append(records));
}

void MainWindow::finishScan(qint64 /*records*/, const QString& error) {
    // The page's records are on disk before the next page begins.
    keeper_->pageDone();
    // A scan stopped by a failure is reported like any failing handler.
    if (!error.isEmpty()) throw std::runtime_error(error.toStdString());
}

void MainWindow::showProgress(int percent) {
    // The bar repaints the moment it moves, and with the browser in the
    // window a repaint costs milliseconds: it follows the scan at most about
    // 20 times a second, and goes back to 0 at once.
    pendingProgress_ = percent;
    if (percent == 0 || !progressTimer_->isActive()) applyProgress();
}

void MainWindow::applyProgress() {
    if (ui->progressBar->value() == pendingProgress_) return;
    ui->progressBar->setValue(pendingProgress_);
    progressTimer_->start();
}
