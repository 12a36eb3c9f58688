/*
 * Keeps the shared keyword queue as rows in PostgreSQL. Every public call goes through Ready,
 * which connects lazily and, on first use, makes or checks the tables under an advisory lock. A
 * keyword row moves from waiting to running (Take), then to done, failed or back to waiting. Take
 * bumps the attempt counter, which Renew, Failed and Release match as a token, while Done matches
 * on id only. Every failure passes through Fail, which records whether the connection was lost and
 * drops it if so, so the next call reconnects and prepares again.
 */
#include "io/pg_keyword_queue.h"

#include <string_view>
#include <utility>

#include "io/pg_connection.h"

namespace quillmere {

namespace {

// The format of the queue's tables that this program reads and writes.
constexpr std::int64_t kQueueFormat = 1;

// The advisory lock under which a run makes the tables (any number that no
// other part of Quillmere uses for a lock of its own).
constexpr const char* kSchemaLock = "7521340031000001";

// The tables of format 1. A keyword's state is waiting, running (machine,
// lease_until), done (records) or failed (reason); attempts counts its takes.
constexpr const char* kSchema[] = {
    "CREATE TABLE quillmere_queue_format (format bigint NOT NULL)",
    "CREATE TABLE quillmere_queue ("
    "    id bigserial PRIMARY KEY,"
    "    name text NOT NULL UNIQUE,"
    "    created timestamptz NOT NULL DEFAULT now())",
    "CREATE TABLE quillmere_queue_keyword ("
    "    id bigserial PRIMARY KEY,"
    "    queue_id bigint NOT NULL REFERENCES quillmere_queue (id) ON DELETE CASCADE,"
    "    position bigint NOT NULL,"
    "    keyword text NOT NULL,"
    "    state text NOT NULL DEFAULT 'waiting'"
    "        CHECK (state IN ('waiting', 'running', 'done', 'failed')),"
    "    machine text,"
    "    lease_until timestamptz,"
    "    attempts bigint NOT NULL DEFAULT 0,"
    "    records bigint,"
    "    reason text,"
    "    taken timestamptz,"
    "    finished timestamptz,"
    "    UNIQUE (queue_id, keyword))",
    // The keywords still open, in the queue's order: what a take reads.
    "CREATE INDEX quillmere_queue_keyword_open ON quillmere_queue_keyword (queue_id, position, id)"
    "    WHERE state IN ('waiting', 'running')",
};

// A scalar subquery bound to $1, so every statement using it must pass the queue's name as its
// first parameter. An unknown name yields NULL and matches no rows.
constexpr const char* kQueueId = "(SELECT id FROM quillmere_queue WHERE name = $1)";

std::string Number(std::int64_t value) {
    return std::to_string(value);
}

// Copies a view into a string, because the views point into a PgResult and end with it.
std::string Text(std::string_view value) {
    return std::string(value);
}

}  // namespace

PgKeywordQueue::PgKeywordQueue(std::string address) : address_(std::move(address)) {}

PgKeywordQueue::~PgKeywordQueue() = default;

// Always returns false, so callers can write return Fail(err). err was already filled by the
// failing call and is left as it is. A null connection counts as lost.
bool PgKeywordQueue::Fail(IoError* /*err*/) {
    lost_ = connection_ == nullptr || connection_->lost();
    // A connection that went away is made again by the next call.
    if (lost_) {
        // Dropping the connection also forgets that the tables were checked, so the next Ready
        // checks them again on the new connection.
        connection_.reset();
        prepared_ = false;
    }
    return false;
}

// lost_ is reset at entry so it describes only this call. A failed Connect keeps its own lost()
// verdict and leaves connection_ null, so the next call tries again.
bool PgKeywordQueue::Ready(IoError* err) {
    lost_ = false;
    if (!connection_) {
        auto connection = std::make_unique<PgConnection>();
        if (!connection->Connect(address_, err)) {
            lost_ = connection->lost();
            return false;
        }
        connection_ = std::move(connection);
    }
    if (!prepared_ && !Prepare(err)) return Fail(err);
    prepared_ = true;
    return true;
}

// Runs in one transaction that holds a transaction-scoped advisory lock, so two runs starting
// together take turns here. The second one waits, then sees the format table the first committed
// and only reads it.
bool PgKeywordQueue::Prepare(IoError* err) {
    PgConnection& db = *connection_;
    if (!db.Begin(err)) return false;
    PgResult rows;
    bool ok = db.Exec("SELECT pg_advisory_xact_lock($1::bigint)", {kSchemaLock}, nullptr, err) &&
              db.Exec("SELECT to_regclass('quillmere_queue_format') IS NOT NULL", {}, &rows, err);
    // to_regclass returns NULL for a missing table, so the IS NOT NULL comes back as the text "t"
    // or "f".
    if (ok && rows.value(0, 0) == "t") {
        ok = db.Exec("SELECT max(format) FROM quillmere_queue_format", {}, &rows, err);
        // An older or equal format is accepted. max(format) over an empty table is NULL, which
        // integer() reads as 0, so it passes.
        if (ok && rows.integer(0, 0) > kQueueFormat) {
            // lost_ false marks a newer format as a refusal that waiting will not cure. rows still
            // holds the format for the message after the rollback.
            db.Rollback();
            if (err != nullptr) {
                *err = {};
                err->reason = IoReason::kOther;
                err->texts = {"the keyword queue in " + db.name() + " has format " +
                              Text(rows.value(0, 0)) + ", newer than this Quillmere reads (" +
                              Number(kQueueFormat) + "); update Quillmere on this machine"};
            }
            lost_ = false;
            return false;
        }
    } else if (ok) {
        // The ok && chain stops at the first failing statement, so later ones are not sent into an
        // aborted transaction.
        for (const char* statement : kSchema) ok = ok && db.Exec(statement, err);
        ok = ok && db.Exec("INSERT INTO quillmere_queue_format (format) VALUES ($1)",
                           {Number(kQueueFormat)}, nullptr, err);
    }
    if (!ok) {
        // The rollback also releases the advisory lock, since that lock lasts only as long as the
        // transaction.
        db.Rollback();
        return false;
    }
    return db.Commit(err);
}

bool PgKeywordQueue::Load(const std::string& queue, const std::vector<std::string>& keywords,
                          std::int64_t* added, IoError* err) {
    if (added != nullptr) *added = 0;
    // The keywords go as one parameter, a line each: a keyword is one line.
    std::string lines;
    for (const std::string& keyword : keywords) {
        // Empty keywords are skipped rather than refused, so {"a", "", "b"} loads two keywords.
        if (keyword.empty()) continue;
        // A line break or NUL would split or cut the single joined parameter, so either is refused
        // before any connection is made.
        if (keyword.find('\n') != std::string::npos || keyword.find('\0') != std::string::npos) {
            if (err != nullptr) {
                *err = {};
                err->reason = IoReason::kOther;
                err->texts = {"a keyword of the queue holds a line break"};
            }
            lost_ = false;
            return false;
        }
        // For example, {"cat", "dog"} becomes "cat\ndog", which string_to_array splits back into
        // two keywords on the server.
        if (!lines.empty()) lines += '\n';
        lines += keyword;
    }
    if (!Ready(err)) return false;
    PgConnection& db = *connection_;
    // Checked after Ready, so even an empty load makes or checks the tables.
    if (lines.empty()) {
        // Nothing to load: the queue must be there already (a name mistyped
        // would otherwise make an empty queue).
        PgResult exists;
        if (!db.Exec("SELECT count(*) FROM quillmere_queue WHERE name = $1", {queue}, &exists,
                     err)) {
            return Fail(err);
        }
        if (exists.integer(0, 0) > 0) return true;
        *err = {};
        err->reason = IoReason::kOther;
        err->texts = {"there is no queue \"" + queue + "\" in " + db.name()};
        lost_ = false;
        return false;
    }
    // The queue row and its keywords go in one transaction, so a failure leaves neither behind.
    if (!db.Begin(err)) return Fail(err);
    PgResult result;
    // Keywords are numbered after the queue's highest position. For example, a queue with
    // positions up to 3 that loads "x\ny" gives x position 4 and y position 5. A keyword already
    // in the queue is skipped but still uses its ordinal n, which leaves a gap in the positions.
    const bool ok =
        db.Exec("INSERT INTO quillmere_queue (name) VALUES ($1) ON CONFLICT (name) DO NOTHING",
                {queue}, nullptr, err) &&
        (db.Exec(std::string("INSERT INTO quillmere_queue_keyword (queue_id, position, keyword) "
                             "SELECT q.id, q.last + k.n, k.keyword "
                             "FROM (SELECT id, (SELECT coalesce(max(position), 0) "
                             "FROM quillmere_queue_keyword WHERE queue_id = ") +
                     kQueueId +
                     ") AS last FROM quillmere_queue WHERE name = $1) AS q, "
                     "unnest(string_to_array($2, E'\\n')) WITH ORDINALITY AS k(keyword, n) "
                     "ON CONFLICT (queue_id, keyword) DO NOTHING",
                 {queue, lines}, &result, err));
    if (!ok) {
        db.Rollback();
        return Fail(err);
    }
    if (!db.Commit(err)) return Fail(err);
    // affected() reports the keyword insert's count, which leaves out the keywords skipped on
    // conflict.
    if (added != nullptr) *added = result.affected();
    return true;
}

bool PgKeywordQueue::Take(const std::string& queue, const std::string& machine, int lease_seconds,
                          QueueTake* take, IoError* err) {
    *take = {};
    if (!Ready(err)) return false;
    PgConnection& db = *connection_;
    PgResult taken;
    // The first free keyword in the queue's order, locked so that no other
    // run takes it too; keywords other runs are taking are passed over.
    if (!db.Exec(std::string("UPDATE quillmere_queue_keyword AS k SET state = 'running', "
                             "machine = $2, lease_until = now() + make_interval(secs => $3), "
                             "attempts = k.attempts + 1, taken = now() "
                             "FROM (SELECT id, state AS was, machine AS held_by "
                             "FROM quillmere_queue_keyword WHERE queue_id = ") +
                     kQueueId +
                     " AND state IN ('waiting', 'running') "
                     "AND (state = 'waiting' OR lease_until < now()) "
                     "ORDER BY position, id LIMIT 1 FOR UPDATE SKIP LOCKED) AS free "
                     "WHERE k.id = free.id "
                     "RETURNING k.id, k.keyword, k.attempts, free.was, free.held_by",
                 {queue, machine, Number(lease_seconds)}, &taken, err)) {
        return Fail(err);
    }
    // Zero rows means nothing was free: every open keyword is on a live lease, or is locked by
    // another run's take at that moment.
    if (taken.rows() == 1) {
        QueueLease lease;
        // Columns follow the RETURNING list: id, keyword, attempts, was, held_by.
        lease.id = taken.integer(0, 0);
        lease.keyword = Text(taken.value(0, 1));
        lease.attempt = taken.integer(0, 2);
        // free.was and free.held_by are read before the update. A row that was running therefore
        // had an expired lease and was taken over from that machine.
        if (taken.value(0, 3) == "running") lease.taken_over_from = Text(taken.value(0, 4));
        take->lease = std::move(lease);
    }
    PgResult open;
    if (!db.Exec(std::string("SELECT count(*) FROM quillmere_queue_keyword WHERE queue_id = ") +
                     kQueueId + " AND state IN ('waiting', 'running')",
                 {queue}, &open, err)) {
        // The keyword is taken all the same: its lease runs out if no one
        // hears of it again.
        if (!take->lease) return Fail(err);
        // Fail is still called for its effect on lost_ and the connection, but the take reports
        // success because the lease is real.
        Fail(err);
        // The true count is unknown here. Reporting 1, the keyword just taken, keeps a caller from
        // reading the queue as finished.
        take->open = 1;
        return true;
    }
    take->open = open.integer(0, 0);
    return true;
}

bool PgKeywordQueue::Renew(const QueueLease& lease, int lease_seconds, bool* held, IoError* err) {
    *held = false;
    if (!Ready(err)) return false;
    PgResult result;
    // Matching on attempts as well as id means a run whose keyword was taken over, with attempts
    // bumped, updates nothing and gets held false.
    if (!connection_->Exec("UPDATE quillmere_queue_keyword "
                           "SET lease_until = now() + make_interval(secs => $3) "
                           "WHERE id = $1 AND attempts = $2 AND state = 'running'",
                           {Number(lease.id), Number(lease.attempt), Number(lease_seconds)},
                           &result, err)) {
        return Fail(err);
    }
    *held = result.affected() == 1;
    return true;
}

bool PgKeywordQueue::Done(const QueueLease& lease, std::int64_t records, bool* counted,
                          IoError* err) {
    *counted = false;
    if (!Ready(err)) return false;
    PgResult result;
    // Harvested is harvested, also when another run took the keyword over
    // meanwhile; but a keyword is done once, with the records of that run.
    if (!connection_->Exec("UPDATE quillmere_queue_keyword SET state = 'done', records = $2, "
                           "lease_until = NULL, reason = NULL, finished = now() "
                           "WHERE id = $1 AND state <> 'done'",
                           {Number(lease.id), Number(records)}, &result, err)) {
        return Fail(err);
    }
    *counted = result.affected() == 1;
    return true;
}

bool PgKeywordQueue::Failed(const QueueLease& lease, const std::string& reason, IoError* err) {
    if (!Ready(err)) return false;
    // The call does not report whether a row matched: a stale attempt changes nothing and the call
    // still returns true.
    if (!connection_->Exec("UPDATE quillmere_queue_keyword SET state = 'failed', reason = $3, "
                           "lease_until = NULL, finished = now() "
                           "WHERE id = $1 AND attempts = $2 AND state = 'running'",
                           {Number(lease.id), Number(lease.attempt), reason}, nullptr, err)) {
        return Fail(err);
    }
    return true;
}

bool PgKeywordQueue::Release(const QueueLease& lease, IoError* err) {
    if (!Ready(err)) return false;
    // machine is cleared together with the lease, so Status no longer lists this machine as a
    // holder. attempts is kept, so the next take counts one more.
    if (!connection_->Exec("UPDATE quillmere_queue_keyword SET state = 'waiting', "
                           "machine = NULL, lease_until = NULL "
                           "WHERE id = $1 AND attempts = $2 AND state = 'running'",
                           {Number(lease.id), Number(lease.attempt)}, nullptr, err)) {
        return Fail(err);
    }
    return true;
}

bool PgKeywordQueue::Status(const std::string& queue, QueueStatus* status, IoError* err) {
    *status = {};
    if (!Ready(err)) return false;
    PgConnection& db = *connection_;
    PgResult exists;
    // Checked first, so a queue never loaded reports exists false rather than counts that are all
    // zero.
    if (!db.Exec("SELECT count(*) FROM quillmere_queue WHERE name = $1", {queue}, &exists, err)) {
        return Fail(err);
    }
    status->exists = exists.integer(0, 0) > 0;
    if (!status->exists) return true;
    PgResult groups;
    // Rows are grouped by state and machine, so each machine's running keywords form one row.
    // coalesce turns the NULL machine of waiting keywords into "" so they group together. ORDER BY
    // 2 lists holders in order of machine name.
    if (!db.Exec(std::string("SELECT state, coalesce(machine, ''), count(*), "
                             "count(*) FILTER (WHERE lease_until < now()), "
                             "coalesce(sum(records), 0) "
                             "FROM quillmere_queue_keyword WHERE queue_id = ") +
                     kQueueId + " GROUP BY 1, 2 ORDER BY 2",
                 {queue}, &groups, err)) {
        return Fail(err);
    }
    for (int row = 0; row < groups.rows(); ++row) {
        const std::string_view state = groups.value(row, 0);
        const std::int64_t count = groups.integer(row, 2);
        status->keywords += count;
        // For example, rows (waiting, "", 5), (running, "m1", 2) and (done, "m1", 3, records 40)
        // give keywords 10, waiting 5, running 2, done 3 and records 40.
        if (state == "waiting") {
            status->waiting += count;
        } else if (state == "running") {
            status->running += count;
            // Column 3 counts the running keywords whose lease_until has already passed, which are
            // free to be taken over.
            status->holders.push_back({Text(groups.value(row, 1)), count, groups.integer(row, 3)});
        } else if (state == "done") {
            status->done += count;
            status->records += groups.integer(row, 4);
        } else if (state == "failed") {
            status->failed += count;
        }
    }
    // The failures are read only when some exist, which saves a query otherwise.
    if (status->failed > 0) {
        PgResult failures;
        if (!db.Exec(std::string("SELECT keyword, coalesce(reason, '') FROM "
                                 "quillmere_queue_keyword WHERE queue_id = ") +
                         kQueueId + " AND state = 'failed' ORDER BY position, id",
                     {queue}, &failures, err)) {
            return Fail(err);
        }
        for (int row = 0; row < failures.rows(); ++row) {
            status->failures.push_back(
                {Text(failures.value(row, 0)), Text(failures.value(row, 1))});
        }
    }
    return true;
}

}  // namespace quillmere
