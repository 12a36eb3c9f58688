#include "gui/dialogs/keyword_list_dialog.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>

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

void KeywordListDialog::importFile(const QString& path) {
    if (importing_) return;
    importing_ = true;
    ui->importButton->setEnabled(false);
    ui->keywordListEdit->setReadOnly(true);
    ui->importStatusLabel->setText(tr("正在导入……"));
    const std::string file = QFile::encodeName(path).toStdString();
    const std::string listed = ui->keywordListEdit->toPlainText().toStdString();
    QPointer<KeywordListDialog> self(this);
    QThreadPool::globalInstance()->start([self, file, listed] {
        std::string text, err;
        const bool ok = quillmere::ReadKeywordFile(file, &text, &err);
        std::vector<std::string> keywords;
        if (ok) keywords = quillmere::ParseKeywordList(listed + "\n" + text);
        QMetaObject::invokeMethod(
            qApp,
            [self, ok, err, keywords = std::move(keywords)] {
                if (self.isNull()) return;
                self->importing_ = false;
                self->ui->importButton->setEnabled(true);
                self->ui->keywordListEdit->setReadOnly(false);
                if (ok) {
                    self->importFailure_.clear();
                    self->ui->keywordListEdit->setPlainText(ToQStringList(keywords).join('\n'));
                    self->ui->importStatusLabel->setText(
                        tr("列表中有 %1 个关键字").arg(static_cast<qint64>(keywords.size())));
                } else {
                    self->importFailure_ = QString::fromStdString(err);
                    self->showImportFailure();
                }
                emit self->importFinished(ok);
            },
            Qt::QueuedConnection);
    });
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
