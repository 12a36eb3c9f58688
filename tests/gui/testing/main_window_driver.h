// Drives the main window the way a user does: by what they mean to do
// ("search for this", "filter the records", "save to that file") rather than
// by the window's insides. It builds the program the way main.cc does: the
// capture (its page source, its controller), then the window handed it.
// Every control is found by its object name; every object that is not a
// control (the capture stream, the session writer, the lists' line adapters,
// the dialogs, ...) is reached through one private accessor of this class. The GUI tests, the
// benches and the screenshot tool all go through it, so that a change in how the window is put
// together changes this file only.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDateTime>
#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "gui/dialogs/restore_offer.h"
#include "gui/language/window_language.h"
#include "gui/main_window/handler_guard.h"
#include "gui/main_window/main_window_config.h"
#include "io/text_file_save.h"
#include "testing/local_http_server.h"

class AboutDialog;
class BatchRunner;
class CaptureController;
class CaptureStream;
class GivenAnswers;
class InstructionsDialog;
class KeywordListDialog;
class LibraryWindow;
class LineListMemo;
class MainWindow;
class ParameterDialog;
class QAction;
class QFileDialog;
class PageSource;
class QTimer;
class ResultCollector;
class ResultRows;
class SessionWriter;
class WebBrowser;

// Stops the program with a message naming what was looked for.
[[noreturn]] void NoChildNamed(const QObject* root, const char* type, const QString& name);

// The child of `root` (at any depth) named `name` and of type T. There must
// be one: a missing control stops the program with a message naming it.
template <typename T = QWidget>
T* ChildNamed(const QObject* root, const QString& name) {
    T* child = root->findChild<T*>(name);
    if (child == nullptr) NoChildNamed(root, T::staticMetaObject.className(), name);
    return child;
}

// The whole content of the file at `path`, or "<missing>" when it can't be read.
QByteArray ReadFile(const QString& path);

// A window whose addresses all lead to `server`: the shop's start page
// "/shop/", the side panel's "/shop" and "/forum", and the searches "/s?wd=".
// Its session store goes to `sessionFolder`, and the banner collapses after
// `bannerMs`.
MainWindowConfig LocalSiteConfig(const LocalHttpServer& server, const QString& sessionFolder,
                                 int bannerMs);
// The same for a server on 127.0.0.1:`port` (one that another process runs).
MainWindowConfig LocalSiteConfig(quint16 port, const QString& sessionFolder, int bannerMs);

class MainWindowDriver {
public:
    // The three pages of the page control, in their order.
    enum class Page { Browse, Search, Results };
    // The three line lists: the page text box, the result list, the filtered list.
    enum class List { PageText, Results, Filtered };

    // What the real save dialog met while answerSaveDialog() answered it.
    struct SaveDialogLog {
        int shown = 0;              // save dialogs answered
        QStringList proposedNames;  // the file name each offered when it opened
        int replaceQuestions = 0;   // "replace the existing file?" questions answered
    };

    // Builds the capture with config.capture and the window around it with
    // `config`, as main.cc does, the window asking the driver's own answerer
    // (config.answerer is not used): closing never asks, any other question
    // is shown until a test answers it (answerRestore, answerSave, ...).
    // show() puts the window on screen.
    explicit MainWindowDriver(const MainWindowConfig& config = {});
    ~MainWindowDriver();
    MainWindowDriver(const MainWindowDriver&) = delete;
    MainWindowDriver& operator=(const MainWindowDriver&) = delete;

    // The window as a plain main window: show, resize, close, geometry.
    QMainWindow* window() const;
    // The addresses, delay and questions the window was built with.
    const MainWindowConfig& config() const;
    // Shows the window and waits until it is on screen.
    ::testing::AssertionResult show(int timeout_ms = 5000);
    // Shows the window as the program does: fitted into the primary screen's
    // free area and centred there.
    ::testing::AssertionResult showOnScreen(int timeout_ms = 10000);
    // Waits until the browser has completed its first page (the start page).
    ::testing::AssertionResult waitForStartPage(int timeout_ms = 20000) const;

    // A control of the window by object name; it must exist.
    template <typename T = QWidget>
    T* widget(const QString& name) const {
        return ChildNamed<T>(window(), name);
    }
    // A menu entry or command of the window by object name; it must exist.
    QAction* action(const QString& name) const;
    // The embedded browser.
    WebBrowser* browser() const;
    // The page the browser shows says once more that it completed, as the
    // engine may for the same page: the window's completion handler runs again.
    void repeatPageCompleted();

    // --- The page control.
    void showPage(Page page);
    Page currentPage() const;

    // --- The keyboard alone: the focus moves as the user's keys move it.
    // Gives the focus to the control named `name` (its page first shown).
    void focusControl(const QString& name);
    // Presses a key where the focus is, as the user would.
    void pressKeyOnFocus(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // The object name of the control that has the focus (a box's inner
    // editor counts as the box); empty when nothing has it.
    QString focusedControl() const;

    // --- "查找信息 | 参数设置": searching and the record parameters.
    void setKeyword(const QString& keyword);
    // "搜  索 / 批量查找数据": capture on, then the search page in the browser.
    void batchSearch(const QString& keyword);
    // "搜索 查看网页": the search page, the capture switch as it was.
    void viewSearch(const QString& keyword);
    void setPrefix(const QString& prefix);
    void setMarker(const QString& marker);
    void setWindowLength(qint64 length);
    // Types `text` into the window length box, as a user may type anything.
    void typeWindowLength(const QString& text);
    // Enter pressed in the keyword box.
    void pressEnterInKeywordBox();
    // What the boxes hold: the keyword, prefix and marker, the keyword's
    // history (newest first), the window length as the scan takes it
    // (larger values clamped).
    QString keyword() const;
    QStringList keywordHistory() const;
    QString prefix() const;
    QString marker() const;
    qint64 windowLength() const;
    // 文件(File) → "清除历史".
    void clearHistories();
    // "保存数据" (disabled, so its click is sent here): the whole stream scanned again.
    void rescan();
    // "保存数据" can be clicked.
    bool canRescan() const;

    // --- "浏览网页": the address bar and the browser.
    // Types `address` into the address box and clicks "打开".
    void openAddress(const QString& address);
    // Clicks "打开" with the address box as it is.
    void clickOpen();
    // Types `address` into the address box and presses Enter.
    void enterAddress(const QString& address);
    // "后退", "前进", "刷新".
    void goBack();
    void goForward();
    void reload();
    // Clicks the side panel's link item named `item` ("shopLinkItem", "forumLinkItem", ...).
    void clickSideLink(const QString& item);
    // The address box's text.
    QString address() const;
    // Waits until the address box shows `address`: the browser has reached it.
    ::testing::AssertionResult waitForAddress(const QString& address, int timeout_ms = 20000) const;
    // Goes to `address` from inside the shown page, as a link would: the
    // capture switch stays as it is.
    void followLink(const QString& address);
    // Waits until the browser has answered every script call made before
    // (see BrowserSettled), so that "nothing happened" can be checked at once.
    ::testing::AssertionResult browserSettled() const;

    // --- Capture.
    bool captureEnabled() const;
    void setCaptureEnabled(bool enabled);
    // Captures `markup` as a completed page's body with the parameters the
    // layout holds; the scan runs on after the call (see waitForCapture()).
    void captureMarkup(const QString& markup);
    // Every capture and rescan queued so far has been scanned and its records
    // shown (with a record library: after its answer).
    bool captureIdle() const;
    // Waits until the capture is idle.
    ::testing::AssertionResult waitForCapture(int timeout_ms = 60000) const;
    // How often the capture went idle since the window was built.
    int captureIdles() const;
    // Every step the capture's progress reported since the window was built.
    QList<int> captureProgress() const;
    qint64 streamSize() const;
    std::string streamBytes() const;

    // --- The line lists.
    QStringList lines(List list) const;
    qint64 lineCount(List list) const;
    QString line(List list, qint64 index) const;
    QString text(List list) const;
    std::string bytes(List list) const;
    void append(List list, const QString& line);
    void appendLines(List list, const QStringList& lines);
    // Empties the list itself, without its "CLR" button.
    void clearList(List list);
    // Replaces the list's text as typing or pasting would.
    void setListText(List list, const QString& text);
    // The keyboard and the mouse on a list's text box, as the user works
    // them: a click into the box (which then has the focus), a key pressed
    // `times` times, text typed key by key.
    void clickIn(List list);
    void pressKey(List list, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                  int times = 1);
    void typeText(List list, const QString& text);
    // Puts `text` into the list's box at `column` of raw line `line` (both
    // from 0; the line after the last line break is the last raw line), as
    // one paste: one change of the text.
    void pasteAt(List list, qint64 line, qint64 column, const QString& text);
    // The same at the very end of the box.
    void pasteAtEnd(List list, const QString& text);
    // Ctrl+Z in the list.
    void undoIn(List list);
    // Puts `text` on the clipboard and pastes it into the list's box with
    // Ctrl+V, at the box's cursor, as the user pastes.
    void pasteWithKeys(List list, const QString& text);
    // Clicks into the list and puts the cursor at the end of raw line `line`
    // (from 0), at once however long the list is.
    void placeCursorAtLineEnd(List list, qint64 line);
    // Opens the list's context menu and picks the entry named `actionName`,
    // which must be there and enabled; `caption` receives its text.
    ::testing::AssertionResult chooseFromListMenu(List list, const QString& actionName,
                                                  QString* caption = nullptr);
    // Clicks into the list and goes with the keyboard to the start of line
    // `index` (from 0): Ctrl+Home, Down `index` times, Home.
    void goToLine(List list, qint64 index);
    // The part of the list's text box that paints its lines (benches time its paints).
    QWidget* listView(List list) const;
    // Calls `changed` whenever the list changes, while `context` lives.
    QMetaObject::Connection onListChanged(List list, QObject* context,
                                          std::function<void()> changed);
    // Shorthands: the result list's lines, their number, the filtered list's
    // lines and the page text.
    QStringList records() const { return lines(List::Results); }
    qint64 recordCount() const { return lineCount(List::Results); }
    QStringList filteredRecords() const { return lines(List::Filtered); }
    QString pageText() const { return text(List::PageText); }

    // --- "查找结果显示": counters, the filter, clearing, repeats, saving.
    QString resultCounterText() const;
    QString filteredCounterText() const;
    // Sets the bounds and the keyword boxes, then clicks "筛选".
    void filter(qint64 lo, qint64 hi, const QString& required = {}, const QString& excluded = {});
    // Fills "必要关键字" and "排除关键字" (without "筛选").
    void setFilterWords(const QString& required, const QString& excluded);
    // Sets the length filter's bounds (without "筛选"), and types them as text.
    void setFilterBounds(qint64 lo, qint64 hi);
    void typeFilterBounds(const QString& lo, const QString& hi);
    // The bounds as the boxes hold them, as numbers and as the boxes show them.
    qint64 minLength() const;
    qint64 maxLength() const;
    QString minLengthText() const;
    // Clicks "筛选" with the bounds and keyword boxes as they are.
    void runFilter();
    void clearResults();   // "CLR" beside the result list
    void clearFiltered();  // "CLR" beside the filtered list
    void removeResultRepeats();
    void removeFilteredRepeats();
    void saveResults();   // "保存为文本文件" of the result list
    void saveFiltered();  // "保存为文本文件" of the filtered list
    void exportCsv();     // "导出CSV"
    // The result list as the CSV table would save it.
    QByteArray csv() const;
    // The clock that stamps each captured record.
    void setRecordClock(std::function<QDateTime()> clock);
    // "采集时去重" is in effect.
    bool skipsRepeats() const;
    // Clicks "采集时去重" when it is not as `on` says.
    void setSkipRepeats(bool on);
    // "只采新记录" is ticked.
    bool newOnly() const;
    // Clicks "只采新记录" when it is not as `on` says.
    void setNewOnly(bool on);

    // --- Questions, all through the window's one answerer.
    // The offer of earlier sessions' records at start is answered by
    // `answer` (called with the records offered and where an unfinished
    // batch stopped, empty when none did); null: the box is shown. Give it
    // before the window's events run (it asks right after it is built).
    void answerRestore(
        std::function<RestoreAnswer(qint64 records, const QString& batchPlace)> answer);
    // The text of every offer of earlier sessions' records this window made,
    // as the box says it, answered or shown.
    QStringList restoreQuestions() const;
    // The close question (lines not saved) is answered by `quit`: true
    // closes ("退出"); null: the box is shown. By default it closes.
    void answerClose(std::function<bool()> quit);
    // The next save question is answered with `file` without showing the
    // dialog; an empty name cancels.
    void answerSave(const QString& file);
    // The next "replace the existing file?" question of a save answered by
    // answerSave() is answered with `replace`.
    void answerReplace(bool replace);
    // How many replace questions the answers given beforehand have met.
    int replaceQuestions() const;
    // The next real save dialog is answered with `file` (cancelled when
    // empty), and its replace question with `confirmReplace`; declining
    // cancels the dialog then. Call before the click that saves.
    void answerSaveDialog(const QString& file, bool confirmReplace = true);
    const SaveDialogLog& saveDialogLog() const { return saveDialogLog_; }
    // Replaces the write call used when saving a list (empty: the system's own).
    void setSaveWrite(quillmere::WriteFunction write);
    // Calls `chosen` with the file of every save, before the list is written.
    QMetaObject::Connection onSaveFileChosen(QObject* context,
                                             std::function<void(const QString&)> chosen);
    // Replaces how a failing handler is reported (empty: a message box).
    ErrorReporter setErrorReporter(ErrorReporter reporter);

    // --- Batches that page by themselves, and the status panes.
    // "页数", "间隔最小" and "间隔最大".
    // The pauses before a failed batch page is requested again and the
    // longest wait for a page (the driver starts with 100 ms pauses).
    void setRetryPlan(const QList<int>& retryDelaysMs, int loadLimitMs);
    void setBatch(int pages, int minSeconds = 0, int maxSeconds = 0);
    // What "页数", "间隔最小" and "间隔最大" hold.
    int pageCount() const;
    int delayMin() const;
    int delayMax() const;
    // "搜  索 / 批量查找数据", "批量关键字" and "停止" can be clicked.
    bool canStartBatch() const;
    bool canOpenKeywordList() const;
    bool canStopBatch() const;
    // Clicks "批量关键字"; the keyword-list dialog it opens.
    KeywordListDialog* openKeywordList();
    // Puts `lines` into the open keyword list's box; "取消" closes the list.
    void fillKeywordList(const QString& lines);
    void cancelKeywordList();
    // Opens the keyword list, fills it with `lines` and clicks "开始".
    ::testing::AssertionResult startKeywordList(const QString& lines);
    // Clicks "导入" of the keyword list, its file question answered with
    // `path`; the dialog's importFinished says when the import has ended.
    void importKeywordFile(const QString& path);
    // Clicks "导入" of the keyword list, its file question answered with
    // `path`, and waits until the import has ended; `read` receives whether
    // the file was read.
    ::testing::AssertionResult importKeywordFileAndWait(const QString& path, bool* read,
                                                        int timeout_ms = 10000);
    // Puts `lines` into the open keyword list's templates box and clicks "组合";
    // the line under the templates says a template without {kw}.
    void combineTemplates(const QString& lines);
    QString templatesText() const;
    QString templateStatus() const;
    // The keyword list's text box, and the line under it.
    QString keywordListText() const;
    QString keywordListStatus() const;
    // --- The search engines.
    // Ticks or clears the engine `id`: one of the four boxes (百度 谷歌 雅虎
    // 搜搜: baidu google yahoo sogou) clicked, or its item in the list that
    // "更多引擎…" opens. The last ticked engine can't be cleared.
    void setEngineTicked(const QString& id, bool on);
    // Ticks exactly the engines `ids`, in any order.
    void chooseEngines(const QStringList& ids);
    // The ticked engines, in the boxes' and the list's order.
    QStringList chosenEngines() const;
    // The captions of the list "更多引擎…" opens, in order.
    QStringList moreEngineCaptions();
    void stopBatch();      // "停止"
    void continueBatch();  // "继续"
    bool canContinueBatch() const;
    // The flows of capture and batches, for the signals tests wait on.
    CaptureController* controller() const;
    bool batchRunning() const;
    QString batchStatusText() const;
    // The batch pane says the batch has ended ("批量结束：...", or its English).
    bool batchEnded() const;
    QString captureStatusText() const;
    // The status bar's progress bar.
    int progressValue() const;

    // --- The session store.
    // Returns once every row handed to the session store is on disk.
    void waitForStore() const;
    // The session database (empty until something was stored).
    QString storePath() const;
    // How often the session store reported it can't be written since the
    // window was built.
    int storeFailures() const;
    // Every change handed to the session store is on disk (after a failure:
    // it has caught up).
    bool storeCaughtUp() const;
    // What the status bar's session store pane says.
    QString storePaneText() const;
    // The status bar's passing message (empty when there is none).
    QString statusMessage() const;

    // --- Settings, and the end by a signal.
    // A changed setting waits to be written (it is within half a second).
    bool settingsPending() const;
    // Waits until no changed setting waits to be written.
    ::testing::AssertionResult waitForSettings(int timeout_ms = 5000) const;
    // SIGTERM, SIGINT and SIGHUP close the window from now on, as they do
    // the program's: asking nothing, then ending the event loops.
    void endOnTerminationSignals();

    // --- The language and the instructions.
    // Picks 语言(Language) → 中文 or English; when this returns, every widget
    // has been told of the change (QEvent::LanguageChange) and speaks it.
    void setLanguage(UiLanguage language);
    // The language whose item of the language menu is ticked.
    UiLanguage languageTicked() const;
    // Picks 使用说明(Instructions); the window it shows, on screen (null when
    // it did not show).
    InstructionsDialog* openInstructions();

    // --- The record library's window (文件(File) → "记录库…").
    // Opens it and waits until it is on screen and shows its first rows
    // (null when it did not open).
    LibraryWindow* openLibrary();
    // Every action asked of the library is done and the rows shown are read.
    bool libraryIdle() const;
    // Waits until libraryIdle().
    ::testing::AssertionResult waitForLibrary(int timeout_ms = 20000) const;
    // The rows the window shows, each as its cells joined with " | " (the
    // times left out unless `withTimes`).
    QStringList libraryRows(bool withTimes = false) const;
    // Types `text` into its search box, each character a keystroke.
    void searchLibrary(const QString& text);
    // Sorts by `column` (0: 记录 … 5: 次数) as a click on its header does.
    void sortLibrary(int column, Qt::SortOrder order);
    // Selects the rows shown at these places.
    void selectLibraryRows(const QList<int>& rows);
    // "导出CSV" / "保存为文本文件" into `file`; "加入结果列表"; "导入…" of `file`.
    void exportLibraryCsv(const QString& file);
    void saveLibraryText(const QString& file);
    void addLibraryToResults();
    void importIntoLibrary(const QString& file);
    // "删除所选" and "清空记录库", their question answered with `confirm`;
    // "撤销".
    void deleteLibrarySelection(bool confirm);
    void clearLibrary(bool confirm);
    void undoLibrary();
    bool canUndoLibrary() const;
    QString libraryStatusText() const;
    // Types `location` into "记录库位置" and presses "应用".
    void setLibraryLocation(const QString& location);
    // What "记录库位置" shows: its text, or its grey default when empty.
    QString libraryLocationShown() const;

    // --- Modal windows.
    // Calls `answer` with the active modal window (a dialog, a message box,
    // Qt's file dialog), from inside its own event loop, whenever one is
    // active, until `answer` returns true: it has answered that window
    // (clicked a button, closed it). Call before the step that opens it.
    void answerModal(std::function<bool(QWidget* modal)> answer);

    // --- The menu's dialogs, the notification area, the banner.
    // The About dialog: null until the first click on "About".
    AboutDialog* createdAboutDialog() const;
    bool parameterDialogVisible() const;
    bool hasTrayIcon() const;
    bool trayIconVisible() const;
    QIcon trayIconPicture() const;
    // The notification-area icon clicked for `reason`.
    void activateTrayIcon(QSystemTrayIcon::ActivationReason reason);
    bool bannerTimerActive() const;
    int bannerInterval() const;
    // How often the banner's timer fired since the window was built.
    int bannerTicks() const;

private:
    // The window's parts that are not controls: one accessor each.
    CaptureStream* stream() const;
    SessionWriter* writer() const;
    ResultCollector* collector() const;
    BatchRunner* runner() const;
    LineListMemo* resultMemo() const;
    LineListMemo* filteredMemo() const;
    LineListMemo* pageTextMemo() const;
    GivenAnswers& answers() const;
    QFileDialog* saveDialog() const;
    KeywordListDialog* keywordListDialog() const;
    QSystemTrayIcon* trayIcon() const;
    AboutDialog* aboutDialog() const;
    ParameterDialog* parameterDialog() const;
    QTimer* bannerTimer() const;

    LineListMemo* memo(List list) const;
    // The rows behind a list of records; null for the page text.
    ResultRows* rows(List list) const;
    // One look at the modal dialogs while answerSaveDialog() answers.
    void answerSaveDialogStep();

    // Whom the window asks; made first, it goes last.
    std::shared_ptr<GivenAnswers> answers_;
    // As main.cc: the capture first, the window handed it last (and so gone first).
    std::unique_ptr<PageSource> pages_;
    std::unique_ptr<CaptureController> capture_;
    std::unique_ptr<MainWindow> window_;
    int pagesCompleted_ = 0;
    int captureIdles_ = 0;
    QList<int> captureProgress_;
    int storeFailures_ = 0;
    int bannerTicks_ = 0;

    // The real save dialog's answer being given.
    enum class SaveDialogStep { Idle, WaitForDialog, WaitForQuestion, CancelDialog };
    SaveDialogStep saveDialogStep_ = SaveDialogStep::Idle;
    QString saveDialogFile_;
    bool saveDialogConfirm_ = true;
    QTimer* saveDialogPoll_ = nullptr;
    SaveDialogLog saveDialogLog_;
};

// Readable failure messages for the page and list names.
void PrintTo(MainWindowDriver::Page page, std::ostream* os);
void PrintTo(MainWindowDriver::List list, std::ostream* os);
