// Batches that page by themselves, the keyword-list dialog, the security-check
// pause, the browser's back, forward and reload buttons and the two status
// panes (batch progress, capture switch).
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>

#include "gui/browser/web_browser.h"
#include "gui/dialogs/keyword_list_dialog.h"
#include "gui/main_window/batch_runner.h"
#include "gui/main_window/main_window.h"
#include "gui/main_window/result_collector.h"
#include "gui/main_window/window_settings.h"
#include "gui/widgets/line_list_memo.h"
#include "ui_main_window.h"

namespace {

const char16_t kCaptureOn[] = u"采集: 开";
const char16_t kCaptureOff[] = u"采集: 关";

}  // namespace

void MainWindow::connectBatchControls() {
    // The capture switch and the batch panes sit at the right end of the status bar.
    ui->statusBar->addPermanentWidget(ui->batchStatusLabel);
    ui->statusBar->addPermanentWidget(ui->captureStatusLabel);
    ui->batchStatusLabel->hide();  // shown from the first batch on
    const auto guarded = [this](void (MainWindow::*slot)()) {
        return [this, slot] { guard_.run([this, slot] { (this->*slot)(); }); };
    };
    connect(ui->keywordListButton, &QPushButton::clicked, this,
            guarded(&MainWindow::showKeywordList));
    connect(ui->stopButton, &QPushButton::clicked, this, guarded(&MainWindow::stopBatch));
    connect(ui->backButton, &QPushButton::clicked, this, guarded(&MainWindow::goBack));
    connect(ui->forwardButton, &QPushButton::clicked, this, guarded(&MainWindow::goForward));
    connect(ui->reloadButton, &QPushButton::clicked, this, guarded(&MainWindow::reloadPage));
    connect(ui->addressBox, &QLineEdit::returnPressed, this, guarded(&MainWindow::openAddress));

    connect(
        keywordListDialog_, &KeywordListDialog::startRequested, this,
        [this](const QStringList& keywords) { guard_.run([&] { startKeywordList(keywords); }); });
    connect(batchRunner_, &BatchRunner::searchRequested, this,
            [this](const QString& keyword) { guard_.run([&] { searchForBatch(keyword); }); });
    connect(batchRunner_, &BatchRunner::navigateRequested, this, [this](const QString& address) {
        guard_.run([&] { ui->webBrowser->Navigate(address); });
    });
    connect(batchRunner_, &BatchRunner::verificationRequested, this,
            guarded(&MainWindow::askForVerification));
    connect(batchRunner_, &BatchRunner::statusChanged, this, [this](const QString& text) {
        ui->batchStatusLabel->setText(text);
        ui->batchStatusLabel->setVisible(!text.isEmpty());
    });
    connect(batchRunner_, &BatchRunner::runningChanged, this, &MainWindow::batchRunningChanged);
    connect(collector_, &ResultCollector::recordsAppended, batchRunner_, &BatchRunner::addRecords);
    // Records that follow a page's text came from that page.
    connect(session_, &CaptureSession::pageCaptured, collector_, &ResultCollector::pageStarted);
    connect(session_, &CaptureSession::enabledChanged, this, &MainWindow::showCaptureState);
    showCaptureState(session_->isEnabled());
}

void MainWindow::startBatch(const QStringList& keywords) {
    batchLocksStart_ = keywords.size() > 1 || ui->pageCountSpin->value() > 1;
    batchRunner_->start(keywords, ui->pageCountSpin->value(), ui->delayMinSpin->value(),
                        ui->delayMaxSpin->value());
}

void MainWindow::showKeywordList() {
    keywordListDialog_->open();
}

void MainWindow::startKeywordList(const QStringList& keywords) {
    startBatch(keywords);
}

void MainWindow::stopBatch() {
    batchRunner_->stop();
}

void MainWindow::searchForBatch(const QString& keyword) {
    AddToHistory(ui->keywordBox, keyword);
    rememberRecordParameters();
    pageText_->clear();
    session_->setEnabled(true);
    SearchKeyword(keyword);
}

void MainWindow::askForVerification() {
    ui->pageTabs->setCurrentIndex(0);
}

void MainWindow::batchRunningChanged(bool running) {
    const bool locked = running && batchLocksStart_;
    ui->batchSearchButton->setEnabled(!locked);
    ui->keywordListButton->setEnabled(!locked);
    keywordListDialog_->setStartEnabled(!locked);
    ui->stopButton->setEnabled(running);
}

void MainWindow::showCaptureState(bool enabled) {
    ui->captureStatusLabel->setText(QString::fromUtf16(enabled ? kCaptureOn : kCaptureOff));
}

void MainWindow::goBack() {
    ui->webBrowser->back();
}

void MainWindow::goForward() {
    ui->webBrowser->forward();
}

void MainWindow::reloadPage() {
    ui->webBrowser->reload();
}

void MainWindow::rememberRecordParameters() {
    AddToHistory(ui->prefixBox, ui->prefixBox->currentText());
    AddToHistory(ui->markerBox, ui->markerBox->currentText());
}
