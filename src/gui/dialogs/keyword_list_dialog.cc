#include "gui/dialogs/keyword_list_dialog.h"

#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QPushButton>

#include "core/keyword_list.h"
#include "gui/language/system_messages.h"
#include "io/keyword_file.h"
#include "ui_keyword_list_dialog.h"

namespace {

QStringList ToQStringList(const std::vector<std::string>& items) {
    QStringList out;
    out.reserve(static_cast<qsizetype>(items.size()));
    for (const std::string& item : items) out << QString::fromStdString(item);
    return out;
}

}  // namespace

KeywordListDialog::KeywordListDialog(QWidget* parent)
    : QDialog(parent), ui(new Ui::KeywordListDialog) {
    ui->setupUi(this);
    chooseFile_ = [](QWidget* owner) {
        return QFileDialog::getOpenFileName(owner, tr("导入"), QString(),
                                            tr("文本文件 (*.txt);;所有文件 (*)"));
    };
    connectControls();
}

KeywordListDialog::~KeywordListDialog() {
    delete ui;
}

void KeywordListDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        showImportFailure();
    }
}

void KeywordListDialog::showImportFailure() {
    ui->importStatusLabel->setText(SystemMessages::text(importFailure_));
}

void KeywordListDialog::connectControls() {
    connect(ui->importButton, &QPushButton::clicked, this, &KeywordListDialog::chooseAndImport);
    connect(ui->startButton, &QPushButton::clicked, this, &KeywordListDialog::requestStart);
    connect(ui->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void KeywordListDialog::setStartEnabled(bool enabled) {
    ui->startButton->setEnabled(enabled);
}

QStringList KeywordListDialog::keywords() const {
    return ToQStringList(
        quillmere::ParseKeywordList(ui->keywordListEdit->toPlainText().toStdString()));
}

bool KeywordListDialog::importFile(const QString& path) {
    std::string text, err;
    if (!quillmere::ReadKeywordFile(QFile::encodeName(path).toStdString(), &text, &err)) {
        importFailure_ = QString::fromStdString(err);
        showImportFailure();
        return false;
    }
    const std::string merged = ui->keywordListEdit->toPlainText().toStdString() + "\n" + text;
    ui->keywordListEdit->setPlainText(
        ToQStringList(quillmere::ParseKeywordList(merged)).join('\n'));
    importFailure_.clear();
    ui->importStatusLabel->clear();
    return true;
}

void KeywordListDialog::chooseAndImport() {
    const QString path = chooseFile_(this);
    if (!path.isEmpty()) importFile(path);
}

void KeywordListDialog::requestStart() {
    const QStringList list = keywords();
    if (list.isEmpty()) return;
    accept();
    emit startRequested(list);
}
