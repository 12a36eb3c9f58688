#include "gui/pages/main_status_bar.h"

#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include "ui_main_status_bar.h"

MainStatusBar::MainStatusBar(QWidget* parent)
    : QStatusBar(parent), ui(new Ui::MainStatusBar), progressTimer_(new QTimer(this)) {
    ui->setupUi(this);
    // The panes' places: the status bar's own layout puts them from the left.
    // The progress pane gives way when the window is too narrow for all three.
    ui->marqueePane->setFixedWidth(368);
    ui->storePane->setFixedWidth(383);
    ui->progressBar->setMinimumWidth(0);
    ui->progressBar->setMaximumWidth(255);
    // It takes what the other panes leave, so it is the first to give way.
    ui->progressBar->setSizePolicy(QSizePolicy::Ignored,
                                   ui->progressBar->sizePolicy().verticalPolicy());
    addWidget(ui->marqueePane);
    addWidget(ui->storePane);
    addWidget(ui->progressBar, 1);
    // The batch pane and the capture switch sit at the right end. The batch
    // pane cuts a text that finds no room, so no text widens the window; the
    // capture switch's two short texts always fit.
    addPermanentWidget(ui->batchStatusLabel);
    addPermanentWidget(ui->captureStatusLabel);
    ui->batchStatusLabel->hide();  // shown from the first batch on

    progressTimer_->setSingleShot(true);
    progressTimer_->setInterval(50);
    connect(progressTimer_, &QTimer::timeout, this, &MainStatusBar::applyProgress);
}

MainStatusBar::~MainStatusBar() {
    delete ui;
}

void MainStatusBar::showProgress(int percent) {
    pendingProgress_ = percent;
    if (percent == 0 || !progressTimer_->isActive()) applyProgress();
}

void MainStatusBar::applyProgress() {
    if (ui->progressBar->value() == pendingProgress_) return;
    ui->progressBar->setValue(pendingProgress_);
    progressTimer_->start();
}

void MainStatusBar::changeEvent(QEvent* event) {
    QStatusBar::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        showCaptureState(captureEnabled_);
    }
}

void MainStatusBar::showCaptureState(bool enabled) {
    captureEnabled_ = enabled;
    setPaneText(ui->captureStatusLabel, enabled ? tr("采集: 开") : tr("采集: 关"));
}

void MainStatusBar::showBatchStatus(const QString& text) {
    setPaneText(ui->batchStatusLabel, text);
    ui->batchStatusLabel->setVisible(!text.isEmpty());
}

void MainStatusBar::showStoreFailure(const QString& message) {
    setPaneText(ui->storePane, message);
}

void MainStatusBar::setPaneText(QLabel* pane, const QString& text) {
    // The whole text stays the label's text (and so its accessible name); the
    // tooltip shows it where the pane cuts it.
    pane->setText(text);
    pane->setToolTip(text);
}
