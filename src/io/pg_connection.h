// A connection to a PostgreSQL server through libpq, for the parts of
// Quillmere that several machines share (the record library, the keyword
// queue). Statements take their values as parameters only: no SQL is ever
// made from a record, a keyword or an address.
//
// A failure fills an IoError with reason kPostgres (the server's or libpq's
// words and the SQLSTATE), kConnectionLost or kPasswordInAddress, and no
// operation: the caller says what it was doing (operation and path, usually
// kOpenLibrary and name()). lost() then tells a connection that went away (the
// server stopped, the network: try again later, Reconnect()) from a refusal
// (authentication, permissions, a full disk, a bad statement: giving up).
#pragma once

#include <libpq-fe.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/io_error.h"

namespace quillmere {

// Whether `text` is a PostgreSQL address (postgresql:// or postgres://) rather
// than a file's path.
bool IsPostgresAddress(std::string_view text);

// Checks that libpq reads `address` and that it holds no password: passwords
// come from ~/.pgpass, PGPASSWORD or a service file, never from a command
// line or a settings file.
bool CheckPostgresAddress(const std::string& address, IoError* err);

// One statement's result; empty until Exec fills it.
class PgResult {
public:
    PgResult() = default;
    explicit PgResult(PGresult* result) : result_(result) {}
    ~PgResult() { Reset(); }
    PgResult(PgResult&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }
    PgResult& operator=(PgResult&& other) noexcept;
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;

    int rows() const { return result_ != nullptr ? PQntuples(result_) : 0; }
    int columns() const { return result_ != nullptr ? PQnfields(result_) : 0; }
    bool isNull(int row, int column) const { return PQgetisnull(result_, row, column) != 0; }
    // The value in text form (bytes as stored: UTF-8 text, or a bytea's
    // escaped form); empty for NULL.
    std::string_view value(int row, int column) const {
        return {PQgetvalue(result_, row, column),
                static_cast<std::size_t>(PQgetlength(result_, row, column))};
    }
    // The value as a whole number (0 for NULL or for no number).
    std::int64_t integer(int row, int column) const;
    // How many rows an INSERT, UPDATE or DELETE touched.
    std::int64_t affected() const;
    PGresult* get() const { return result_; }
    void Reset();

private:
    PGresult* result_ = nullptr;
};

// A statement's parameters in text form, in order ($1, $2, …); nullopt is NULL.
using PgParams = std::vector<std::optional<std::string>>;

class PgConnection {
public:
    PgConnection() = default;
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Checks `address` (CheckPostgresAddress) and connects, giving up after
    // `timeout_seconds` when the server does not answer.
    bool Connect(const std::string& address, IoError* err, int timeout_seconds = 10);
    // Connects again to the same address (after lost()).
    bool Reconnect(IoError* err);
    void Close();
    bool connected() const;

    // Runs `sql` with `params` ($1, $2, … in text form). `out` (may be null)
    // receives the rows.
    bool Exec(const std::string& sql, const PgParams& params, PgResult* out, IoError* err);
    bool Exec(const std::string& sql, IoError* err) { return Exec(sql, {}, nullptr, err); }
    bool Begin(IoError* err) { return Exec("BEGIN", err); }
    bool Commit(IoError* err) { return Exec("COMMIT", err); }
    // Ends a transaction that failed; errors are of no interest then.
    void Rollback();

    // Whether the last failure was the connection going away rather than a
    // refusal.
    bool lost() const { return lost_; }

    // Asks the server to stop the statement running now. Safe from any
    // thread while the connection lives.
    void Cancel();

    // The address, for messages (it holds no password).
    const std::string& name() const { return address_; }
    PGconn* raw() const { return conn_; }

private:
    IoError Failure(const PGresult* result);

    PGconn* conn_ = nullptr;
    std::string address_;
    int timeout_seconds_ = 10;
    bool lost_ = false;
    std::mutex cancel_mutex_;
    PGcancel* cancel_ = nullptr;  // guarded by cancel_mutex_
};

}  // namespace quillmere
