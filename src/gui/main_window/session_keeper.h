// What the main window keeps so that nothing the user collected is lost: the
// session journal of the result list's records, and whether the two lists
// hold lines that were not saved since they last changed.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "io/session_journal.h"

class LineListMemo;

class SessionKeeper : public QObject {
    Q_OBJECT

public:
    // The journal goes to `journalFolder` (empty: the user's state folder);
    // the lists are watched for changes.
    SessionKeeper(const QString& journalFolder, LineListMemo* resultList,
                  LineListMemo* filteredList, QObject* parent = nullptr);

    // Records that reached the result list, in order.
    void recordsAdded(const QStringList& records);
    // A captured page is done: its records go to disk.
    void pageDone();

    // The journals of earlier sessions that ended without a clean exit,
    // claimed by this window until restored or discarded.
    void claimOrphans();
    qint64 orphanRecordCount() const;
    // Appends the claimed journals' records to the result list in order (so
    // that they belong to this session's journal) and deletes the journals.
    void restoreOrphans();
    // Deletes the claimed journals.
    void discardOrphans();
    // Lets go of the claimed journals, leaving them for a later start.
    void releaseOrphans();

    // A list was saved with the text it holds now.
    void listSaved(const LineListMemo* list);
    // The result list or the filtered list holds lines not saved since they
    // last changed.
    bool hasUnsavedLines() const;

    const QString& journalPath() const { return journalPath_; }

signals:
    // The journal cannot be written; raised once, the capture goes on.
    void journalFailed(const QString& message);

private:
    void Check();
    void ResultListChanged();

    quillmere::SessionJournal journal_;
    QString journalPath_;
    LineListMemo* resultList_;
    LineListMemo* filteredList_;
    bool resultUnsaved_ = false;
    bool filteredUnsaved_ = false;
    // The result list changes under this object's own hand.
    bool restoring_ = false;
    bool reported_ = false;
    std::vector<std::unique_ptr<quillmere::OrphanJournal>> orphans_;
};
