#include "gui/main_window/session_keeper.h"

#include <string>

#include "gui/widgets/line_list_memo.h"

SessionKeeper::SessionKeeper(const QString& journalFolder, LineListMemo* resultList,
                             LineListMemo* filteredList, QObject* parent)
    : QObject(parent),
      journal_(journalFolder.isEmpty() ? quillmere::DefaultJournalFolder()
                                       : journalFolder.toStdString()),
      resultList_(resultList),
      filteredList_(filteredList) {
    connect(resultList_, &LineListMemo::changed, this, &SessionKeeper::ResultListChanged);
    connect(filteredList_, &LineListMemo::changed, this,
            [this] { filteredUnsaved_ = filteredList_->count() > 0; });
}

void SessionKeeper::recordsAdded(const QStringList& records) {
    if (journal_.failed()) return;
    for (const QString& record : records) {
        const QByteArray utf8 = record.toUtf8();
        if (!journal_.Append(
                std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())))) {
            break;
        }
    }
    Check();
}

void SessionKeeper::pageDone() {
    journal_.Flush();
    Check();
}

void SessionKeeper::Check() {
    if (journalPath_.isEmpty() && !journal_.path().empty()) {
        journalPath_ = QString::fromStdString(journal_.path());
    }
    if (journal_.failed() && !reported_) {
        reported_ = true;
        emit journalFailed(QString::fromStdString(journal_.error()));
    }
}

void SessionKeeper::ResultListChanged() {
    resultUnsaved_ = resultList_->count() > 0;
    // Emptied by the user: what it held is no longer wanted back.
    if (!restoring_ && resultList_->count() == 0) {
        journal_.Clear();
        Check();
    }
}

void SessionKeeper::claimOrphans() {
    orphans_ = quillmere::ClaimOrphanJournals(journal_.folder());
}

qint64 SessionKeeper::orphanRecordCount() const {
    qint64 count = 0;
    for (const auto& orphan : orphans_) count += static_cast<qint64>(orphan->records().size());
    return count;
}

void SessionKeeper::restoreOrphans() {
    QStringList lines;
    for (const auto& orphan : orphans_) {
        for (const std::string& record : orphan->records()) {
            lines << QString::fromUtf8(record.data(), static_cast<qsizetype>(record.size()));
        }
    }
    restoring_ = true;
    resultList_->appendLines(lines);
    restoring_ = false;
    recordsAdded(lines);
    pageDone();
    // Only once the records are safe in this session's journal.
    if (!journal_.failed()) discardOrphans();
    orphans_.clear();
}

void SessionKeeper::discardOrphans() {
    for (const auto& orphan : orphans_) orphan->Remove(nullptr);
    orphans_.clear();
}

void SessionKeeper::releaseOrphans() {
    orphans_.clear();
}

void SessionKeeper::listSaved(const LineListMemo* list) {
    if (list == resultList_) resultUnsaved_ = false;
    if (list == filteredList_) filteredUnsaved_ = false;
}

bool SessionKeeper::hasUnsavedLines() const {
    return (resultUnsaved_ && resultList_->count() > 0) ||
           (filteredUnsaved_ && filteredList_->count() > 0);
}
