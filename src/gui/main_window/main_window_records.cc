// The result tools: removing repeated lines, leaving repeats out while
// capturing, the CSV table, the File menu and what the window remembers.
#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>

#include "gui/main_window/main_window.h"
#include "gui/main_window/result_collector.h"
#include "gui/main_window/session_keeper.h"
#include "gui/main_window/window_settings.h"
#include "gui/widgets/line_list_memo.h"
#include "ui_main_window.h"

void MainWindow::connectRecordControls() {
    const auto guarded = [this](void (MainWindow::*slot)()) {
        return [this, slot] { guard_.run([this, slot] { (this->*slot)(); }); };
    };
    connect(ui->dedupResultButton, &QPushButton::clicked, this,
            guarded(&MainWindow::removeResultRepeats));
    connect(ui->dedupFilteredButton, &QPushButton::clicked, this,
            guarded(&MainWindow::removeFilteredRepeats));
    connect(ui->exportCsvButton, &QPushButton::clicked, this, guarded(&MainWindow::exportCsv));
    connect(ui->exportCsvAction, &QAction::triggered, this, guarded(&MainWindow::exportCsv));
    connect(ui->clearHistoryAction, &QAction::triggered, this,
            guarded(&MainWindow::clearHistories));
    connect(ui->quitAction, &QAction::triggered, this, &QWidget::close);
    connect(ui->dedupOnCaptureCheck, &QCheckBox::toggled, collector_,
            &ResultCollector::setSkipRepeats);
}

void MainWindow::removeResultRepeats() {
    collector_->removeRepeatedLines(resultList_);
}

void MainWindow::removeFilteredRepeats() {
    collector_->removeRepeatedLines(filteredList_);
}

void MainWindow::exportCsv() {
    // The table holds every line of the result list: the list counts as saved.
    if (saveBytes([this] { return collector_->csv().toStdString(); })) {
        keeper_->listSaved(resultList_);
    }
}

void MainWindow::clearHistories() {
    ClearHistories(ui);
}

void MainWindow::loadSettings() {
    const QString folder = LoadWindowSettings(ui);
    if (!folder.isEmpty()) saveDialog_->setDirectory(folder);
    collector_->setSkipRepeats(ui->dedupOnCaptureCheck->isChecked());
    SaveOnClose(this, [this] { saveSettings(); });
}

void MainWindow::saveSettings() {
    const QString folder =
        lastSavedFile_.isEmpty() ? QString() : QFileInfo(lastSavedFile_).absolutePath();
    SaveWindowSettings(ui, folder);
}
