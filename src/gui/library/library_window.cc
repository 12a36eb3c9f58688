#include "gui/library/library_window.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QPointer>
#include <QShortcut>
#include <QTableView>
#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#include "core/csv_table.h"
#include "core/import_records.h"
#include "gui/dialogs/answerer.h"
#include "gui/language/system_messages.h"
#include "gui/library/library_model.h"
#include "io/pg_connection.h"
#include "io/text_file_save.h"
#include "ui_library_window.h"

namespace {

std::string ToBytes(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

std::int64_t SecondsOf(const std::string& iso) {
    const QDateTime when = QDateTime::fromString(QString::fromStdString(iso), Qt::ISODate);
    return when.isValid() ? when.toSecsSinceEpoch() : 0;
}

}  // namespace

LibraryWindow::LibraryWindow(std::unique_ptr<quillmere::RecordLibrary> library, Answerer* answerer,
                             QWidget* parent)
    : QWidget(parent, Qt::Window),
      ui(new Ui::LibraryWindow),
      model_(new LibraryModel(std::move(library), this)),
      answerer_(answerer) {
    ui->setupUi(this);
    setObjectName(QStringLiteral("libraryWindow"));
    ui->table->setModel(model_);
    // Newest first until the user sorts otherwise.
    ui->table->horizontalHeader()->setSortIndicator(3, Qt::DescendingOrder);
    ui->table->horizontalHeader()->setStretchLastSection(false);
    ui->table->setColumnWidth(0, 260);
    ui->table->setColumnWidth(2, 220);
    ui->table->verticalHeader()->setDefaultSectionSize(ui->table->fontMetrics().height() + 6);

    // Each keystroke searches again; the search before it is interrupted.
    connect(ui->searchBox, &QLineEdit::textChanged, model_, &LibraryModel::setSearch);
    connect(ui->exportCsvButton, &QPushButton::clicked, this, &LibraryWindow::exportCsv);
    connect(ui->saveTextButton, &QPushButton::clicked, this, &LibraryWindow::saveText);
    connect(ui->addToResultsButton, &QPushButton::clicked, this, &LibraryWindow::addToResults);
    connect(ui->deleteButton, &QPushButton::clicked, this, &LibraryWindow::deleteSelected);
    connect(ui->clearButton, &QPushButton::clicked, this, &LibraryWindow::clearLibrary);
    connect(ui->undoButton, &QPushButton::clicked, this, &LibraryWindow::undo);
    connect(ui->importButton, &QPushButton::clicked, this, &LibraryWindow::importFile);
    connect(ui->locationButton, &QPushButton::clicked, this, &LibraryWindow::applyLocation);
    connect(ui->locationBox, &QLineEdit::returnPressed, this, &LibraryWindow::applyLocation);
    auto* undoKey = new QShortcut(QKeySequence::Undo, this);
    connect(undoKey, &QShortcut::activated, this, &LibraryWindow::undo);
    connect(model_, &LibraryModel::failed, this,
            [this](const quillmere::IoError& error) { setStatus(SystemMessages::text(error)); });
}

LibraryWindow::~LibraryWindow() {
    releaseUndos();
    delete ui;
}

QTableView* LibraryWindow::table() const {
    return ui->table;
}

QString LibraryWindow::statusText() const {
    return ui->statusLabel->text();
}

void LibraryWindow::setLocation(const QString& location, const QString& defaultPath) {
    ui->locationBox->setText(location);
    ui->locationBox->setPlaceholderText(defaultPath);
}

void LibraryWindow::applyLocation() {
    const QString location = ui->locationBox->text().trimmed();
    const std::string bytes = location.toStdString();
    if (quillmere::IsPostgresAddress(bytes)) {
        // The refusal never repeats the address: it may hold a password.
        quillmere::IoError err;
        if (!quillmere::CheckPostgresAddress(bytes, &err)) {
            setStatus(tr("记录库位置未保存：%1").arg(SystemMessages::text(err)));
            return;
        }
    } else if (!location.isEmpty() && !QDir::isAbsolutePath(location)) {
        setStatus(tr("记录库位置未保存：请填写文件的绝对路径，或以 postgresql:// 开头的地址"));
        return;
    }
    ui->locationBox->setText(location);
    emit locationChosen(location);
    setStatus(tr("记录库位置已保存，下次启动 Quillmere 时使用。"));
}

void LibraryWindow::setStatus(const QString& text) {
    ui->statusLabel->setText(text);
}

void LibraryWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        emit model_->headerDataChanged(Qt::Horizontal, 0, 5);
    }
    QWidget::changeEvent(event);
}

void LibraryWindow::closeEvent(QCloseEvent* event) {
    // What was deleted or cleared can no longer come back.
    releaseUndos();
    QWidget::closeEvent(event);
}

void LibraryWindow::releaseUndos() {
    if (undos_.empty()) return;
    std::vector<quillmere::LibraryUndo> undos = std::move(undos_);
    undos_.clear();
    ui->undoButton->setEnabled(false);
    model_->run(
        [undos](quillmere::RecordLibrary& library) {
            for (const quillmere::LibraryUndo undo : undos) library.Release(undo, nullptr);
        },
        nullptr);
}

void LibraryWindow::runJob(std::function<bool(quillmere::RecordLibrary&, quillmere::IoError*)> job,
                           std::function<void(bool)> done) {
    ++busy_;
    auto err = std::make_shared<quillmere::IoError>();
    auto ok = std::make_shared<bool>(false);
    QPointer<LibraryWindow> self(this);
    model_->run([job = std::move(job), err,
                 ok](quillmere::RecordLibrary& library) { *ok = job(library, err.get()); },
                [self, err, ok, done = std::move(done)] {
                    if (!self) return;
                    --self->busy_;
                    if (!*ok) {
                        self->setStatus(SystemMessages::text(*err));
                        emit self->failed(SystemMessages::text(*err));
                    }
                    if (done) done(*ok);
                    emit self->actionDone();
                });
}

bool LibraryWindow::EachShown(quillmere::RecordLibrary& library,
                              const quillmere::LibraryQuery& query,
                              const std::function<void(const quillmere::LibraryRow&)>& each,
                              quillmere::IoError* err) {
    return library.Rows(
        query, {}, -1,
        [&each](quillmere::LibraryRow&& row) {
            each(row);
            return true;
        },
        err);
}

QString LibraryWindow::chooseSaveFile() {
    if (saveDialog_ == nullptr) {
        saveDialog_ = new QFileDialog(this, tr("另存为"));
        saveDialog_->setObjectName(QStringLiteral("librarySaveDialog"));
        saveDialog_->setAcceptMode(QFileDialog::AcceptSave);
        saveDialog_->setFileMode(QFileDialog::AnyFile);
    }
    return answerer_->saveFileName(saveDialog_);
}

void LibraryWindow::exportCsv() {
    saveShown(true);
}

void LibraryWindow::saveText() {
    saveShown(false);
}

void LibraryWindow::saveShown(bool csv) {
    const QString file = chooseSaveFile();
    if (file.isEmpty()) return;
    const std::string path = QFile::encodeName(file).toStdString();
    const quillmere::LibraryQuery query = model_->query();
    auto count = std::make_shared<std::int64_t>(0);
    // The rows as the search and sort show them, written on the library's
    // thread and saved the way the lists are (a new file, then renamed).
    runJob(
        [path, query, csv, count](quillmere::RecordLibrary& library, quillmere::IoError* err) {
            std::string bytes;
            if (csv) {
                bytes.append(quillmere::kUtf8Bom);
                quillmere::AppendCsvRow(bytes,
                                        {"记录", "关键字", "网址", "首次时间", "最近时间", "次数"});
            }
            const bool read = EachShown(
                library, query,
                [&](const quillmere::LibraryRow& row) {
                    ++*count;
                    if (!csv) {
                        bytes += row.text;
                        bytes += "\r\n";
                        return;
                    }
                    const std::string first = ToBytes(LibraryModel::timeText(row.first_seen));
                    const std::string last = ToBytes(LibraryModel::timeText(row.last_seen));
                    const std::string seen = std::to_string(row.seen);
                    quillmere::AppendCsvRow(
                        bytes, {row.text, row.keyword, row.address, first, last, seen});
                },
                err);
            return read && quillmere::SaveTextFile(path, bytes, err);
        },
        [this, count, file](bool ok) {
            if (ok) setStatus(tr("已保存 %1 条记录到 %2").arg(*count).arg(file));
        });
}

void LibraryWindow::addToResults() {
    const quillmere::LibraryQuery query = model_->query();
    auto rows = std::make_shared<std::vector<quillmere::RecordRow>>();
    runJob(
        [query, rows](quillmere::RecordLibrary& library, quillmere::IoError* err) {
            return EachShown(
                library, query,
                [&](const quillmere::LibraryRow& row) {
                    quillmere::RecordRow out;
                    out.text = row.text;
                    out.origin = std::make_shared<const quillmere::Provenance>(
                        quillmere::Provenance{row.keyword, row.address,
                                              ToBytes(LibraryModel::timeText(row.first_seen))});
                    rows->push_back(std::move(out));
                },
                err);
        },
        [this, rows](bool ok) {
            if (!ok) return;
            setStatus(tr("已加入结果列表：%1 条记录").arg(rows->size()));
            emit addRowsToResults(*rows);
        });
}

bool LibraryWindow::confirm(const QString& text) {
    Question question;
    question.topic = Question::Topic::LibraryChange;
    question.text = text;
    question.buttons = {tr("确定"), tr("取消")};
    question.defaultButton = 1;
    question.escapeButton = 1;
    return answerer_->ask(this, question) == 0;
}

void LibraryWindow::deleteSelected() {
    std::set<int> selected;
    for (const QModelIndex& index : ui->table->selectionModel()->selectedIndexes()) {
        selected.insert(index.row());
    }
    if (selected.empty()) return;
    std::vector<std::int64_t> ids;
    for (const int row : selected) ids.push_back(model_->row(row).id);
    if (!confirm(
            tr("从记录库中删除所选的 %1 条记录？关闭记录库窗口之前可以撤销。").arg(ids.size()))) {
        return;
    }
    auto undo = std::make_shared<quillmere::LibraryUndo>(0);
    runJob([ids, undo](quillmere::RecordLibrary& library,
                       quillmere::IoError* err) { return library.Delete(ids, undo.get(), err); },
           [this, undo, n = ids.size()](bool ok) {
               if (!ok) return;
               undos_.push_back(*undo);
               ui->undoButton->setEnabled(true);
               setStatus(tr("已删除 %1 条记录").arg(n));
               model_->reload();
           });
}

void LibraryWindow::clearLibrary() {
    if (!confirm(tr("清空记录库中的全部记录？关闭记录库窗口之前可以撤销。"))) return;
    auto undo = std::make_shared<quillmere::LibraryUndo>(0);
    runJob([undo](quillmere::RecordLibrary& library,
                  quillmere::IoError* err) { return library.Clear(undo.get(), err); },
           [this, undo](bool ok) {
               if (!ok) return;
               undos_.push_back(*undo);
               ui->undoButton->setEnabled(true);
               setStatus(tr("记录库已清空"));
               model_->reload();
           });
}

void LibraryWindow::undo() {
    if (undos_.empty()) return;
    const quillmere::LibraryUndo last = undos_.back();
    undos_.pop_back();
    ui->undoButton->setEnabled(!undos_.empty());
    runJob([last](quillmere::RecordLibrary& library,
                  quillmere::IoError* err) { return library.Undo(last, err); },
           [this](bool ok) {
               if (ok) setStatus(tr("已撤销"));
               model_->reload();
           });
}

void LibraryWindow::importFile() {
    const QString file =
        answerer_->openFileName(this, tr("导入"), tr("文本文件和CSV (*.txt *.csv);;所有文件 (*)"));
    if (file.isEmpty()) return;
    auto added = std::make_shared<std::int64_t>(0);
    auto read = std::make_shared<std::int64_t>(0);
    runJob(
        [file, added, read](quillmere::RecordLibrary& library, quillmere::IoError* err) {
            QFile in(file);
            if (!in.open(QIODevice::ReadOnly)) {
                if (err != nullptr) {
                    *err =
                        quillmere::IoError::System(quillmere::IoOperation::kReadFile,
                                                   QFile::encodeName(file).toStdString(), ENOENT);
                }
                return false;
            }
            const QByteArray bytes = in.readAll();
            const std::vector<quillmere::ImportLine> lines = quillmere::ReadImportFile(
                std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
            std::vector<quillmere::ImportedRecord> records;
            records.reserve(lines.size());
            const std::int64_t now = QDateTime::currentSecsSinceEpoch();
            for (const auto& line : lines) {
                const std::int64_t when = line.time.empty() ? now : SecondsOf(line.time);
                records.push_back({line.text, line.keyword, line.address, when != 0 ? when : now});
            }
            *read = static_cast<std::int64_t>(records.size());
            return library.Import(records, added.get(), err);
        },
        [this, added, read](bool ok) {
            if (!ok) return;
            setStatus(tr("已导入 %1 条记录，其中新记录 %2 条").arg(*read).arg(*added));
            model_->reload();
        });
}
