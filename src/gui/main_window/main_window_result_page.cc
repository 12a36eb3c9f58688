// The result page of the main window: counters, the length filter, clearing
// and saving the two lists.
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <stdexcept>

#include "core/counter_caption.h"
#include "core/length_filter.h"
#include "gui/main_window/frm_main.h"
#include "gui/widgets/line_list_memo.h"
#include "gui/widgets/numeric_edit.h"
#include "io/text_file_save.h"
#include "ui_frm_main.h"

namespace {

QString Caption(qint64 count) {
    return QString::fromStdString(quillmere::CounterCaption(count));
}

}  // namespace

void TFrm_main::Memo2Change() {
    ui->RzLabel7->setText(Caption(Memo2Lines->count()));
}

void TFrm_main::Memo3Change() {
    ui->RzLabel12->setText(Caption(Memo3Lines->count()));
}

void TFrm_main::RzButton6Click() {
    const std::int64_t lo = ui->RzNumericEdit_len1->wholeValue();
    const std::int64_t hi = ui->RzNumericEdit_len2->wholeValue();
    const std::vector<std::string> kept = quillmere::FilterByLength(Memo2Lines->bytes(), lo, hi);
    Memo3Lines->clear();
    if (kept.empty()) return;
    // Appending the kept lines joined by line breaks to the empty list gives
    // the same text as appending them one by one, in one change.
    std::string joined;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) joined += "\r\n";
        joined += kept[i];
    }
    Memo3Lines->append(QString::fromStdString(joined));
}

void TFrm_main::RzButton8Click() {
    Memo3Lines->clear();
}

void TFrm_main::RzButton4ClearClick() {
    Memo2Lines->clear();
}

void TFrm_main::RzButton4Click() {
    SaveList(Memo2Lines);
}

void TFrm_main::RzButton9Click() {
    SaveList(Memo3Lines);
}

void TFrm_main::SaveList(LineListMemo* list) {
    if (!lastSavedFile_.isEmpty()) RzSaveDialog1->selectFile(lastSavedFile_);
    if (RzSaveDialog1->exec() != QDialog::Accepted) return;
    const QStringList files = RzSaveDialog1->selectedFiles();
    if (files.isEmpty()) return;
    lastSavedFile_ = files.front();
    // The list as it is when the dialog closes: pages completing meanwhile may have added records.
    std::string err;
    if (!quillmere::SaveTextFile(QFile::encodeName(lastSavedFile_).toStdString(), list->bytes(),
                                 &err, SaveWrite)) {
        throw std::runtime_error(err);
    }
}
