// The page "查找结果显示": the result list and the filtered list with their
// counters, "CLR", "去重" and "保存为文本文件", the length and keyword filter,
// and "导出CSV". Saving goes through one save dialog, which remembers its last
// file; the page remembers the filter bounds and the save folder between runs.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <string>

#include "io/text_file_save.h"

class Answerer;
class LineListMemo;
class QEvent;
class QFileDialog;
class RecordListEditor;
class ResultCollector;
class ResultRows;

namespace Ui {
class ResultsPage;
}

class ResultsPage : public QWidget {
    Q_OBJECT

public:
    explicit ResultsPage(QWidget* parent = nullptr);
    ~ResultsPage() override;

    LineListMemo* resultList() const { return resultList_; }
    LineListMemo* filteredList() const { return filteredList_; }
    // The result list's rows (shown and edited in the result list) and what
    // captures know of them (repeats, origins, the CSV).
    void attach(ResultRows* resultRows, ResultCollector* collector);
    ResultRows* resultRows() const { return resultRows_; }
    // The filtered list's rows.
    ResultRows* filteredRows() const { return filteredRows_; }

    // The result list or the filtered list holds lines not saved since they
    // last changed.
    bool hasUnsavedLines() const;

    // "记录总数为： N   ".
    static QString counterCaption(qint64 count);

    // The save dialog both lists share; created on first use.
    QFileDialog* saveDialog();
    // Who is asked which file to save to (the window's answerer); set before
    // the first save.
    void setAnswerer(Answerer* answerer) { answerer_ = answerer; }
    // Replaces the write call used when saving (empty: the system's own).
    void setSaveWrite(quillmere::WriteFunction write) { saveWrite_ = std::move(write); }

    void loadSettings();
    // Empty when the values were stored, else what failed.
    QString saveSettings() const;

public slots:
    // The result list as a CSV table, through the save dialog.
    void exportCsv();
    // The result list as a text file, as its "保存为文本文件" does.
    void saveResultList();
    // "筛选".
    void runFilter();

protected:
    // A change of language: the captions, the counters and the save dialog's
    // title are said again.
    void changeEvent(QEvent* event) override;

signals:
    // A save has its file; the list is written next.
    void saveFileChosen(const QString& file);
    // An action failed; `message` says what and why, in the window's language.
    void failed(const QString& message);
    // A value the page remembers between runs changed (the bounds, the
    // save folder).
    void settingsChanged();
    // How far a paste into either list has come, in percent (see LineListMemo::paste).
    void pasteProgress(int percent);

private:
    void showCounters();
    void saveList(const LineListMemo* list);
    // `list` was saved with the text it holds now.
    void listSaved(const LineListMemo* list);
    // Asks for a file and saves what `bytes` gives then. False when the user
    // cancelled or the save failed (reported).
    bool saveBytes(const std::function<std::string()>& bytes);
    QString chooseSaveFile();

    Ui::ResultsPage* ui;
    LineListMemo* resultList_;
    LineListMemo* filteredList_;
    ResultRows* resultRows_ = nullptr;
    RecordListEditor* resultEditor_ = nullptr;
    ResultRows* filteredRows_;
    RecordListEditor* filteredEditor_;
    ResultCollector* collector_ = nullptr;
    // The lists changed since they were last saved.
    bool resultUnsaved_ = false;
    bool filteredUnsaved_ = false;
    QFileDialog* saveDialog_ = nullptr;
    Answerer* answerer_ = nullptr;
    quillmere::WriteFunction saveWrite_;
    // The folder of the last save: remembered between runs.
    QString saveFolder_;
    // The file the save dialog returned last; offered again at the next save.
    QString lastSavedFile_;
    // The counters show the lists' counts once the lists changed (before,
    // the layout's caption).
    bool resultCounted_ = false;
    bool filteredCounted_ = false;
};
