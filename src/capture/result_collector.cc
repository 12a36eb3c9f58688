#include "capture/result_collector.h"

#include "capture/result_rows.h"
#include "core/iso_time.h"

std::string IsoLocalTime(const QDateTime& local) {
    const QDate d = local.date();
    const QTime t = local.time();
    quillmere::LocalTime parts;
    parts.year = d.year();
    parts.month = d.month();
    parts.day = d.day();
    parts.hour = t.hour();
    parts.minute = t.minute();
    parts.second = t.second();
    parts.utc_offset_seconds = local.offsetFromUtc();
    return quillmere::FormatIsoLocalTime(parts);
}

ResultCollector::ResultCollector(ResultRows* resultRows, QObject* parent)
    : QObject(parent),
      resultRows_(resultRows),
      clock_([] { return QDateTime::currentDateTime(); }) {
    connect(resultRows_, &ResultRows::changed, this, &ResultCollector::rowsChanged);
}

std::shared_ptr<const quillmere::Provenance> ResultCollector::origin(const QString& address,
                                                                     const QString& keyword,
                                                                     const QString& engine) const {
    return std::make_shared<quillmere::Provenance>(
        quillmere::Provenance{keyword.toStdString(), address.toStdString(), IsoLocalTime(clock_()),
                              std::nullopt, engine.toStdString()});
}

QStringList ResultCollector::append(const QStringList& records, std::vector<std::string>* found,
                                    std::shared_ptr<const quillmere::Provenance> origin) {
    const bool given =
        found != nullptr && found->size() == static_cast<std::size_t>(records.size());
    // Every record kept: the list and the bytes go on as they are.
    if (given && !skipRepeats_) {
        if (texts_.size() > 0) texts_.Clear();
        textsStale_ = true;
        if (records.isEmpty()) return records;
        changing_ = true;
        resultRows_->append(records, std::move(*found), std::move(origin));
        changing_ = false;
        emit recordsAppended(static_cast<int>(records.size()));
        return records;
    }
    if (skipRepeats_ && textsStale_) {
        texts_.Rebuild(resultRows_->records().text());
        textsStale_ = false;
    }
    QStringList kept;
    std::vector<std::string> bytes;
    kept.reserve(records.size());
    bytes.reserve(static_cast<std::size_t>(records.size()));
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QString& record = records[i];
        std::string text =
            given ? std::move((*found)[static_cast<std::size_t>(i)]) : record.toStdString();
        if (skipRepeats_) {
            if (texts_.Contains(text)) continue;
            texts_.Add(text);
        }
        kept << record;
        bytes.push_back(std::move(text));
    }
    // The set of texts is kept only while repeats are skipped.
    if (!skipRepeats_) {
        if (texts_.size() > 0) texts_.Clear();
        textsStale_ = true;
    }
    if (kept.isEmpty()) return kept;
    changing_ = true;
    resultRows_->append(kept, std::move(bytes), std::move(origin));
    changing_ = false;
    emit recordsAppended(static_cast<int>(kept.size()));
    return kept;
}

void ResultCollector::rowsChanged(const RowsChange& /*change*/) {
    if (changing_) return;
    if (resultRows_->records().empty()) {
        // Emptied (cleared, or every line deleted by hand): nothing to remember.
        texts_.Clear();
        textsStale_ = false;
    } else {
        textsStale_ = true;
    }
}

QByteArray ResultCollector::csv() const {
    const std::string table = resultRows_->records().Csv(engineCaption_);
    return QByteArray(table.data(), static_cast<qsizetype>(table.size()));
}
