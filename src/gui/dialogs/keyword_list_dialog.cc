#include "gui/dialogs/keyword_list_dialog.h"

#include <QEvent>
#include <QFile>
#include <QPushButton>

#include "core/keyword_list.h"
#include "core/keyword_templates.h"
#include "gui/dialogs/answerer.h"
#include "gui/language/system_messages.h"
#include "gui/records/line_list_memo.h"
#include "io/keyword_file.h"
#include "ui_keyword_list_dialog.h"

namespace {

QStringList ToQStringList(const std::vector<std::string>& items) {
    QStringList out;
    out.reserve(static_cast<qsizetype>(items.size()));
    for (const std::string& item : items) out << QString::fromStdString(item);
    return out;
}

const QString kCrLf = QStringLiteral("\r\n");

// What goes into a list box that holds `listed` (lines with CR LF between
// them) for it to hold `text`: sets `tail` to what is appended after it, or
// returns false when `text` does not go on from `listed` (it held blank lines,
// repeats or blanks around a line) and `tail` is the whole text.
bool KeepListed(const QString& listed, const QString& text, QString* tail) {
    if (listed.isEmpty() || text == listed) {
        *tail = text.sliced(listed.size());
        return true;
    }
    if (listed.endsWith(kCrLf) && text.startsWith(listed)) {
        *tail = text.sliced(listed.size());
        return true;
    }
    if (text.startsWith(listed) && QStringView(text).sliced(listed.size()).startsWith(kCrLf)) {
        *tail = text.sliced(listed.size() + kCrLf.size());
        return true;
    }
    *tail = text;
    return false;
}

}  // namespace

KeywordListDialog::KeywordListDialog(QWidget* parent)
    : QDialog(parent), ui(new Ui::KeywordListDialog) {
    ui->setupUi(this);
    list_ = new LineListMemo(ui->keywordListEdit, this);
    connectControls();
}

KeywordListDialog::~KeywordListDialog() {
    delete ui;
}

void KeywordListDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        showStatus();
        showTemplateStatus();
    }
}

void KeywordListDialog::showStatus() {
    QString text;
    switch (status_) {
        case Status::None:
            break;
        case Status::Importing:
            text = tr("正在导入……");
            break;
        case Status::Count:
            text = tr("列表中有 %1 个关键字").arg(listedCount_);
            break;
        case Status::Failure:
            text = SystemMessages::text(importFailure_);
            break;
    }
    ui->importStatusLabel->setText(text);
}

void KeywordListDialog::connectControls() {
    connect(ui->importButton, &QPushButton::clicked, this, &KeywordListDialog::chooseAndImport);
    connect(ui->startButton, &QPushButton::clicked, this, &KeywordListDialog::requestStart);
    connect(ui->cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(list_, &LineListMemo::changed, this, &KeywordListDialog::listChanged);
    connect(ui->combineButton, &QPushButton::clicked, this, &KeywordListDialog::combine);
    connect(ui->templatesEdit, &QPlainTextEdit::textChanged, this,
            &KeywordListDialog::templatesChanged);
}

QString KeywordListDialog::templates() const {
    return ui->templatesEdit->toPlainText();
}

void KeywordListDialog::setTemplates(const QString& text) {
    ui->templatesEdit->setPlainText(text);
}

bool KeywordListDialog::combine() {
    if (importing_) return false;
    std::vector<std::string> lines;
    for (const QString& line : templates().split(QLatin1Char('\n'))) {
        lines.push_back(line.toStdString());
    }
    std::vector<std::string> keywords;
    for (const QString& keyword : this->keywords()) keywords.push_back(keyword.toStdString());
    const quillmere::KeywordExpansion expansion =
        quillmere::ExpandKeywordTemplates(lines, keywords);
    if (!expansion.ok) {
        badTemplateLine_ = static_cast<int>(expansion.bad_template) + 1;
        badTemplate_ = QString::fromStdString(expansion.bad_template_text);
        showTemplateStatus();
        return false;
    }
    badTemplateLine_ = 0;
    badTemplate_.clear();
    showTemplateStatus();
    list_->clear();
    QString text;
    for (const std::string& search : expansion.searches) {
        text += QString::fromStdString(search) + kCrLf;
    }
    if (!text.isEmpty()) list_->appendInSlices(text);
    return true;
}

void KeywordListDialog::showTemplateStatus() {
    ui->templateStatusLabel->setText(
        badTemplateLine_ == 0
            ? QString()
            : tr("第 %1 行的模板没有 {kw}：%2").arg(badTemplateLine_).arg(badTemplate_));
}

void KeywordListDialog::setStartEnabled(bool enabled) {
    ui->startButton->setEnabled(enabled);
}

QStringList KeywordListDialog::keywords() const {
    if (filling_) return fillKeywords_;
    return ToQStringList(quillmere::ParseKeywordList(list_->bytes()));
}

void KeywordListDialog::importFile(const QString& path) {
    if (importing_) return;
    importing_ = true;
    ui->importButton->setEnabled(false);
    ui->keywordListEdit->setReadOnly(true);
    status_ = Status::Importing;
    showStatus();
    const std::string file = QFile::encodeName(path).toStdString();
    // The list box stays as it is until the import ends: it is read-only meanwhile.
    const QString listed = list_->text();
    reader_.post([this, file, listed] {
        std::string bytes;
        quillmere::IoError err;
        const bool ok = quillmere::ReadKeywordFile(file, &bytes, &err);
        QStringList keywords;
        QString tail;
        bool keep = true;
        if (ok) {
            keywords =
                ToQStringList(quillmere::ParseKeywordList(listed.toStdString() + "\n" + bytes));
            keep = KeepListed(listed, keywords.join(kCrLf), &tail);
        }
        reader_.handBack([this, ok, err = std::move(err), keywords = std::move(keywords), keep,
                          tail = std::move(tail)] { readFinished(ok, err, keywords, keep, tail); });
    });
}

void KeywordListDialog::readFinished(bool ok, const quillmere::IoError& err,
                                     const QStringList& keywords, bool keep, const QString& tail) {
    if (!ok) {
        importFailure_ = err;
        status_ = Status::Failure;
        showStatus();
        endImport(false);
        return;
    }
    importFailure_ = {};
    listedCount_ = keywords.size();
    status_ = Status::Count;
    showStatus();
    if (!keep) list_->clear();
    if (tail.isEmpty()) {
        endImport(true);
        return;
    }
    filling_ = true;
    fillKeywords_ = keywords;
    // The first slice goes in at once; listChanged() sees the last one.
    list_->appendInSlices(tail);
}

void KeywordListDialog::listChanged() {
    if (!filling_ || list_->appendingInSlices()) return;
    filling_ = false;
    fillKeywords_.clear();
    endImport(true);
}

void KeywordListDialog::endImport(bool ok) {
    importing_ = false;
    ui->importButton->setEnabled(true);
    ui->keywordListEdit->setReadOnly(false);
    emit importFinished(ok);
}

void KeywordListDialog::chooseAndImport() {
    const QString path =
        answerer_->openFileName(this, tr("导入"), tr("文本文件 (*.txt);;所有文件 (*)"));
    if (!path.isEmpty()) importFile(path);
}

void KeywordListDialog::requestStart() {
    const QStringList list = keywords();
    if (list.isEmpty()) return;
    accept();
    emit startRequested(list);
}
