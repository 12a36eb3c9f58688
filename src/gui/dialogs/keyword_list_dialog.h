// The dialog "批量关键字": a list of searches, one a line, typed or imported
// from a text file, and the buttons that start a batch over them or cancel.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>

#include "capture/worker_thread.h"
#include "io/io_error.h"

class Answerer;
class LineListMemo;
class QEvent;

namespace Ui {
class KeywordListDialog;
}

class KeywordListDialog : public QDialog {
    Q_OBJECT

public:
    explicit KeywordListDialog(QWidget* parent = nullptr);
    ~KeywordListDialog() override;

    // "开始" is disabled while a batch runs.
    void setStartEnabled(bool enabled);

    // The searches of the list in order; blank lines and repeats skipped.
    // While an import fills the list box, the whole list it is filling.
    QStringList keywords() const;

    // Who is asked which file "导入" reads (the window's answerer); set
    // before the first import.
    void setAnswerer(Answerer* answerer) { answerer_ = answerer; }

    // Reads `path` (UTF-8 or GBK) and adds its searches below those already
    // listed, skipping blank lines and repeats. The file is read and split off
    // the window's thread; then the list box is filled a slice at a time from
    // the event loop (LineListMemo::appendInSlices, which also keeps the lines
    // in few paragraphs), so that a list of hundreds of thousands of lines
    // never keeps the window from answering. As soon as the file is read, the
    // line under the list tells how many searches the list holds (or why the
    // file can't be read) and "开始" takes the whole list; the list box and
    // "导入" wait until the list box holds it all, and importFinished says
    // when. Hiding the dialog does not stop the filling. An import asked for
    // while one is under way is ignored.
    void importFile(const QString& path);
    // The templates box ("site:taobao.com {kw}", one a line), kept with the settings.
    QString templates() const;
    void setTemplates(const QString& text);
    // "组合": every template x keyword pair of the two boxes goes into the
    // list box in place of the keywords (core ExpandKeywordTemplates); with
    // no template the keywords stay as they are. A template without {kw} is
    // said under the templates and the list stays. False then.
    bool combine();

    // From importFile() until importFinished.
    bool importing() const { return importing_; }
    // The file was read and the list box is still being filled.
    bool filling() const { return filling_; }

protected:
    // A change of language: the captions and the line under the list are said again.
    void changeEvent(QEvent* event) override;

signals:
    // An import ended: the list box holds the whole list; false when the
    // file could not be read.
    void importFinished(bool ok);
    // "开始" with at least one search in the list.
    void startRequested(const QStringList& keywords);
    // The templates box changed.
    void templatesChanged();

private slots:
    void chooseAndImport();
    void requestStart();

private:
    // What the line under the list says.
    enum class Status { None, Importing, Count, Failure };
    // What the line under the templates says: nothing, or the template
    // without {kw} (its line from 1, its text).
    int badTemplateLine_ = 0;
    QString badTemplate_;
    void showTemplateStatus();

    void connectControls();
    void showStatus();
    // The read of an import ended: `keywords` is the whole list. The list
    // box keeps its text and gets `tail` appended, or, unless `keep`, gets
    // `tail` in place of its text.
    void readFinished(bool ok, const quillmere::IoError& err, const QStringList& keywords,
                      bool keep, const QString& tail);
    // The list box changed; the last slice of an import's lines ends the import.
    void listChanged();
    void endImport(bool ok);

    Ui::KeywordListDialog* ui;
    // The list box as lines.
    LineListMemo* list_;
    Answerer* answerer_ = nullptr;
    bool importing_ = false;
    Status status_ = Status::None;
    // The searches the list holds, for Status::Count.
    qint64 listedCount_ = 0;
    // Why the last import failed, as the io layer said it, for Status::Failure.
    quillmere::IoError importFailure_;
    // While filling_: the whole list the list box is being filled with.
    bool filling_ = false;
    QStringList fillKeywords_;
    // Reads and splits an imported file off the window's thread.
    WorkerThread reader_;
};
