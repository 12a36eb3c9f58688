// The main window: a shell around the pages. It holds the tabs with the browse,
// search and results pages, the side panel, the status bar and the menu, and
// wires them to the capture controller it is handed (main.cc builds it, as
// the application's own object, and the window shows what it does); it owns
// the window's own chrome: the notification-area icon, the About, settings
// and instructions dialogs, the language menu, the close question and the
// offer of earlier sessions' records.
#pragma once

#include <QMainWindow>
#include <memory>

#include "gui/language/window_language.h"
#include "gui/main_window/handler_guard.h"
#include "gui/main_window/main_window_config.h"
#include "io/io_error.h"

class AboutDialog;
class BrowsePage;
class CaptureController;
class InstructionsDialog;
class LibraryWindow;
class MainStatusBar;
class ParameterDialog;
class QCloseEvent;
class QEvent;
class QScreen;
class QSystemTrayIcon;
class ResultsPage;
class SearchPage;
class SettingsWriter;
class SidePanel;

namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // Builds the layout around `capture` (which must outlive the window), shows
    // its pages in the browser and sends them to the start page; the records
    // of earlier sessions that ended without a clean exit are offered back
    // once the event loop runs.
    explicit MainWindow(CaptureController* capture, const MainWindowConfig& config = {},
                        QWidget* parent = nullptr);
    ~MainWindow() override;

    // The fixed addresses and the banner delay this window was built with.
    const MainWindowConfig& config() const { return config_; }

    BrowsePage* browsePage() const;
    SearchPage* searchPage() const;
    ResultsPage* resultsPage() const;
    SidePanel* sidePanel() const;
    MainStatusBar* mainStatusBar() const;
    CaptureController* controller() const { return controller_; }

    // Null where the desktop offers no notification area.
    QSystemTrayIcon* trayIcon() const { return trayIcon_; }
    // Null until first shown.
    AboutDialog* aboutDialog() const { return aboutDialog_; }
    ParameterDialog* parameterDialog() const { return parameterDialog_; }
    InstructionsDialog* instructionsDialog() const { return instructionsDialog_; }
    // "记录库…"'s window; null until it was first opened.
    LibraryWindow* libraryWindow() const;

    // 语言(Language) → 中文 or English: the whole window speaks `language` at
    // once; it is remembered with the other settings.
    void setLanguage(UiLanguage language);

    // Replaces how a failed action is reported (empty: a message box).
    ErrorReporter setErrorReporter(ErrorReporter reporter);
    // The guard that reports failures over this window (the application
    // delivers every event inside it).
    const HandlerGuard& handlerGuard() const { return guard_; }

    // Closes the way a user closes it, but asking nothing: the settings are
    // written and the session store's queue with them; the store stays on
    // disk for the next start when a list holds unsaved lines, and goes as
    // at a clean exit when none does.
    void closeForSignal();
    // From now on SIGTERM, SIGINT and SIGHUP close the window that way and
    // end the application's event loop (with status 0).
    void endOnTerminationSignals();

    // Writes the settings a moment after they change.
    SettingsWriter* settingsWriter() const { return settingsWriter_.get(); }

    // Fits the window into the screen's free area (a small screen, or a
    // large display scale, may hold less than the design size) and centres
    // it there.
    void placeOnScreen(const QScreen& screen);

protected:
    // Minimising hides the taskbar entry while the notification-area icon is
    // shown. A change of language is said again in the menu, the tabs and
    // the status panes.
    void changeEvent(QEvent* event) override;
    // Asks first when a list holds lines not saved since they last changed.
    void closeEvent(QCloseEvent* event) override;

private slots:
    void showBrowsePage();
    void showParameters();
    void showAbout();
    void showInstructions();
    // 文件(File) → "记录库…": the record library's window.
    void showLibrary();
    void clearHistories();
    void offerEarlierSessions();
    void restoreFromTray();
    void reportFailure(const QString& message);
    // Asks for the user's attention: the taskbar entry, and a message from
    // the notification-area icon where the desktop has one.
    void callAttention(const QString& title, const QString& text);

private:
    void createTrayIcon();
    void connectPages();
    void saveSettings();
    void showStoreState();
    // Says the engine files that were left out, once.
    void reportEngineProblems();

    Ui::MainWindow* ui;
    MainWindowConfig config_;
    HandlerGuard guard_;
    CaptureController* controller_ = nullptr;
    QSystemTrayIcon* trayIcon_ = nullptr;
    AboutDialog* aboutDialog_ = nullptr;
    ParameterDialog* parameterDialog_ = nullptr;
    InstructionsDialog* instructionsDialog_ = nullptr;
    LibraryWindow* libraryWindow_ = nullptr;
    bool settingsFailureReported_ = false;
    std::unique_ptr<SettingsWriter> settingsWriter_;
    bool closingForSignal_ = false;
    // Why the session store can't be written, as the store said it, and how
    // many records wait for it; or that it has caught up (shown in the
    // status bar's store pane in the language in force).
    quillmere::IoError storeFailure_;
    qint64 recordsBehind_ = 0;
    bool storeCaughtUp_ = false;
    // The record library can't be used (said in the same pane).
    bool libraryUnusable_ = false;
    // The library's server can't be reached / came back after it could not.
    bool libraryAway_ = false;
    bool libraryCaughtUp_ = false;
};
