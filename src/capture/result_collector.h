// The way from a capture to the result list: each page's records get that
// page's origin (the search's keyword, the page's address, the capture time),
// repeats are left out while "采集时去重" is ticked, and the rows go into the
// result rows. Every record a capture finds goes through append().
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/line_dedup.h"
#include "core/record_list.h"

class ResultRows;

// `local` in its own time zone, with its offset (2026-12-14T10:00:00+08:00):
// how a record's time is written, in the list, the store and the CSV.
std::string IsoLocalTime(const QDateTime& local);
struct RowsChange;

class ResultCollector : public QObject {
    Q_OBJECT

public:
    explicit ResultCollector(ResultRows* resultRows, QObject* parent = nullptr);

    // "采集时去重": while on, a record whose trimmed text is already a line of
    // the result list is not appended again. Off at start.
    bool skipsRepeats() const { return skipRepeats_; }
    void setSkipRepeats(bool on) { skipRepeats_ = on; }

    // The keyword of the request that loads the pages from now on: a search's
    // keyword as typed, or the keyword of a batch's page; pages reached by
    // clicking inside the browser after it keep it. Empty for pages opened by
    // hand.
    void setSearchKeyword(const QString& keyword) { keyword_ = keyword; }
    const QString& searchKeyword() const { return keyword_; }
    // The id of the engine of that request (empty for pages opened by hand).
    void setSearchEngine(const QString& engine) { engine_ = engine; }
    const QString& searchEngine() const { return engine_; }

    // The origin of a page captured now: loaded from `address` for `keyword`
    // on `engine` (searchKeyword() and searchEngine() as the page completed).
    std::shared_ptr<const quillmere::Provenance> origin(const QString& address,
                                                        const QString& keyword,
                                                        const QString& engine = QString()) const;

    // Appends the records, all of `origin`, to the result rows in one change,
    // leaving out those whose text is there already while repeats are skipped
    // (a repeat inside the batch too). Returns the records appended. `bytes`,
    // when given, holds the same records as UTF-8; they are moved from.
    QStringList append(const QStringList& records, std::vector<std::string>* bytes,
                       std::shared_ptr<const quillmere::Provenance> origin);

    // The result list as a CSV table: each record with its own origin, its
    // engine named by `caption` (set by the capture; none: by its id).
    QByteArray csv() const;
    void setEngineCaption(std::function<std::string(const std::string&)> caption) {
        engineCaption_ = std::move(caption);
    }
    const std::function<std::string(const std::string&)>& engineCaption() const {
        return engineCaption_;
    }

    // The clock of the capture times (tests fix it).
    void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }

signals:
    // Records were appended by append().
    void recordsAppended(int count);

private:
    void rowsChanged(const RowsChange& change);

    ResultRows* resultRows_;
    bool skipRepeats_ = false;
    QString keyword_;
    QString engine_;
    std::function<std::string(const std::string&)> engineCaption_;
    quillmere::TrimmedLineSet texts_;
    // The set no longer matches the list (the user edited it); rebuilt when next needed.
    bool textsStale_ = false;
    // The list changes under this object's own hand.
    bool changing_ = false;
    std::function<QDateTime()> clock_;
};
