// The sessions of earlier runs that ended without a clean exit, as a start
// finds them in the session folder: claimed (locked, so that no other running
// instance offers them too), their records and their unfinished batch handed
// out as data, and then deleted, put back for a later start, or, when
// damaged, renamed aside (never deleted). Every failure is reported: a
// session that can't be claimed or put aside is named with the reason.
//
// The records are handed out, not put anywhere: whoever restores them
// appends them to the result rows (so they reach this run's store the way
// every other change does) and deletes the earlier sessions once this run's
// store holds them (removeRestored()).
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/batch_run.h"
#include "core/record_list.h"
#include "io/io_error.h"

namespace quillmere {
class EarlierSession;
}

// A batch an earlier session was running and had not finished.
struct EarlierBatch {
    quillmere::BatchSettings settings;
    quillmere::BatchResume resume;
};

// What a claim found.
struct EarlierSessions {
    // The records of the sessions claimed, the lines of their filtered
    // lists, and how many sessions hold them.
    qint64 records = 0;
    qint64 filtered = 0;
    int sessions = 0;
    // Each damaged session, renamed aside: kReadFile naming where it went,
    // what is wrong with it its cause.
    std::vector<quillmere::IoError> damaged;
    // Each session that could not be claimed (opened, read, or deleted while
    // empty) or, damaged, put aside, with the file and the reason. They stay
    // where they were.
    std::vector<quillmere::IoError> problems;
    // The batch the newest claimed session was running and had not finished.
    std::optional<EarlierBatch> batch;

    // There is something to restore.
    bool offers() const { return records > 0 || filtered > 0 || batch.has_value(); }
};

// The claimed sessions' rows, in the order the sessions ran.
struct RecoveredRows {
    std::vector<quillmere::RecordRow> rows;
    // The last session's list ended without a line break after its last row.
    bool openEnd = false;
    // The lines of their filtered lists, and whether the last session that
    // held some ended its filtered list without a line break.
    std::vector<quillmere::RecordRow> filtered;
    bool filteredOpenEnd = false;
    // The captured rows (indexes into `rows`) that their session's record
    // library had not got yet: captured after the last row it was known to
    // hold.
    std::vector<std::size_t> notInLibrary;
};

class SessionRecovery {
public:
    // The sessions of `folder` (empty: the user's state folder).
    explicit SessionRecovery(const QString& folder);
    ~SessionRecovery();
    SessionRecovery(const SessionRecovery&) = delete;
    SessionRecovery& operator=(const SessionRecovery&) = delete;

    QString folder() const;

    // How many unattended runs (`quillmere batch`) were interrupted and left
    // their sessions in the unattended folder inside this folder, for
    // `quillmere batch --resume`: counted, never claimed. Live runs are not
    // counted.
    int interruptedUnattendedRuns() const;

    // Claims the sessions whose process is gone (those claimed before are let
    // go first). Damaged ones are renamed aside at once.
    EarlierSessions claim();

    // The claimed sessions' rows with their origins (rows of one capture
    // share their origin again; a row edited since its capture has its own,
    // with the text as captured), and their filtered lists' lines. The sessions stay claimed, as
    // restored, until removeRestored().
    RecoveredRows takeRows();
    // The restored sessions are not needed any more: deleted. No failure, or
    // what could not be deleted and why.
    quillmere::IoError removeRestored();
    bool hasRestored() const { return !restored_.empty(); }

    // Deletes the claimed sessions. No failure, or what could not be deleted
    // and why.
    quillmere::IoError discard();
    // Lets go of the claimed sessions, leaving them for a later start.
    void release();

private:
    std::string folder_;
    std::vector<std::unique_ptr<quillmere::EarlierSession>> claimed_;
    std::vector<std::unique_ptr<quillmere::EarlierSession>> restored_;
};
