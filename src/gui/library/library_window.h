// "记录库…": a window of its own over the record library. A table of its rows
// (LibraryModel: read a page at a time, off the window's thread), a search box
// (text contained; each keystroke interrupts the search before it), sorting
// by any column, and, for the rows shown: "导出CSV", "保存为文本文件" and
// "加入结果列表"; "删除所选" and "清空记录库" (each asks first and can be undone
// with "撤销" until the window closes); "导入…" marks the records of a text
// file or of a CSV that Quillmere exported as seen. "记录库位置" names the
// library the next start uses: a file, or a PostgreSQL database that several
// machines share. It knows nothing of the main window or the settings: rows to
// add to the result list and a chosen location go out through signals.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/record_list.h"
#include "io/io_error.h"
#include "io/record_library.h"

class Answerer;
class LibraryModel;
class QFileDialog;
class QTableView;

namespace Ui {
class LibraryWindow;
}

class LibraryWindow : public QWidget {
    Q_OBJECT

public:
    // Reads and changes `library` (an object of its own, not the capture's).
    LibraryWindow(std::unique_ptr<quillmere::RecordLibrary> library, Answerer* answerer,
                  QWidget* parent = nullptr);
    ~LibraryWindow() override;

    LibraryModel* model() const { return model_; }
    QTableView* table() const;
    // The line under the table: what the last action did.
    QString statusText() const;
    // Nothing waits on the library's thread (tests wait on it).
    bool idle() const { return busy_ == 0; }
    bool canUndo() const { return !undos_.empty(); }
    // "记录库位置": the location the settings hold ("" for the default file,
    // whose path the empty box shows in grey).
    void setLocation(const QString& location, const QString& defaultPath);

public slots:
    void exportCsv();
    void saveText();
    void addToResults();
    void deleteSelected();
    void clearLibrary();
    void undo();
    void importFile();
    // "应用": checks the location typed (a file's absolute path, a
    // postgresql:// address that holds no password, or nothing for the
    // default file) and hands it on with locationChosen.
    void applyLocation();

signals:
    // "加入结果列表": these rows, with their origins, go to the result list.
    void addRowsToResults(const std::vector<quillmere::RecordRow>& rows);
    // The library's location from the next start on, checked (see applyLocation).
    void locationChosen(const QString& location);
    // A failure to tell the user, in the window's language.
    void failed(const QString& message);
    // Something the window asked the library to do is done.
    void actionDone();

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Runs `job` on the library's thread; `done` (with the job's error) back here.
    void runJob(std::function<bool(quillmere::RecordLibrary&, quillmere::IoError*)> job,
                std::function<void(bool)> done);
    // Every row the search shows, one at a time, on the library's thread.
    static bool EachShown(quillmere::RecordLibrary& library, const quillmere::LibraryQuery& query,
                          const std::function<void(const quillmere::LibraryRow&)>& each,
                          quillmere::IoError* err);
    void saveShown(bool csv);
    QString chooseSaveFile();
    bool confirm(const QString& text);
    void setStatus(const QString& text);
    void releaseUndos();

    Ui::LibraryWindow* ui;
    LibraryModel* model_;
    Answerer* answerer_;
    QFileDialog* saveDialog_ = nullptr;
    std::vector<quillmere::LibraryUndo> undos_;
    int busy_ = 0;
};
