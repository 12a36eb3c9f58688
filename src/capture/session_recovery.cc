/*
 * Claims the earlier sessions of the folder through the session-files layer, sets damaged ones
 * aside and counts what the rest hold. takeRows then turns their stored rows into record rows and
 * moves the sessions from claimed_ to restored_, where they wait until removeRestored deletes
 * them. discard and release end a claim without restoring: the first deletes the files, the second
 * only drops the session objects. claim drops any earlier claim before it starts.
 */
#include "capture/session_recovery.h"

#include <cstdlib>
#include <map>
#include <tuple>
#include <utility>

#include "capture/session_values.h"
#include "io/session/earlier_sessions.h"
#include "io/session/session_files.h"

namespace {

QString FromBytes(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The unfinished batch of `session`, if it holds one.
std::optional<EarlierBatch> BatchOf(const quillmere::EarlierSession& session) {
    const auto& values = session.values();
    // Both values must be present; if either is missing there is no batch.
    const auto stored = values.find(kBatchSettingsKey);
    const auto place = values.find(kBatchResumeKey);
    if (stored == values.end() || place == values.end()) return std::nullopt;
    EarlierBatch batch;
    // A value that fails to decode and a batch marked finished both count as no batch.
    if (!quillmere::DecodeBatchSettings(stored->second, &batch.settings) ||
        !quillmere::DecodeBatchResume(place->second, &batch.resume) || batch.resume.finished) {
        return std::nullopt;
    }
    return batch;
}

}  // namespace

SessionRecovery::SessionRecovery(const QString& folder)
    : folder_(folder.isEmpty() ? quillmere::DefaultSessionFolder() : folder.toStdString()) {}

SessionRecovery::~SessionRecovery() = default;

QString SessionRecovery::folder() const {
    return FromBytes(folder_);
}

int SessionRecovery::interruptedUnattendedRuns() const {
    return quillmere::CountEarlierSessions(quillmere::UnattendedSessionFolder(folder_));
}

EarlierSessions SessionRecovery::claim() {
    claimed_.clear();
    EarlierSessions found;
    claimed_ = quillmere::ClaimEarlierSessions(folder_, &found.problems);
    for (auto it = claimed_.begin(); it != claimed_.end();) {
        if ((*it)->readable()) {
            ++it;
            continue;
        }
        // A damaged file is never deleted: it goes aside, and the user is told.
        quillmere::IoError err;
        // If setting it aside fails, the session goes into problems and is still dropped from the
        // claim, so it is neither restored nor deleted.
        if ((*it)->KeepAside(&err)) {
            found.damaged.push_back(
                (*it)->why().Inside(quillmere::IoOperation::kReadFile, (*it)->path()));
        } else {
            found.problems.push_back(err);
        }
        it = claimed_.erase(it);
    }
    // Counted after damaged sessions are taken out.
    found.sessions = static_cast<int>(claimed_.size());
    for (const auto& session : claimed_) {
        found.records += static_cast<qint64>(session->rows().size());
        found.filtered += static_cast<qint64>(session->filtered_rows().size());
    }
    // The newest session with a batch it had not finished.
    for (auto it = claimed_.rbegin(); it != claimed_.rend() && !found.batch; ++it) {
        // A newer session whose batch values fail to decode is passed over, and an older one may
        // then supply the batch.
        found.batch = BatchOf(**it);
    }
    return found;
}

RecoveredRows SessionRecovery::takeRows() {
    // Rows of one capture share their origin again; a row edited since its
    // capture has its own, with the text as captured.
    std::map<std::tuple<std::string, std::string, std::string, std::string>,
             std::shared_ptr<const quillmere::Provenance>>
        origins;
    const auto toRow = [&origins](const quillmere::StoredRow& stored) {
        quillmere::RecordRow row;
        row.text = stored.text;
        // The engine alone does not make a row captured; a row with no keyword, address or time
        // gets no origin.
        const bool captured =
            !stored.keyword.empty() || !stored.address.empty() || !stored.time.empty();
        // An edited row keeps its captured text and so gets an origin of its own.
        if (captured && stored.captured_text) {
            row.origin = std::make_shared<const quillmere::Provenance>(quillmere::Provenance{
                stored.keyword, stored.address, stored.time, stored.captured_text, stored.engine});
        } else if (captured) {
            // The map spans every session, and the engine is part of the key: rows equal in all
            // four values share one origin.
            auto& origin = origins[{stored.keyword, stored.address, stored.time, stored.engine}];
            if (!origin) {
                origin = std::make_shared<const quillmere::Provenance>(quillmere::Provenance{
                    stored.keyword, stored.address, stored.time, std::nullopt, stored.engine});
            }
            row.origin = origin;
        }
        return row;
    };
    RecoveredRows out;
    for (const auto& session : claimed_) {
        // Every captured row after this one may be missing from the library.
        std::int64_t libraryThrough = 0;
        const auto through = session->values().find(kLibraryThroughKey);
        if (through != session->values().end()) {
            // A missing or unparsable value leaves 0, so every captured row with a position above
            // 0 counts as missing.
            libraryThrough = std::strtoll(through->second.c_str(), nullptr, 10);
        }
        for (const quillmere::StoredRow& stored : session->rows()) {
            quillmere::RecordRow row = toRow(stored);
            // With libraryThrough 40, a captured row at position 41 is listed; a row without an
            // origin never is.
            if (row.origin != nullptr && stored.position > libraryThrough) {
                // Taken before the push, so it is this row's index in out.rows.
                out.notInLibrary.push_back(out.rows.size());
            }
            out.rows.push_back(std::move(row));
        }
        if (session->filtered_rows().empty()) continue;
        for (const quillmere::StoredRow& stored : session->filtered_rows()) {
            out.filtered.push_back(toRow(stored));
        }
        // Each session that has filtered rows overwrites this, so the last such session decides.
        out.filteredOpenEnd = session->values().count(kFilteredOpenEndKey) > 0;
    }
    // Only the last claimed session decides how the list ends.
    out.openEnd = !claimed_.empty() && claimed_.back()->values().count(kOpenEndKey) > 0;
    // The old files go only once the rows are safe in this run's store; until
    // then they stay, claimed, and the next start offers them again should
    // this one end first.
    for (auto& session : claimed_) restored_.push_back(std::move(session));
    // The moved-from pointers are null; clearing them keeps discard and release from acting on the
    // restored sessions.
    claimed_.clear();
    return out;
}

quillmere::IoError SessionRecovery::removeRestored() {
    quillmere::IoError problem;
    for (const auto& session : restored_) {
        quillmere::IoError err;
        // Every session is tried; only the first failure is returned, and all of them leave
        // restored_ whether or not they were deleted.
        if (!session->Remove(&err) && !problem) problem = err;
    }
    restored_.clear();
    return problem;
}

quillmere::IoError SessionRecovery::discard() {
    quillmere::IoError problem;
    for (const auto& session : claimed_) {
        quillmere::IoError err;
        // As with removeRestored: all are tried, the first failure is returned, and none stays
        // claimed.
        if (!session->Remove(&err) && !problem) problem = err;
    }
    claimed_.clear();
    return problem;
}

void SessionRecovery::release() {
    // Only the session objects are dropped; Remove is never called, so the files stay.
    claimed_.clear();
}
