#include "gui/main_window/result_collector.h"

#include "core/iso_time.h"
#include "core/line_list.h"
#include "gui/widgets/line_list_memo.h"

namespace {

// `when` in its own time zone (the clock gives local time), with its offset.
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

}  // namespace

ResultCollector::ResultCollector(LineListMemo* resultList, QObject* parent)
    : QObject(parent),
      resultList_(resultList),
      clock_([] { return QDateTime::currentDateTime(); }) {
    connect(resultList_, &LineListMemo::changed, this, &ResultCollector::resultListChanged);
}

void ResultCollector::pageQueued(const QString& address) {
    queued_.push_back(std::make_shared<quillmere::Provenance>(quillmere::Provenance{
        keyword_.toStdString(), address.toStdString(), IsoLocalTime(clock_())}));
}

void ResultCollector::pageStarted() {
    if (queued_.empty()) return;
    page_ = std::move(queued_.front());
    queued_.pop_front();
}

QStringList ResultCollector::append(const QStringList& records) {
    if (skipRepeats_ && textsStale_) {
        texts_.Rebuild(resultList_->bytes());
        textsStale_ = false;
    }
    QStringList kept;
    kept.reserve(records.size());
    for (const QString& record : records) {
        const std::string text = record.toStdString();
        if (skipRepeats_) {
            if (texts_.Contains(text)) continue;
            texts_.Add(text);
        }
        if (page_) book_.Remember(text, page_);
        kept << record;
    }
    // The set of texts is kept only while repeats are skipped.
    if (!skipRepeats_) {
        if (texts_.size() > 0) texts_.Clear();
        textsStale_ = true;
    }
    if (kept.isEmpty()) return kept;
    changing_ = true;
    resultList_->appendLines(kept);
    changing_ = false;
    emit recordsAppended(static_cast<int>(kept.size()));
    return kept;
}

void ResultCollector::resultListChanged() {
    if (changing_) return;
    if (resultList_->count() == 0) {
        // Emptied (cleared, or every line deleted by hand): nothing to remember.
        texts_.Clear();
        book_.Clear();
        textsStale_ = false;
    } else {
        textsStale_ = true;
    }
}

void ResultCollector::removeRepeatedLines(LineListMemo* list) {
    const quillmere::DedupResult result = quillmere::RemoveRepeatedLines(list->bytes());
    if (result.removed == 0) return;
    QStringList lines;
    for (std::string_view line : quillmere::Lines(result.text)) {
        lines << QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    }
    // The same texts stay in the list, so what this object knows stays true.
    changing_ = list == resultList_;
    list->clear();
    list->appendLines(lines);
    changing_ = false;
}

QByteArray ResultCollector::csv() const {
    const std::string table = quillmere::BuildRecordCsv(resultList_->bytes(), book_);
    return QByteArray(table.data(), static_cast<qsizetype>(table.size()));
}
