// The flows that span the browser, the capture and the lists: a completed page
// is read and captured while batch capture is on, its records reach the result
// list, the journal keeps them, and batches page by themselves. Owns the
// capture session, the result collector, the session keeper and the batch
// runner; has no widgets of its own.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/batch_run.h"
#include "gui/main_window/capture_session.h"
#include "gui/pages/search_page.h"

class BatchRunner;
class LineListMemo;
class RecordBinding;
class ResultCollector;
class SessionKeeper;
class WebBrowser;

class CaptureController : public QObject {
    Q_OBJECT

public:
    // Records go to `resultList`; the journal goes to `journalFolder` (empty:
    // the user's state folder) and watches both lists for what is unsaved.
    // Keyword searches go to `searchHost`.
    CaptureController(const QString& journalFolder, const QString& searchHost,
                      LineListMemo* resultList, LineListMemo* filteredList,
                      QObject* parent = nullptr);
    ~CaptureController() override;

    // The browser whose completed pages are captured and which searches load.
    void attachBrowser(WebBrowser* browser);
    // Where a capture reads the record parameters at the moment it begins.
    void setRecordParameters(std::function<RecordParameters()> parameters) {
        parameters_ = std::move(parameters);
    }

    CaptureSession* captureSession() const { return session_; }
    // The result list's rows: the one truth that the list shows, the store
    // keeps and the CSV exports.
    RecordBinding* resultRows() const { return resultRows_; }
    SessionKeeper* sessionKeeper() const { return keeper_; }
    ResultCollector* resultCollector() const { return collector_; }
    BatchRunner* batchRunner() const { return runner_; }

    // Captures one page's body markup with the record parameters in force:
    // page text, capture stream, records into the result list. The scan runs
    // on after the call returns (see CaptureSession::isIdle).
    void captureMarkup(const QString& markup);

public slots:
    // "打开" and the side panel's links: the batch stops, capture goes off and
    // the browser opens `address`.
    void openAddress(const QString& address);
    // "搜索 查看网页": a search for `keyword`; the capture switch stays as it is.
    void viewSearch(const QString& keyword);
    // A batch over `keywords` (one search of one page is the default batch).
    void startBatch(const QStringList& keywords, const BatchPlan& plan);
    void stopBatch();
    // "继续": the last batch goes on from the page after the last one it counted.
    void continueBatch();
    // An earlier session's batch goes on from `from`.
    void resumeBatch(const quillmere::BatchSettings& settings, const quillmere::BatchResume& from);
    // "保存数据": the whole capture stream scanned again.
    void rescanStream();
    // "采集时去重".
    void setSkipRepeats(bool on);

signals:
    // The page text box is to show `pageText` (empty: nothing).
    void pageTextChanged(const QString& pageText);
    // A search for `keyword` starts (view search or batch step).
    void searching(const QString& keyword);
    // The browser's address changed with a completed page.
    void addressChanged(const QString& address);
    // The batch reached the security check: the browser is to come to the front.
    void verificationNeeded();
    // The user is to be called: a batch waits at the security check (or still
    // does), or a batch ended.
    void attentionNeeded(const QString& title, const QString& text);
    // Whether "继续" can go on with the last batch.
    void continuableChanged(bool can);
    // "采集时去重" as a continued batch had it.
    void skipRepeatsRestored(bool on);
    // The batch pane's text: its place, its end, or the security-check pause.
    void batchStatusChanged(const QString& text);
    // A batch began or ended; `locksStart` while it pages or has several keywords.
    void batchRunningChanged(bool running, bool locksStart);
    // The capture switch.
    void captureStateChanged(bool enabled);
    // The scan's progress in percent.
    void progress(int percent);
    // A scan was stopped by a failure.
    void failed(const QString& message);

private:
    void pageCompleted(bool ok);
    void search(const QString& keyword);
    void searchForBatch(const QString& keyword);
    // What the store keeps of a batch at `resume`.
    static std::map<std::string, std::optional<std::string>> placeValues(
        const quillmere::BatchResume& resume);
    void scanFinished(const QString& error);

    WebBrowser* browser_ = nullptr;
    QString searchHost_;
    std::function<RecordParameters()> parameters_;
    CaptureSession* session_;
    RecordBinding* resultRows_;
    ResultCollector* collector_;
    SessionKeeper* keeper_;
    BatchRunner* runner_;
    // The running batch pages or has several keywords: the buttons that start
    // a batch wait for it. A single search of one page never locks them, so a
    // page that never finishes is replaced by the next search, as always.
    bool batchLocksStart_ = false;
    // The batch is a real one (several pages or keywords): it is retried,
    // kept in the store and calls the user.
    bool batchKept_ = false;
    // For each capture or rescan queued, in order: what the store keeps with
    // its rows when its scan ends (a batch's place), and the run it belongs to.
    struct QueuedScan {
        int run = 0;
        bool counted = false;
        quillmere::BatchResume resume;  // as the page was counted
    };
    std::deque<QueuedScan> scans_;
};
