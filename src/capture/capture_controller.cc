#include "capture/capture_controller.h"

#include <QDateTime>
#include <QPointer>
#include <memory>
#include <optional>
#include <string>

#include "capture/batch_runner.h"
#include "capture/capture_stream.h"
#include "capture/library_recorder.h"
#include "capture/page_source.h"
#include "capture/result_collector.h"
#include "capture/result_rows.h"
#include "capture/session_recovery.h"
#include "capture/session_values.h"
#include "capture/session_writer.h"
#include "core/batch_run.h"

namespace {

// Seconds since 1970 of a capture time (ISO 8601 with its offset); 0 when it
// can't be read.
std::int64_t SecondsOf(const std::string& iso) {
    const QDateTime when = QDateTime::fromString(QString::fromStdString(iso), Qt::ISODate);
    return when.isValid() ? when.toSecsSinceEpoch() : 0;
}

}  // namespace

CaptureController::CaptureController(const CaptureConfig& config, PageSource* pages,
                                     QObject* parent)
    : QObject(parent),
      pages_(pages),
      engines_(config.engines ? config.engines
                              : std::make_shared<const EngineCatalog>(EngineCatalog::load())),
      chosen_{EngineCatalog::defaultId()},
      parameters_([] {
          return ScanParameters{"http://", "taobao.com", 50};
      }),
      stream_(new CaptureStream(this)),
      resultRows_(new ResultRows(this)),
      collector_(new ResultCollector(resultRows_, this)),
      writer_(new SessionWriter(config.sessionFolder, resultRows_, this)),
      recovery_(std::make_unique<SessionRecovery>(config.sessionFolder)),
      runner_(new BatchRunner(this)) {
    runner_->setEngines(engines_);
    // The CSV names each record's engine by its caption, as the window's
    // boxes do (in 中文, as the CSV's header).
    collector_->setEngineCaption([engines = engines_](const std::string& id) {
        const Engine* engine = engines->find(QString::fromStdString(id));
        return engine != nullptr ? engine->name().toStdString() : id;
    });
    runner_->watch(pages_);
    writer_->setRetryInterval(config.storeRetryMs);
    if (config.library) {
        if (auto library = config.library()) {
            library_ = new LibraryRecorder(std::move(library), writer_, this);
            runner_->setCountsNew(true);
            connect(library_, &LibraryRecorder::damaged, this, &CaptureController::libraryDamaged);
            connect(library_, &LibraryRecorder::failed, this,
                    [this](const quillmere::IoError& error) {
                        libraryGap_ = true;
                        runner_->setCountsNew(false);
                        emit libraryFailed(error);
                    });
            connect(library_, &LibraryRecorder::away, this, &CaptureController::libraryAway);
            connect(library_, &LibraryRecorder::back, this, &CaptureController::libraryBack);
        }
    }
    connect(pages_, &PageSource::completed, this, &CaptureController::pageCompleted);

    connect(stream_, &CaptureStream::pageCaptured, this, &CaptureController::pageTextChanged);
    // Records that follow a page's text came from that page; they are stored
    // together when its scan ends.
    connect(stream_, &CaptureStream::pageCaptured, this, [this] {
        StreamEvent event;
        event.kind = StreamEvent::Kind::PageStarted;
        queueEvent(std::move(event));
    });
    connect(stream_, &CaptureStream::recordsFound, this,
            [this](const QStringList& records, const RecordBytes& bytes,
                   const CaptureStream::Origin& origin) {
                StreamEvent event;
                event.records = records;
                event.bytes = bytes;
                event.origin = origin;
                event.rescan = !arriving_.empty() && arriving_.front();
                queueEvent(std::move(event));
            });
    connect(stream_, &CaptureStream::progress, this, &CaptureController::progress);
    connect(stream_, &CaptureStream::scanFinished, this,
            [this](qint64 /*records*/, const quillmere::IoError& error) {
                if (!arriving_.empty()) arriving_.pop_front();
                StreamEvent event;
                event.kind = StreamEvent::Kind::Finished;
                event.error = error;
                queueEvent(std::move(event));
            });
    connect(stream_, &CaptureStream::enabledChanged, this, &CaptureController::captureStateChanged);
    connect(writer_, &SessionWriter::written, this, &CaptureController::removeRestoredWhenStored);

    // Records count for the batch whose capture brought them, also when the
    // batch ended while its last page was scanned.
    connect(collector_, &ResultCollector::recordsAppended, this, [this](int count) {
        if (!scans_.empty() && scans_.front().run != 0 &&
            scans_.front().run == runner_->runNumber()) {
            runner_->addRecords(count);
        }
    });
    connect(runner_, &BatchRunner::searchRequested, this, &CaptureController::searchForBatch);
    connect(runner_, &BatchRunner::navigateRequested, this,
            [this](const QString& address, const QString& keyword, const QString& engine) {
                // The page belongs to the batch's keyword, whatever was
                // searched since the batch's own search (a search by hand
                // between "停止" and "继续") or whether it searched at all
                // (a resume after a crash).
                collector_->setSearchKeyword(keyword);
                const Engine* chosen = runner_->engine(engine);
                collector_->setSearchEngine(chosen != nullptr ? chosen->id() : QString());
                runner_->setRequestedUrl(QUrl(address));
                pages_->load(address);
            });
    connect(runner_, &BatchRunner::verificationRequested, this, [this] {
        emit verificationNeeded();
        emit attentionNeeded(tr("需要安全验证"), BatchRunner::verificationText());
    });
    connect(runner_, &BatchRunner::verificationReminder, this,
            [this] { emit attentionNeeded(tr("需要安全验证"), BatchRunner::verificationText()); });
    connect(runner_, &BatchRunner::finished, this, [this](const QString& endText, qint64) {
        if (!batchKept_) return;
        // The last page's records are counted once its scan is done.
        const int run = runner_->runNumber();
        auto call = [this, endText, run] {
            if (runner_->runNumber() != run || runner_->run() == nullptr) return;
            emit attentionNeeded(endText, tr("记录 %1").arg(runner_->run()->records()));
        };
        if (stream_->isIdle()) {
            call();
        } else {
            auto once = std::make_shared<QMetaObject::Connection>();
            *once = connect(stream_, &CaptureStream::idle, this, [once, call] {
                QObject::disconnect(*once);
                call();
            });
        }
    });
    connect(runner_, &BatchRunner::continuableChanged, this,
            [this](bool can) { emit continuableChanged(can && batchKept_); });
    connect(runner_, &BatchRunner::stopLoadingRequested, pages_, &PageSource::stop);
    // A batch's settings and its first place go to the store as it begins; a
    // single search replaces the place of an earlier batch.
    connect(runner_, &BatchRunner::started, this,
            [this](const quillmere::BatchSettings& settings, const quillmere::BatchResume& from) {
                SessionWriter::Values values;
                values[kBatchSettingsKey] = std::nullopt;
                values[kBatchResumeKey] = std::nullopt;
                if (batchKept_) {
                    values[kBatchSettingsKey] = quillmere::EncodeBatchSettings(settings);
                    values[kBatchResumeKey] = quillmere::EncodeBatchResume(from);
                }
                writer_->setValues(std::move(values));
            });
    connect(runner_, &BatchRunner::statusChanged, this, &CaptureController::batchStatusChanged);
    connect(runner_, &BatchRunner::runningChanged, this,
            [this](bool running) { emit batchRunningChanged(running, batchLocksStart_); });
}

CaptureController::~CaptureController() {
    // The writer's thread also runs the library's calls: they end with it.
    writer_->close();
    // A clean end lets the restored sessions go with this run's store; an
    // end that keeps this store keeps them too, unless it holds their rows.
    // (What can't be deleted now is offered, and said, at the next start.)
    if (recovery_->hasRestored() && (!writer_->keepsStore() || writer_->holds(restoredTicket_))) {
        recovery_->removeRestored();
    }
}

void CaptureController::keepFilteredRows(ResultRows* rows) {
    filteredRows_ = rows;
    writer_->keepFilteredRows(rows);
}

CaptureController::Restored CaptureController::restoreEarlierSessions() {
    const RecoveredRows found = recovery_->takeRows();
    resultRows_->appendRows(found.rows, found.openEnd);
    if (filteredRows_ != nullptr && !found.filtered.empty()) {
        filteredRows_->appendRows(found.filtered, found.filteredOpenEnd);
    }
    if (library_ != nullptr) {
        std::vector<quillmere::RecordRow> behind;
        behind.reserve(found.notInLibrary.size());
        for (const std::size_t i : found.notInLibrary) behind.push_back(found.rows[i]);
        feedLibrary(behind);
        // The restored rows are this session's sightings too.
        for (const auto& row : found.rows) {
            if (row.origin) seen_.Add(row.text);
        }
    }
    restoredTicket_ = writer_->flush(true);
    Restored outcome;
    if (writer_->holds(restoredTicket_)) {
        outcome.notRemoved = recovery_->removeRestored();
    } else {
        outcome.notStored = writer_->failure();
    }
    return outcome;
}

void CaptureController::removeRestoredWhenStored() {
    if (!recovery_->hasRestored() || !writer_->holds(restoredTicket_)) return;
    const quillmere::IoError problem = recovery_->removeRestored();
    if (problem) emit restoredSessionsLeft(problem);
}

void CaptureController::openAddress(const QString& address) {
    runner_->stop();
    collector_->setSearchKeyword(QString());
    collector_->setSearchEngine(QString());
    stream_->setEnabled(false);
    pages_->load(address);
}

void CaptureController::viewSearch(const QString& keyword) {
    // A search by hand ends a running batch first, as opening an address does.
    runner_->stop();
    emit searching(keyword);
    emit pageTextChanged(QString());
    search(keyword, QString());
}

void CaptureController::setEngines(const QStringList& ids) {
    QStringList chosen;
    for (const Engine& engine : engines_->engines()) {
        if (ids.contains(engine.id())) chosen << engine.id();
    }
    if (chosen.isEmpty()) chosen << EngineCatalog::defaultId();
    chosen_ = chosen;
}

void CaptureController::startBatch(const QStringList& keywords, const BatchPlan& plan) {
    batchLocksStart_ = keywords.size() > 1 || plan.pages > 1;
    batchKept_ = batchLocksStart_ || plan.alwaysKept;
    runner_->setRetryDelays(plan.retryDelaysMs);
    runner_->setLoadLimit(batchKept_ ? plan.loadLimitMs : 0);
    // One engine is named only when it is not the default, so a batch on the
    // default engine alone is kept as before engines were chosen.
    const bool named = chosen_.size() > 1 || chosen_.value(0) != EngineCatalog::defaultId();
    runner_->start(keywords, plan.pages, plan.minSeconds, plan.maxSeconds, batchKept_,
                   plan.skipRepeats, named ? chosen_ : QStringList());
}

void CaptureController::stopBatch() {
    runner_->stop();
}

void CaptureController::continueBatch() {
    if (!batchKept_ || !runner_->canContinue()) return;
    // A batch captures what it loads, as when it began.
    stream_->setEnabled(true);
    runner_->continueLast();
}

void CaptureController::resumeBatch(const quillmere::BatchSettings& settings,
                                    const quillmere::BatchResume& from) {
    batchLocksStart_ = true;
    batchKept_ = true;
    collector_->setSkipRepeats(settings.skip_repeats);
    emit skipRepeatsRestored(settings.skip_repeats);
    stream_->setEnabled(true);
    runner_->resume(settings, from);
}

void CaptureController::rescanStream() {
    scans_.push_back({});
    arriving_.push_back(true);
    stream_->rescan(parameters_());
}

std::map<std::string, std::optional<std::string>> CaptureController::placeValues(
    const quillmere::BatchResume& resume) {
    SessionWriter::Values values;
    if (resume.finished) {
        // Nothing is left to go on with.
        values[kBatchSettingsKey] = std::nullopt;
        values[kBatchResumeKey] = std::nullopt;
    } else {
        values[kBatchResumeKey] = quillmere::EncodeBatchResume(resume);
    }
    return values;
}

void CaptureController::scanFinished(const quillmere::IoError& error) {
    QueuedScan scan;
    if (!scans_.empty()) {
        scan = scans_.front();
        scans_.pop_front();
    }
    // The page's records are on disk before the next page begins, together
    // with the batch's place after it, so the two always agree.
    SessionWriter::Values values;
    if (scan.counted && scan.run == runner_->runNumber() && batchKept_) {
        // Scans end in order: every record the run added so far came from
        // this page or one before it.
        scan.resume.records = runner_->run()->records();
        values = placeValues(scan.resume);
    }
    if (library_ != nullptr && libraryThrough_ != libraryThroughKept_) {
        libraryThroughKept_ = libraryThrough_;
        values[kLibraryThroughKey] = std::to_string(libraryThrough_);
    }
    writer_->pageDone(std::move(values));
    if (error) emit failed(error);
}

void CaptureController::setSkipRepeats(bool on) {
    collector_->setSkipRepeats(on);
}

void CaptureController::captureMarkup(const QString& markup) {
    queueCapture(markup, collector_->origin(pages_->address(), collector_->searchKeyword(),
                                            collector_->searchEngine()));
}

void CaptureController::queueCapture(const QString& markup,
                                     std::shared_ptr<const quillmere::Provenance> origin) {
    // A page captured while a batch runs is the batch's.
    scans_.push_back({runner_->isRunning() ? runner_->runNumber() : 0, false, {}});
    arriving_.push_back(false);
    stream_->captureMarkup(markup, parameters_(), std::move(origin));
}

void CaptureController::searchForBatch(const QString& keyword, const QString& engine) {
    emit searching(keyword);
    emit pageTextChanged(QString());
    stream_->setEnabled(true);
    if (!search(keyword, engine)) runner_->searchImpossible();
}

bool CaptureController::search(const QString& keyword, const QString& engine) {
    collector_->setSearchKeyword(keyword);
    const Engine* chosen = runner_->engine(engine.isEmpty() ? chosen_.value(0) : engine);
    collector_->setSearchEngine(chosen != nullptr ? chosen->id() : QString());
    if (chosen == nullptr) return false;
    const Engine::Address address = chosen->firstPageAddress(keyword);
    if (!address.ok()) return false;
    runner_->setRequestedUrl(QUrl(address.address));
    pages_->load(address.address);
    return true;
}

void CaptureController::pageCompleted(bool ok, const QUrl& url, const QString& title) {
    const QString address = url.toString(QUrl::FullyEncoded);
    emit addressChanged(address);
    if (!ok) runner_->pageFailed(url);
    if (!stream_->isEnabled()) return;
    emit pageTextChanged(QString());
    // A page that failed to load is not captured.
    if (!ok) return;
    QPointer<CaptureController> self(this);
    // The page belongs to the request that loaded it, even when another one
    // is made before its markup arrives.
    const QString keyword = collector_->searchKeyword();
    const QString engine = collector_->searchEngine();
    pages_->bodyMarkup([self, url, address, title, keyword, engine](std::optional<QString> markup) {
        // The markup belongs to the document that completed, even when another
        // navigation has begun since. No document or no HTML body: nothing to capture.
        if (self.isNull()) return;
        if (markup.has_value()) {
            self->queueCapture(*markup, self->collector_->origin(address, keyword, engine));
        }
        const bool counted =
            self->runner_->pageCompleted(url, title, markup.value_or(QString()),
                                         markup.has_value() && self->mayHoldRecords(*markup));
        if (!counted || !self->batchKept_) return;
        if (markup.has_value()) {
            // Stored with the page's rows when its scan ends.
            self->scans_.back() = {self->runner_->runNumber(), true,
                                   self->runner_->run()->resume_point()};
        } else {
            self->writer_->setValues(placeValues(self->runner_->run()->resume_point()));
        }
    });
}

bool CaptureController::mayHoldRecords(const QString& markup) const {
    // A record holds the marker (or, with none, the prefix): a page without
    // it has none, as a result page without results.
    const ScanParameters scan = parameters_();
    const std::string& needle = scan.marker.empty() ? scan.prefix : scan.marker;
    return needle.empty() || markup.contains(QString::fromStdString(needle), Qt::CaseInsensitive);
}

bool CaptureController::isIdle() const {
    return stream_->isIdle() && events_.empty();
}

bool CaptureController::libraryInUse() const {
    return library_ != nullptr && library_->usable();
}

void CaptureController::queueEvent(StreamEvent event) {
    const bool captured = event.kind == StreamEvent::Kind::Records && !event.rescan &&
                          event.origin != nullptr && !event.records.isEmpty();
    if (captured && libraryInUse()) {
        // The page's records go into the library; they reach the result list
        // with its answer.
        event.ready = false;
        quillmere::PageSightings page;
        page.keyword = event.origin->keyword;
        page.address = event.origin->address;
        page.time = SecondsOf(event.origin->time);
        if (event.bytes && event.bytes->size() == static_cast<std::size_t>(event.records.size())) {
            page.texts = *event.bytes;
        } else {
            page.texts.reserve(static_cast<std::size_t>(event.records.size()));
            for (const QString& record : event.records) page.texts.push_back(record.toStdString());
        }
        events_.push_back(std::move(event));
        StreamEvent* waiting = &events_.back();
        QPointer<CaptureController> self(this);
        library_->record(std::move(page), [self, waiting](LibraryRecorder::Answer answer) {
            if (self.isNull()) return;
            // Answers come in the order asked, and events leave the queue only
            // once answered: `waiting` is still in it.
            waiting->known = std::move(answer);
            waiting->ready = true;
            self->pumpEvents();
        });
        return;
    }
    events_.push_back(std::move(event));
    pumpEvents();
}

void CaptureController::pumpEvents() {
    while (!events_.empty() && events_.front().ready) {
        StreamEvent event = std::move(events_.front());
        events_.pop_front();
        switch (event.kind) {
            case StreamEvent::Kind::PageStarted:
                // Records that follow a page's text came from that page; they
                // are stored together when its scan ends.
                writer_->pageStarted();
                break;
            case StreamEvent::Kind::Records:
                handleRecords(event);
                break;
            case StreamEvent::Kind::Finished:
                scanFinished(event.error);
                break;
        }
    }
}

void CaptureController::handleRecords(StreamEvent& event) {
    if (event.rescan || event.origin == nullptr) {
        // The rescan finds again what was captured: no new sightings.
        collector_->append(event.records, event.bytes.get(), event.origin);
        return;
    }
    std::vector<std::string> texts;
    const bool given =
        event.bytes && event.bytes->size() == static_cast<std::size_t>(event.records.size());
    if (given) {
        texts = std::move(*event.bytes);
    } else {
        texts.reserve(static_cast<std::size_t>(event.records.size()));
        for (const QString& record : event.records) texts.push_back(record.toStdString());
    }
    const bool asked = event.known.has_value();
    if (library_ != nullptr && !asked) libraryGap_ = true;
    const quillmere::SightingDecision decision =
        quillmere::DecideSightings(texts, asked ? &*event.known : nullptr, newOnly_, seen_);
    emit recordsSighted(static_cast<int>(texts.size()), static_cast<int>(decision.new_count));
    if (library_ != nullptr && libraryInUse() && decision.new_count > 0 && !scans_.empty() &&
        scans_.front().run != 0 && scans_.front().run == runner_->runNumber()) {
        runner_->addNew(static_cast<int>(decision.new_count));
    }
    QStringList kept;
    std::vector<std::string> keptBytes;
    if (decision.append_count == texts.size()) {
        kept = event.records;
        keptBytes = std::move(texts);
    } else {
        kept.reserve(static_cast<qsizetype>(decision.append_count));
        keptBytes.reserve(decision.append_count);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (!decision.append[i]) continue;
            kept << event.records[static_cast<qsizetype>(i)];
            keptBytes.push_back(std::move(texts[i]));
        }
    }
    // Repeats are left out here while "采集时去重" is ticked.
    if (!kept.isEmpty()) collector_->append(kept, &keptBytes, event.origin);
    if (library_ != nullptr && !libraryGap_ && !feeding_ && !resultRows_->records().empty()) {
        const auto& list = resultRows_->records();
        libraryThrough_ = list.row(list.size() - 1).position;
    }
}

void CaptureController::feedLibrary(const std::vector<quillmere::RecordRow>& rows) {
    if (rows.empty() || library_ == nullptr) return;
    std::vector<quillmere::ImportedRecord> records;
    records.reserve(rows.size());
    for (const auto& row : rows) {
        if (!row.origin) continue;
        records.push_back({row.origin->captured_text.value_or(row.text), row.origin->keyword,
                           row.origin->address, SecondsOf(row.origin->time)});
    }
    feeding_ = true;
    QPointer<CaptureController> self(this);
    library_->import(std::move(records), [self](bool ok) {
        if (self.isNull()) return;
        self->feeding_ = false;
        if (!ok) self->libraryGap_ = true;
    });
}
