#include "capture/library_recorder.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "capture/session_writer.h"

namespace {

QString FromBytes(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

LibraryRecorder::LibraryRecorder(std::unique_ptr<quillmere::RecordLibrary> library,
                                 SessionWriter* writer, QObject* parent)
    : QObject(parent), library_(std::move(library)), writer_(writer) {
    QPointer<LibraryRecorder> self(this);
    writer_->postJob([this, self] {
        quillmere::LibraryOpening opening;
        quillmere::IoError err;
        const bool ok = library_->Open(&opening, &err);
        if (!opening.damaged_kept_as.empty()) {
            const QString keptAs = FromBytes(opening.damaged_kept_as);
            writer_->handBack([self, keptAs] {
                if (self) emit self->damaged(keptAs);
            });
        }
        if (!ok && library_->lost()) {
            keepForLater(std::nullopt, err);
        } else if (!ok) {
            const quillmere::IoError error = err ? err : library_->error();
            writer_->handBack([self, error] {
                if (self) self->sayFailed(error);
            });
        }
    });
}

void LibraryRecorder::setRetryDelays(int firstMs, int longestMs) {
    firstRetryMs_ = firstMs;
    longestRetryMs_ = longestMs;
    nextRetryMs_ = firstMs;
}

void LibraryRecorder::keepForLater(std::optional<quillmere::PageSightings> page,
                                   const quillmere::IoError& err) {
    if (page) waiting_.push_back(std::move(*page));
    if (unreachable_) return;
    unreachable_ = true;
    QPointer<LibraryRecorder> self(this);
    writer_->handBack([self, err] {
        if (!self) return;
        self->sayAway(err);
        self->scheduleRetry();
    });
}

void LibraryRecorder::retry() {
    quillmere::IoError err;
    bool ok = library_->Open(nullptr, &err);
    if (ok && !waiting_.empty()) ok = library_->RecordPages(waiting_, nullptr, &err);
    QPointer<LibraryRecorder> self(this);
    if (ok) {
        waiting_.clear();
        unreachable_ = false;
        writer_->handBack([self] {
            if (!self) return;
            self->away_ = false;
            self->nextRetryMs_ = self->firstRetryMs_;
            emit self->back();
        });
        return;
    }
    if (library_->failed()) {
        waiting_.clear();
        reportAfterCall(false, err);
        return;
    }
    // Still away (or the call failed alone): later.
    writer_->handBack([self] {
        if (self) self->scheduleRetry();
    });
}

void LibraryRecorder::sayAway(const quillmere::IoError& error) {
    if (away_) return;
    away_ = true;
    emit away(error);
}

void LibraryRecorder::scheduleRetry() {
    const int delay = nextRetryMs_;
    nextRetryMs_ = std::min(longestRetryMs_, std::max(1, nextRetryMs_) * 2);
    QTimer::singleShot(delay, this, [this] { writer_->postJob([this] { retry(); }); });
}

LibraryRecorder::~LibraryRecorder() = default;

void LibraryRecorder::reportAfterCall(bool ok, const quillmere::IoError& err) {
    QPointer<LibraryRecorder> self(this);
    for (const std::string& path : library_->TakeDamagedFiles()) {
        const QString keptAs = FromBytes(path);
        writer_->handBack([self, keptAs] {
            if (self) emit self->damaged(keptAs);
        });
    }
    if (!ok && library_->failed()) {
        const quillmere::IoError error = library_->error() ? library_->error() : err;
        writer_->handBack([self, error] {
            if (self) self->sayFailed(error);
        });
    }
}

void LibraryRecorder::sayFailed(const quillmere::IoError& error) {
    usable_ = false;
    if (failureSaid_) return;
    failureSaid_ = true;
    emit failed(error);
}

void LibraryRecorder::record(quillmere::PageSightings page, std::function<void(Answer)> answer) {
    QPointer<LibraryRecorder> self(this);
    writer_->postJob([this, self, page = std::move(page), answer = std::move(answer)] {
        Answer result;
        if (library_->failed()) {
            // Not asked.
        } else if (unreachable_) {
            // Behind the pages that wait for the server.
            waiting_.push_back(page);
        } else {
            std::vector<bool> known;
            quillmere::IoError err;
            const bool ok = library_->Record(page, &known, &err);
            if (ok) {
                result = std::move(known);
            } else if (library_->lost()) {
                keepForLater(page, err);
            }
            reportAfterCall(ok, err);
        }
        writer_->handBack([self, answer, result = std::move(result)] {
            if (self) answer(result);
        });
    });
}

void LibraryRecorder::import(std::vector<quillmere::ImportedRecord> records,
                             std::function<void(bool)> done) {
    QPointer<LibraryRecorder> self(this);
    writer_->postJob([this, self, records = std::move(records), done = std::move(done)] {
        bool ok = false;
        if (!library_->failed() && !unreachable_) {
            std::int64_t added = 0;
            quillmere::IoError err;
            ok = library_->Import(records, &added, &err);
            reportAfterCall(ok, err);
        }
        writer_->handBack([self, done, ok] {
            if (self) done(ok);
        });
    });
}
