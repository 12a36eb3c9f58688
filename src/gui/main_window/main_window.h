// The main window: the browser with its address bar, the search page, the
// result page, the side panel, the menu and the status bar. Every control comes
// from main_window.ui under its own object name. The class is split by concern:
//   main_window.cc             construction, wiring, banner, notification area
//   main_window_navigation.cc  the open command, the keyword searches, the links
//   main_window_capture.cc     completed documents, page capture, the rescan
//   main_window_result_page.cc counters, the length filter, clearing and saving
//   main_window_menu.cc        the menu's dialogs
//   main_window_batch.cc       batches that page by themselves, the keyword
//                              list, the browser's buttons, the status panes
//   main_window_records.cc     repeats, the CSV table, the File menu, settings
//   main_window_keeping.cc     the session journal and the close question
#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>

#include "gui/main_window/capture_session.h"
#include "gui/main_window/dialog_answers.h"
#include "gui/main_window/handler_guard.h"
#include "gui/main_window/main_window_config.h"
#include "io/text_file_save.h"

class AboutDialog;
class BatchRunner;
class KeywordListDialog;
class ResultCollector;
class LineListMemo;
class ParameterDialog;
class QCloseEvent;
class SessionKeeper;
class QEvent;
class QFileDialog;
class QSystemTrayIcon;
class QTimer;

namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // Builds the layout, starts the banner timer and sends the browser to the
    // start page.
    explicit MainWindow(const MainWindowConfig& config = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The fixed addresses and the banner delay this window was built with.
    const MainWindowConfig& config() const { return config_; }
    // The controls of the layout, by object name.
    Ui::MainWindow* controls() const { return ui; }

    // The batch-capture switch and the capture stream.
    CaptureSession* captureSession() const { return session_; }
    // Captures one page's body markup with the record parameters the layout
    // holds now: page text, capture stream, records into the result list.
    // The scan runs on after the call returns (see CaptureSession::isIdle).
    void captureMarkup(const QString& markup);
    // The session journal and what is unsaved.
    SessionKeeper* sessionKeeper() const { return keeper_; }
    // The record prefix, marker and window length as the layout holds them.
    RecordParameters recordParameters() const;

    // The three memos as line lists: the page text, the result list and the
    // filtered list.
    LineListMemo* pageText() const { return pageText_; }
    LineListMemo* resultList() const { return resultList_; }
    LineListMemo* filteredList() const { return filteredList_; }

    // Fires once, when the banner is to be hidden.
    QTimer* bannerTimer() const { return bannerTimer_; }
    // Null where the desktop offers no notification area.
    QSystemTrayIcon* trayIcon() const { return trayIcon_; }
    // The save dialog both lists share.
    QFileDialog* saveDialog() const { return saveDialog_; }
    // The About dialog: null until the first click on "About".
    AboutDialog* aboutDialog() const { return aboutDialog_; }
    // The parameter-settings dialog, created hidden with the window.
    ParameterDialog* parameterDialog() const { return parameterDialog_; }

    // Answers for the next save questions, taken instead of showing the save
    // dialog.
    DialogAnswers& dialogAnswers() { return answers_; }
    // Batches that page by themselves, and the keyword-list dialog that starts them.
    BatchRunner* batchRunner() const { return batchRunner_; }
    KeywordListDialog* keywordListDialog() const { return keywordListDialog_; }
    // What the result list knows of its records: repeats and where each came from.
    ResultCollector* resultCollector() const { return collector_; }

    // Replaces the write call used when saving a list (empty: the system's own).
    void setSaveWrite(quillmere::WriteFunction write) { saveWrite_ = std::move(write); }
    // Replaces how a failing handler is reported (empty: a message box).
    ErrorReporter setErrorReporter(ErrorReporter reporter);

signals:
    // A save has its file, chosen in the save dialog or given beforehand; the
    // list is written next.
    void saveFileChosen(const QString& file);

protected:
    // Minimising hides the taskbar entry while the notification-area icon is shown.
    void changeEvent(QEvent* event) override;
    // Asks first when a list holds lines not saved since they last changed.
    void closeEvent(QCloseEvent* event) override;

private slots:
    // Browse page and side panel (main_window_navigation.cc).
    void openAddress();
    void viewSearch();
    void batchSearch();
    void openShop();
    void openForum();

    // Page capture (main_window_capture.cc).
    void documentCompleted(bool ok);
    void rescanStream();
    void showPageText(const QString& pageText);
    void appendRecords(const QStringList& records);
    void showProgress(int percent);
    void applyProgress();
    void finishScan(qint64 records, const QString& error);

    // Session journal (main_window_keeping.cc).
    void offerOrphanJournals();
    void showJournalFailure(const QString& message);

    // Result page (main_window_result_page.cc).
    void resultListChanged();
    void filteredListChanged();
    void runLengthFilter();
    void clearResultList();
    void clearFilteredList();
    void saveResultList();
    void saveFilteredList();

    // Menu (main_window_menu.cc).
    void showParameters();
    void showAbout();

    // Batches, the browser's buttons and the status panes (main_window_batch.cc).
    void showKeywordList();
    void startKeywordList(const QStringList& keywords);
    void stopBatch();
    void searchForBatch(const QString& keyword);
    void askForVerification();
    void batchRunningChanged(bool running);
    void showCaptureState(bool enabled);
    void goBack();
    void goForward();
    void reloadPage();

    // Repeats, the CSV table and the File menu (main_window_records.cc).
    void removeResultRepeats();
    void removeFilteredRepeats();
    void exportCsv();
    void clearHistories();

    // Banner and notification area (main_window.cc).
    void collapseBanner();
    void restoreFromTray();

private:
    void createComponents();
    // Connects every control to its slot, each behind the handler guard.
    void connectControls();
    void connectBatchControls();
    void connectRecordControls();
    // Starts a batch over `keywords` with the pages and pauses the layout holds.
    void startBatch(const QStringList& keywords);
    // Puts the record prefix and marker at the top of their histories.
    void rememberRecordParameters();
    // Reads and stores what the window remembers between runs.
    void loadSettings();
    void saveSettings();
    // Sends the browser to the search address for `keyword`.
    void SearchKeyword(const QString& keyword);
    // The file to save to, from the save dialog or the answers given
    // beforehand; empty when the user cancelled.
    QString chooseSaveFile();
    // Asks for a file name with the save dialog and saves `list` there.
    void saveList(const LineListMemo* list);
    // Asks for a file name with the save dialog and saves what `bytes` gives
    // then. False when the user cancelled.
    bool saveBytes(const std::function<std::string()>& bytes);

    Ui::MainWindow* ui = nullptr;
    MainWindowConfig config_;
    HandlerGuard guard_;
    CaptureSession* session_ = nullptr;
    SessionKeeper* keeper_ = nullptr;
    LineListMemo* pageText_ = nullptr;
    LineListMemo* resultList_ = nullptr;
    LineListMemo* filteredList_ = nullptr;
    QTimer* bannerTimer_ = nullptr;
    // Paces the progress bar; the percent it is to show next.
    QTimer* progressTimer_ = nullptr;
    int pendingProgress_ = 0;
    QSystemTrayIcon* trayIcon_ = nullptr;
    QFileDialog* saveDialog_ = nullptr;
    AboutDialog* aboutDialog_ = nullptr;
    ParameterDialog* parameterDialog_ = nullptr;
    KeywordListDialog* keywordListDialog_ = nullptr;
    BatchRunner* batchRunner_ = nullptr;
    // The running batch pages or has several keywords: the buttons that start
    // a batch wait for it. A single search of one page never locks them, so a
    // page that never finishes is replaced by the next search, as always.
    bool batchLocksStart_ = false;
    ResultCollector* collector_ = nullptr;
    DialogAnswers answers_;
    quillmere::WriteFunction saveWrite_;
    // The file the save dialog returned last; offered again at the next save.
    QString lastSavedFile_;
};
