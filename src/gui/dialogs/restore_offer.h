// The offer, at start, of the records that earlier runs left without a clean
// exit (what SessionRecovery::claim found): the question with its answers
// ("恢复并继续", "恢复", "丢弃", or closing the box, which leaves them for the
// next start), asked through the window's Answerer, and what the window says
// about sessions that were damaged, could not be claimed or put aside, or
// could not be deleted. Unattended runs (`quillmere batch`) that were
// interrupted are named in a sentence of their own: they are not offered here
// but left to `quillmere batch --resume`.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QtGlobal>
#include <functional>

#include "capture/session_recovery.h"

class Answerer;
class QWidget;

// What to do with the records of earlier sessions.
enum class RestoreAnswer { Continue, Restore, Discard, Leave };

class RestoreOffer {
    Q_DECLARE_TR_FUNCTIONS(RestoreOffer)

public:
    // Offers `found` over `parent`, asking through `answerer`;
    // `unattendedRuns` interrupted unattended runs are named besides.
    // The sentence that names `runs` interrupted unattended runs, left to
    // `quillmere batch --resume`.
    static QString unattendedRunsText(int runs);

    RestoreOffer(QWidget* parent, const EarlierSessions& found, Answerer* answerer,
                 int unattendedRuns = 0);

    // There are records, filtered lines or an unfinished batch to offer.
    bool offers() const { return found_.offers(); }
    // What the user is to be told when nothing is offered: the damaged
    // sessions that were put aside and those that could not be claimed or
    // put aside; empty when all went well.
    QString notice() const;
    // Asks; Leave when the box was closed.
    RestoreAnswer ask() const;
    // The button of the question that gives `answer`, -1 for Leave (none):
    // with an unfinished batch "恢复并继续", "恢复", "丢弃", else "恢复",
    // "丢弃" (where Continue is "恢复").
    static int button(RestoreAnswer answer, bool unfinishedBatch);

    // "The restored records can't go into this run's store yet" (why), with
    // the folder where the earlier sessions stay meanwhile.
    static QString notStoredText(const quillmere::IoError& reason, const QString& folder);
    // "The earlier sessions could not be deleted" (why), with their folder.
    static QString notRemovedText(const quillmere::IoError& problem, const QString& folder);

private:
    // The damaged and the unclaimed sessions, as one text (empty: none).
    QString troubles() const;
    // "批量停在关键字 i/n · 第 j/m 页"; empty without an unfinished batch.
    QString batchPlace() const;

    QWidget* parent_;
    EarlierSessions found_;
    Answerer* answerer_;
    int unattendedRuns_;
};
