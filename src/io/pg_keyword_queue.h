// A keyword queue that several runs of `quillmere batch`, on one machine or
// on several, share through a PostgreSQL database: the keywords of a file are
// loaded once into a named queue, and each run takes the next free keyword,
// harvests it and marks it done, so no keyword is searched by two runs.
//
// A run that takes a keyword holds it for a lease (seconds, on the server's
// clock: no machine's own clock is ever compared) and renews it while it
// runs; a keyword whose lease ran out (its run died or lost the server) is
// free again and the next run that asks takes it over. Each take counts an
// attempt; the attempt is the holder's token, so a run whose keyword was
// taken over can no longer renew, release or fail it. A keyword is done
// once: the first Done sets its records found, a later one changes nothing,
// so records are never counted twice.
//
// The tables (quillmere_queue, quillmere_queue_keyword and the format in
// quillmere_queue_format) are made on first use, under a lock of the
// database, so runs that start together make them once. A database whose
// queue format is newer than this program's is refused and left untouched.
//
// Every statement is parameterised. An object is used from one thread at a
// time. Errors: each call returns false and fills `err` (always given); lost() tells a
// connection that is gone (the caller tries again later: the next call
// connects again) from a refusal by the server (authentication, permissions,
// a full disk, a newer format), which will not go away by waiting.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/io_error.h"

namespace quillmere {

class PgConnection;

// A keyword held by a run: its row, its text and the attempt that holds it.
struct QueueLease {
    std::int64_t id = 0;
    std::string keyword;
    std::int64_t attempt = 0;
    // The machine that held it before, when this take took it over from a
    // run whose lease ran out; empty for a keyword that was waiting.
    std::string taken_over_from;
};

// What a take found.
struct QueueTake {
    // The keyword taken; none when no keyword is free.
    std::optional<QueueLease> lease;
    // Keywords still waiting or running (the one taken included): none
    // means the queue is finished, every keyword done or failed.
    std::int64_t open = 0;
};

// How far a queue got.
struct QueueStatus {
    bool exists = false;
    std::int64_t keywords = 0;
    std::int64_t waiting = 0;
    std::int64_t running = 0;
    std::int64_t done = 0;
    std::int64_t failed = 0;
    // Records found, counted once per keyword done.
    std::int64_t records = 0;
    struct Holder {
        std::string machine;
        std::int64_t keywords = 0;
        // Of those, keywords whose lease ran out (free to be taken over).
        std::int64_t expired = 0;
        friend bool operator==(const Holder&, const Holder&) = default;
    };
    // The machines that hold running keywords, by name.
    std::vector<Holder> holders;
    struct Failure {
        std::string keyword;
        std::string reason;
        friend bool operator==(const Failure&, const Failure&) = default;
    };
    // The failed keywords in the queue's order, with why.
    std::vector<Failure> failures;

    // Nothing is waiting or running.
    bool finished() const { return exists && waiting == 0 && running == 0; }
};

class PgKeywordQueue {
public:
    // The queue's database at `address` (a postgresql:// address); the
    // connection is made by the first call.
    explicit PgKeywordQueue(std::string address);
    ~PgKeywordQueue();
    PgKeywordQueue(const PgKeywordQueue&) = delete;
    PgKeywordQueue& operator=(const PgKeywordQueue&) = delete;

    const std::string& address() const { return address_; }

    // The latest call failed because the connection is gone (or could not be
    // made for want of the server): try again later.
    bool lost() const { return lost_; }

    // Adds `keywords` to queue `queue` (made when new), in order, after those
    // it holds; a keyword the queue already holds is left as it is. `added`:
    // how many were new. With no keywords, only checks that the queue is
    // there (a failure, not lost(), when it is not).
    bool Load(const std::string& queue, const std::vector<std::string>& keywords,
              std::int64_t* added, IoError* err);

    // Takes the first free keyword of `queue` in the queue's order (waiting,
    // or running with a lease that ran out) for `machine`, for `lease_seconds`.
    bool Take(const std::string& queue, const std::string& machine, int lease_seconds,
              QueueTake* take, IoError* err);

    // Renews the lease for `lease_seconds` from now; `held` false when the
    // keyword is no longer this attempt's (taken over, or done by another).
    bool Renew(const QueueLease& lease, int lease_seconds, bool* held, IoError* err);

    // The keyword was harvested and found `records` records. A keyword
    // already done stays as it was (`counted` false).
    bool Done(const QueueLease& lease, std::int64_t records, bool* counted, IoError* err);

    // The run gave the keyword up for `reason`; only while this attempt
    // holds it.
    bool Failed(const QueueLease& lease, const std::string& reason, IoError* err);

    // The keyword goes back to waiting (a run that stops before it is done),
    // only while this attempt holds it.
    bool Release(const QueueLease& lease, IoError* err);

    // How far `queue` got; status->exists false for a queue never loaded.
    bool Status(const std::string& queue, QueueStatus* status, IoError* err);

private:
    // Connected, with the tables in place.
    bool Ready(IoError* err);
    bool Prepare(IoError* err);
    // Notes a failure: whether the connection is gone, and drops it then.
    bool Fail(IoError* err);

    std::string address_;
    std::unique_ptr<PgConnection> connection_;
    bool prepared_ = false;
    bool lost_ = false;
};

}  // namespace quillmere
