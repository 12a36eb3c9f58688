// The dialog "批量关键字": a list of searches, one a line, typed or imported
// from a text file, and the buttons that start a batch over them or cancel.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>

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

    // The searches of the list box in order; blank lines and repeats skipped.
    QStringList keywords() const;

    // Asks for the file to import; empty means cancelled. By default an open
    // dialog; tests give the answer directly.
    using FileChooser = std::function<QString(QWidget* parent)>;
    void setFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }

    // Reads `path` (UTF-8 or GBK) and adds its searches below those already
    // listed, skipping blank lines and repeats. The file is read and split off
    // the window's thread: the list and "导入" wait meanwhile, and
    // importFinished says when it is done; the line under the list then tells
    // how many searches the list holds, or why the file can't be read.
    void importFile(const QString& path);
    bool importing() const { return importing_; }

protected:
    // A change of language: the captions and an import's failure are said again.
    void changeEvent(QEvent* event) override;

signals:
    // An import ended; false when the file could not be read.
    void importFinished(bool ok);
    // "开始" with at least one search in the list.
    void startRequested(const QStringList& keywords);

private slots:
    void chooseAndImport();
    void requestStart();

private:
    void connectControls();

    void showImportFailure();

    Ui::KeywordListDialog* ui;
    FileChooser chooseFile_;
    bool importing_ = false;
    // Why the last import failed, as the io layer said it; empty after one worked.
    QString importFailure_;
};
