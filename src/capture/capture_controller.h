// The capture: the flows that span the pages, the capture stream and the
// result rows. A completed page is read and captured while batch capture is
// on, its records reach the result rows with their origin, the session
// writer keeps them, and batches page by themselves. Owns the capture stream,
// the result rows, the result collector, the session writer, the recovery of
// earlier sessions and the batch runner; has no widgets: the window shows
// what it does, and a run without a window drives it directly.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "capture/capture_config.h"
#include "capture/capture_plan.h"
#include "capture/record_bytes.h"
#include "core/batch_run.h"
#include "core/record_list.h"
#include "core/record_sightings.h"
#include "engines/engine_catalog.h"
#include "io/io_error.h"

class BatchRunner;
class CaptureStream;
class LibraryRecorder;
class PageSource;
class ResultCollector;
class ResultRows;
class SessionRecovery;
class SessionWriter;

class CaptureController : public QObject {
    Q_OBJECT

public:
    // Captures the pages of `pages` (which must outlive this object); keeps
    // the records in a session store in config.sessionFolder.
    CaptureController(const CaptureConfig& config, PageSource* pages, QObject* parent = nullptr);
    // The session writer writes what waits; earlier sessions restored into
    // this run go with its store.
    ~CaptureController() override;

    // Where a capture reads the scan parameters at the moment it is queued
    // (by default the window's defaults: "http://", "taobao.com", 50).
    void setScanParameters(std::function<ScanParameters()> parameters) {
        parameters_ = std::move(parameters);
    }

    PageSource* pageSource() const { return pages_; }
    CaptureStream* captureStream() const { return stream_; }
    // The result list's rows: the one truth that the list shows, the store
    // keeps and the CSV exports.
    ResultRows* resultRows() const { return resultRows_; }
    // The filtered list's rows (its owner's): the session writer keeps them
    // from now on, and a restore puts the earlier sessions' filtered lines
    // back into them.
    void keepFilteredRows(ResultRows* rows);
    ResultCollector* resultCollector() const { return collector_; }
    SessionWriter* sessionWriter() const { return writer_; }
    SessionRecovery* sessionRecovery() const { return recovery_.get(); }
    BatchRunner* batchRunner() const { return runner_; }
    // The engines the searches can go to, and those chosen (ids).
    const EngineCatalog& engineCatalog() const { return *engines_; }
    const QStringList& chosenEngines() const { return chosen_; }
    // The record library's recorder; null when the capture has no library.
    LibraryRecorder* libraryRecorder() const { return library_; }
    // The library is on and usable: captured records go into it and the
    // batch pane counts the new ones.
    bool libraryInUse() const;
    // Every capture and rescan queued so far has reached the result rows
    // (scanned, and answered by the library).
    bool isIdle() const;

    // Captures one page's body markup, as the page the source shows now (its
    // address, the search keyword in force), with the scan parameters in
    // force: page text, capture stream, records into the result rows. The scan
    // runs on after the call returns (see CaptureStream::isIdle).
    void captureMarkup(const QString& markup);

    // What became of a restore of earlier sessions.
    struct Restored {
        // No failure, or why this run's store can't hold the restored rows
        // yet: the earlier sessions stay on disk (claimed) until it does.
        quillmere::IoError notStored;
        // No failure, or what could not be deleted and why.
        quillmere::IoError notRemoved;
    };
    // Appends the rows of the sessions that sessionRecovery() claimed to the
    // result rows, in the order the sessions ran, with their origins, and
    // their filtered lists' lines to the filtered rows (keepFilteredRows);
    // they then belong to this run's store. Deletes the earlier sessions once
    // this run's store holds the rows.
    Restored restoreEarlierSessions();

public slots:
    // "打开" and the side panel's links: the batch stops, capture goes off and
    // the page source opens `address`.
    void openAddress(const QString& address);
    // "搜索 查看网页": a search for `keyword` on the first chosen engine; the
    // capture switch stays as it is.
    void viewSearch(const QString& keyword);
    // A batch over `keywords` (one search of one page is the default batch),
    // each keyword on each chosen engine in turn.
    void startBatch(const QStringList& keywords, const BatchPlan& plan);
    // The engines chosen for the searches, by id, in the catalogue's order
    // (unknown ids are left out; none left: the default engine).
    void setEngines(const QStringList& ids);
    void stopBatch();
    // "继续": the last batch goes on from the page after the last one it counted.
    void continueBatch();
    // An earlier session's batch goes on from `from`.
    void resumeBatch(const quillmere::BatchSettings& settings, const quillmere::BatchResume& from);
    // "保存数据": the whole capture stream scanned again; each record gets the
    // origin of the page it lies in.
    void rescanStream();
    // "采集时去重".
    void setSkipRepeats(bool on);
    // "只采新记录": while on, a captured record that the library (or, without
    // one, this session) saw before is not appended; it still counts as seen.
    void setNewOnly(bool on) { newOnly_ = on; }

signals:
    // The page text box is to show `pageText` (empty: nothing).
    void pageTextChanged(const QString& pageText);
    // A search for `keyword` starts (view search or batch step).
    void searching(const QString& keyword);
    // The page source's address changed with a completed page.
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
    // A scan was stopped by a failure, or its page could not be kept.
    void failed(const quillmere::IoError& error);
    // Earlier sessions that were restored could not be deleted once this
    // run's store held their rows.
    void restoredSessionsLeft(const quillmere::IoError& problem);
    // The record library was found damaged and renamed to `keptAs` (a new one
    // replaces it); said once for each file.
    void libraryDamaged(const QString& keptAs);
    // The record library can't be used; said once. Capture goes on without
    // it, and "只采新记录" compares with this session only.
    void libraryFailed(const quillmere::IoError& error);
    // The record library's server can't be reached: capture goes on, pages
    // wait for it, and "只采新记录" compares with this session only until
    // libraryBack().
    void libraryAway(const quillmere::IoError& error);
    void libraryBack();
    // A page's records were decided: `found` records, `fresh` of them new.
    void recordsSighted(int found, int fresh);

private:
    void pageCompleted(bool ok, const QUrl& url, const QString& title);
    // Whether a page's markup can hold a record at all.
    bool mayHoldRecords(const QString& markup) const;
    void queueCapture(const QString& markup, std::shared_ptr<const quillmere::Provenance> origin);
    // Loads the first result page of `keyword` on the engine `engine` (an
    // id; empty: the first chosen). False when it has no address.
    bool search(const QString& keyword, const QString& engine);
    void searchForBatch(const QString& keyword, const QString& engine);
    // What the store keeps of a batch at `resume`.
    static std::map<std::string, std::optional<std::string>> placeValues(
        const quillmere::BatchResume& resume);
    void scanFinished(const quillmere::IoError& error);
    // What the capture stream reports goes through a queue, in order: a
    // page's records wait there for the library's answer, and what follows
    // them waits behind.
    struct StreamEvent {
        enum class Kind { PageStarted, Records, Finished } kind = Kind::Records;
        QStringList records;
        RecordBytes bytes;
        std::shared_ptr<const quillmere::Provenance> origin;
        bool rescan = false;
        // Records: the library's answer came (or none is awaited).
        bool ready = true;
        std::optional<std::vector<bool>> known;
        quillmere::IoError error;  // Finished
    };
    void queueEvent(StreamEvent event);
    void pumpEvents();
    void handleRecords(StreamEvent& event);
    // Rows restored from earlier sessions that their library had not got yet.
    void feedLibrary(const std::vector<quillmere::RecordRow>& rows);
    // Deletes the restored earlier sessions once this run's store holds them.
    void removeRestoredWhenStored();

    PageSource* pages_;
    std::shared_ptr<const EngineCatalog> engines_;
    QStringList chosen_;
    std::function<ScanParameters()> parameters_;
    CaptureStream* stream_;
    ResultRows* resultRows_;
    // The filtered list's rows, once given; not owned.
    QPointer<ResultRows> filteredRows_;
    ResultCollector* collector_;
    SessionWriter* writer_;
    std::unique_ptr<SessionRecovery> recovery_;
    BatchRunner* runner_;
    LibraryRecorder* library_ = nullptr;
    bool newOnly_ = false;
    // The records this session saw, for "只采新记录".
    quillmere::SeenRecords seen_;
    std::deque<StreamEvent> events_;
    // For each capture or rescan queued whose scan has not reported its end:
    // whether it is a rescan.
    std::deque<bool> arriving_;
    // The library holds every captured row up to this position of the
    // result rows (kept in the store with each page); a row it could not
    // take stops it for this session.
    std::int64_t libraryThrough_ = 0;
    std::int64_t libraryThroughKept_ = -1;
    bool libraryGap_ = false;
    // Restored rows are on their way into the library.
    bool feeding_ = false;
    // The change that handed the restored rows to the store.
    std::uint64_t restoredTicket_ = 0;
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
