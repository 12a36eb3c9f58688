// The result page: counters, the length filter, clearing and saving the two lists.
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <stdexcept>

#include "core/counter_caption.h"
#include "core/keyword_filter.h"
#include "core/length_filter.h"
#include "gui/main_window/main_window.h"
#include "gui/main_window/session_keeper.h"
#include "gui/widgets/line_list_memo.h"
#include "gui/widgets/numeric_edit.h"
#include "io/text_file_save.h"
#include "ui_main_window.h"

namespace {

QString Caption(qint64 count) {
    return QString::fromStdString(quillmere::CounterCaption(count));
}

}  // namespace

void MainWindow::resultListChanged() {
    ui->resultCounterLabel->setText(Caption(resultList_->count()));
}

void MainWindow::filteredListChanged() {
    ui->filteredCounterLabel->setText(Caption(filteredList_->count()));
}

void MainWindow::runLengthFilter() {
    const std::int64_t lo = ui->minLengthEdit->wholeValue();
    const std::int64_t hi = ui->maxLengthEdit->wholeValue();
    // Empty keyword boxes add no condition: the length alone decides.
    const quillmere::KeywordFilter filter(lo, hi, ui->requiredWordsBox->text().toStdString(),
                                          ui->excludeWordsBox->text().toStdString());
    const std::vector<std::string> kept = filter.Apply(resultList_->bytes());
    filteredList_->clear();
    if (kept.empty()) return;
    // The kept lines in one change: the list text they give when appended one
    // by one, without the last line's break, which the append adds.
    std::string joined = quillmere::JoinAsList(kept);
    joined.resize(joined.size() - 2);
    filteredList_->append(QString::fromStdString(joined));
}

void MainWindow::clearResultList() {
    resultList_->clear();
}

void MainWindow::clearFilteredList() {
    filteredList_->clear();
}

void MainWindow::saveResultList() {
    saveList(resultList_);
}

void MainWindow::saveFilteredList() {
    saveList(filteredList_);
}

QString MainWindow::chooseSaveFile() {
    if (std::optional<QString> given = answers_.takeSaveFileName()) return *given;
    if (!lastSavedFile_.isEmpty()) saveDialog_->selectFile(lastSavedFile_);
    if (saveDialog_->exec() != QDialog::Accepted) return QString();
    const QStringList files = saveDialog_->selectedFiles();
    return files.isEmpty() ? QString() : files.front();
}

void MainWindow::saveList(const LineListMemo* list) {
    if (saveBytes([list] { return list->bytes(); })) keeper_->listSaved(list);
}

bool MainWindow::saveBytes(const std::function<std::string()>& bytes) {
    const QString file = chooseSaveFile();
    if (file.isEmpty()) return false;
    lastSavedFile_ = file;
    emit saveFileChosen(file);
    // The list as it is when the dialog closes: pages completing meanwhile may have added records.
    std::string err;
    if (!quillmere::SaveTextFile(QFile::encodeName(lastSavedFile_).toStdString(), bytes(), &err,
                                 saveWrite_)) {
        throw std::runtime_error(err);
    }
    return true;
}
