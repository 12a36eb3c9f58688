#include "gui/pages/results_page.h"

#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QLabel>
#include <QPushButton>

#include "capture/result_collector.h"
#include "capture/result_rows.h"
#include "core/keyword_filter.h"
#include "core/length_filter.h"
#include "gui/dialogs/answerer.h"
#include "gui/language/system_messages.h"
#include "gui/pages/page_settings.h"
#include "gui/records/line_list_memo.h"
#include "gui/records/record_list_editor.h"
#include "gui/widgets/numeric_edit.h"
#include "ui_results_page.h"

ResultsPage::ResultsPage(QWidget* parent)
    : QWidget(parent),
      ui(new Ui::ResultsPage),
      resultList_(nullptr),
      filteredList_(nullptr),
      filteredRows_(nullptr),
      filteredEditor_(nullptr) {
    ui->setupUi(this);
    resultList_ = new LineListMemo(ui->resultList, this);
    filteredList_ = new LineListMemo(ui->filteredList, this);
    filteredRows_ = new ResultRows(this);
    filteredEditor_ = new RecordListEditor(filteredList_, filteredRows_, this);
    // The short buttons above the lists are 16 pixels high: a smaller face
    // leaves their captions room inside the frame.
    for (QPushButton* button :
         {ui->dedupResultButton, ui->dedupFilteredButton, ui->exportCsvButton}) {
        QFont face = button->font();
        face.setPixelSize(11);
        button->setFont(face);
    }

    connect(resultList_, &LineListMemo::changed, this, [this] {
        resultCounted_ = true;
        resultUnsaved_ = resultList_->count() > 0;
        ui->resultCounterLabel->setText(counterCaption(resultList_->count()));
    });
    connect(filteredList_, &LineListMemo::changed, this, [this] {
        filteredCounted_ = true;
        filteredUnsaved_ = filteredList_->count() > 0;
        ui->filteredCounterLabel->setText(counterCaption(filteredList_->count()));
    });
    connect(resultList_, &LineListMemo::progress, this, &ResultsPage::pasteProgress);
    connect(filteredList_, &LineListMemo::progress, this, &ResultsPage::pasteProgress);
    connect(ui->filterButton, &QPushButton::clicked, this, &ResultsPage::runFilter);
    connect(ui->clearResultButton, &QPushButton::clicked, this, [this] { resultRows_->clear(); });
    connect(ui->clearFilteredButton, &QPushButton::clicked, filteredRows_, &ResultRows::clear);
    connect(ui->saveResultButton, &QPushButton::clicked, this, &ResultsPage::saveResultList);
    connect(ui->saveFilteredButton, &QPushButton::clicked, this,
            [this] { saveList(filteredList_); });
    connect(ui->exportCsvButton, &QPushButton::clicked, this, &ResultsPage::exportCsv);
    connect(ui->dedupResultButton, &QPushButton::clicked, this,
            [this] { resultRows_->removeRepeats(); });
    connect(ui->dedupFilteredButton, &QPushButton::clicked, filteredRows_,
            &ResultRows::removeRepeats);
    for (NumericEdit* bound : {ui->minLengthEdit, ui->maxLengthEdit}) {
        connect(bound, &QLineEdit::textChanged, this, &ResultsPage::settingsChanged);
    }
}

ResultsPage::~ResultsPage() {
    delete ui;
}

void ResultsPage::attach(ResultRows* resultRows, ResultCollector* collector) {
    resultRows_ = resultRows;
    collector_ = collector;
    resultEditor_ = new RecordListEditor(resultList_, resultRows_, this);
}

bool ResultsPage::hasUnsavedLines() const {
    return (resultUnsaved_ && resultList_->count() > 0) ||
           (filteredUnsaved_ && filteredList_->count() > 0);
}

void ResultsPage::listSaved(const LineListMemo* list) {
    if (list == resultList_) resultUnsaved_ = false;
    if (list == filteredList_) filteredUnsaved_ = false;
}

void ResultsPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LanguageChange) return;
    ui->retranslateUi(this);
    showCounters();
    // Qt's dialog words its side bar once, when it is made: the next save
    // makes it again in the new language.
    if (saveDialog_ != nullptr && !saveDialog_->isVisible()) {
        saveDialog_->deleteLater();
        saveDialog_ = nullptr;
    } else if (saveDialog_ != nullptr) {
        saveDialog_->setWindowTitle(tr("另存为"));
    }
}

void ResultsPage::showCounters() {
    if (resultCounted_) ui->resultCounterLabel->setText(counterCaption(resultList_->count()));
    if (filteredCounted_) {
        ui->filteredCounterLabel->setText(counterCaption(filteredList_->count()));
    }
}

QString ResultsPage::counterCaption(qint64 count) {
    return tr("记录总数为： %1   ").arg(count);
}

void ResultsPage::saveResultList() {
    saveList(resultList_);
}

void ResultsPage::runFilter() {
    const std::int64_t lo = ui->minLengthEdit->wholeValue();
    const std::int64_t hi = ui->maxLengthEdit->wholeValue();
    // Empty keyword boxes add no condition: the length alone decides.
    const quillmere::KeywordFilter filter(lo, hi, ui->requiredWordsBox->text().toStdString(),
                                          ui->excludeWordsBox->text().toStdString());
    const std::vector<std::string> kept = filter.Apply(resultRows_->records().text());
    filteredRows_->clear();
    if (kept.empty()) return;
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(kept.size()));
    for (const std::string& line : kept) lines << QString::fromStdString(line);
    filteredRows_->append(lines, nullptr);
}

void ResultsPage::exportCsv() {
    // The table holds every line of the result list: the list counts as saved.
    if (saveBytes([this] { return collector_->csv().toStdString(); })) {
        listSaved(resultList_);
    }
}

void ResultsPage::saveList(const LineListMemo* list) {
    if (saveBytes([list] { return list->bytes(); })) listSaved(list);
}

QFileDialog* ResultsPage::saveDialog() {
    if (saveDialog_ == nullptr) {
        saveDialog_ = new QFileDialog(window(), tr("另存为"));
        saveDialog_->setObjectName(QStringLiteral("saveDialog"));
        saveDialog_->setAcceptMode(QFileDialog::AcceptSave);
        saveDialog_->setFileMode(QFileDialog::AnyFile);
        if (!saveFolder_.isEmpty()) saveDialog_->setDirectory(saveFolder_);
    }
    return saveDialog_;
}

QString ResultsPage::chooseSaveFile() {
    QFileDialog* dialog = saveDialog();
    if (!lastSavedFile_.isEmpty()) dialog->selectFile(lastSavedFile_);
    return answerer_->saveFileName(dialog);
}

bool ResultsPage::saveBytes(const std::function<std::string()>& bytes) {
    const QString file = chooseSaveFile();
    if (file.isEmpty()) return false;
    lastSavedFile_ = file;
    const QString folder = QFileInfo(file).absolutePath();
    if (folder != saveFolder_) {
        saveFolder_ = folder;
        emit settingsChanged();
    }
    emit saveFileChosen(file);
    // The list as it is when the dialog closes: pages completing meanwhile may have added records.
    quillmere::IoError err;
    if (!quillmere::SaveTextFile(QFile::encodeName(file).toStdString(), bytes(), &err,
                                 saveWrite_)) {
        emit failed(SystemMessages::text(err));
        return false;
    }
    return true;
}

void ResultsPage::loadSettings() {
    SettingsStore store;
    LoadWholeNumber(store, ui->minLengthEdit, "filter/lowerBound");
    LoadWholeNumber(store, ui->maxLengthEdit, "filter/upperBound");
    saveFolder_ = store.value(QStringLiteral("save/folder")).toString();
    if (saveDialog_ != nullptr && !saveFolder_.isEmpty()) saveDialog_->setDirectory(saveFolder_);
}

QString ResultsPage::saveSettings() const {
    SettingsStore store;
    store.setValue(QStringLiteral("filter/lowerBound"), ui->minLengthEdit->wholeValue());
    store.setValue(QStringLiteral("filter/upperBound"), ui->maxLengthEdit->wholeValue());
    if (!saveFolder_.isEmpty()) store.setValue(QStringLiteral("save/folder"), saveFolder_);
    return SyncSettings(store);
}
