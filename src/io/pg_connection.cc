/*
 * Wraps libpq so callers get owned results and IoErrors instead of raw handles and C strings.
 * Connect validates an address once and stores it with its timeout. Reconnect rebuilds the PGconn
 * from those stored fields, and Exec, Rollback and Close all work on that one handle. Each failure
 * path sets lost_, which separates a gone server (kConnectionLost) from a refusal (kPostgres with
 * its SQLSTATE). The cancel handle is shared with Cancel, which may run on another thread, so it
 * is made and freed only under cancel_mutex_, and it is freed before the PGconn it came from.
 */
#include "io/pg_connection.h"

#include <cstdlib>
#include <cstring>

namespace quillmere {
namespace {

// libpq's message without its trailing line break.
std::string Trimmed(const char* message) {
    std::string out = message != nullptr ? message : "";
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

// Passes the message and the SQLSTATE, in that order, as the error's texts for reason kPostgres.
IoError PostgresError(std::string message, std::string sqlstate = {}) {
    return IoError::Because(IoReason::kPostgres, {std::move(message), std::move(sqlstate)});
}

// SQLSTATEs that mean the server or the way to it went away, not that it
// refused: connection exceptions (08…), and the server shutting down,
// crashing or starting up (57P01–57P03).
bool IsLostState(std::string_view state) {
    // For example, "08006" and "57P02" count as lost, while "42601" or an empty state (no result
    // to read one from) does not.
    return state.starts_with("08") || state == "57P01" || state == "57P02" || state == "57P03";
}

// A failed connection attempt: libpq gives no SQLSTATE for it. The server's
// own refusals (a role or database that doesn't exist, a wrong password,
// pg_hba.conf) are reported by the server as FATAL; anything else (no
// answer, no socket, the server starting up or shutting down) is a server
// that is away for now.
bool IsLostConnectAttempt(const std::string& message) {
    // A message without "FATAL:" counts as lost outright. With one, only the listed startup and
    // shutdown phrases still count as lost; any other FATAL is a refusal.
    if (message.find("FATAL:") == std::string::npos) return true;
    for (const char* away :
         {"the database system is starting up", "the database system is shutting down",
          "the database system is in recovery mode",
          "the database system is not yet accepting connections"}) {
        // A substring match, so the phrase may sit anywhere in libpq's multi-line message.
        if (message.find(away) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

bool IsPostgresAddress(std::string_view text) {
    return text.starts_with("postgresql://") || text.starts_with("postgres://");
}

// Parses with libpq's own parser, so any form libpq accepts (URI or key=value) is judged the same
// way the later connect will read it.
bool CheckPostgresAddress(const std::string& address, IoError* err) {
    char* message = nullptr;
    PQconninfoOption* options = PQconninfoParse(address.c_str(), &message);
    if (options == nullptr) {
        *err = PostgresError(message != nullptr ? Trimmed(message) : "out of memory");
        PQfreemem(message);
        return false;
    }
    bool has_password = false;
    // The options array ends at an entry whose keyword is null.
    for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        // A password keyword with an empty value counts as no password.
        if (std::strcmp(option->keyword, "password") == 0 && option->val != nullptr &&
            option->val[0] != '\0') {
            has_password = true;
        }
    }
    PQconninfoFree(options);
    if (has_password) {
        *err = IoError::Because(IoReason::kPasswordInAddress);
        return false;
    }
    return true;
}

// Self-move is skipped, because Reset would otherwise clear the very result being taken.
PgResult& PgResult::operator=(PgResult&& other) noexcept {
    if (this != &other) {
        Reset();
        result_ = other.result_;
        other.result_ = nullptr;
    }
    return *this;
}

void PgResult::Reset() {
    // Nulling after PQclear keeps a second Reset or the destructor from clearing the same result
    // twice.
    if (result_ != nullptr) PQclear(result_);
    result_ = nullptr;
}

std::int64_t PgResult::integer(int row, int column) const {
    // NULL, no result and non-numeric text all read as 0 (strtoll gives 0 for no digits), so 0
    // cannot be told apart from a real zero.
    if (result_ == nullptr || isNull(row, column)) return 0;
    return std::strtoll(PQgetvalue(result_, row, column), nullptr, 10);
}

std::int64_t PgResult::affected() const {
    if (result_ == nullptr) return 0;
    // PQcmdTuples gives an empty string for commands that report no row count, such as BEGIN, and
    // strtoll turns that into 0.
    return std::strtoll(PQcmdTuples(result_), nullptr, 10);
}

PgConnection::~PgConnection() {
    Close();
}

// Close comes before the address check, so a rejected address also leaves the object disconnected.
// Clearing lost_ makes a rejected address read as a refusal.
bool PgConnection::Connect(const std::string& address, IoError* err, int timeout_seconds) {
    Close();
    lost_ = false;
    if (!CheckPostgresAddress(address, err)) return false;
    // Stored only after the check passes, so Reconnect only ever reuses an address that held no
    // password.
    address_ = address;
    timeout_seconds_ = timeout_seconds;
    return Reconnect(err);
}

bool PgConnection::Reconnect(IoError* err) {
    Close();
    const std::string timeout = std::to_string(timeout_seconds_);
    // libpq takes the keywords in order, a later one winning: the timeout
    // comes before the address so that an address's own connect_timeout
    // wins, and the address is read as a whole connection string.
    const char* keywords[] = {"connect_timeout", "fallback_application_name", "dbname", nullptr};
    const char* values[] = {timeout.c_str(), "quillmere", address_.c_str(), nullptr};
    PGconn* conn = PQconnectdbParams(keywords, values, /*expand_dbname=*/1);
    // A null PGconn means libpq could not allocate. That is reported as a refusal, not lost.
    if (conn == nullptr) {
        lost_ = false;
        *err = PostgresError("out of memory");
        return false;
    }
    if (PQstatus(conn) != CONNECTION_OK) {
        const std::string message = Trimmed(PQerrorMessage(conn));
        // Trimmed copies the message before PQfinish frees the connection that owns it.
        PQfinish(conn);
        lost_ = IsLostConnectAttempt(message);
        *err =
            lost_ ? IoError::Because(IoReason::kConnectionLost, {message}) : PostgresError(message);
        return false;
    }
    conn_ = conn;
    lost_ = false;
    // Set under the mutex so that a Cancel on another thread sees either no handle or a complete
    // one.
    std::lock_guard lock(cancel_mutex_);
    cancel_ = PQgetCancel(conn_);
    return true;
}

void PgConnection::Close() {
    {
        // The cancel handle goes first, under the lock, so Cancel cannot reach it once the PGconn
        // is being finished.
        std::lock_guard lock(cancel_mutex_);
        if (cancel_ != nullptr) PQfreeCancel(cancel_);
        cancel_ = nullptr;
    }
    if (conn_ != nullptr) PQfinish(conn_);
    conn_ = nullptr;
}

bool PgConnection::connected() const {
    return conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK;
}

// Prefers the result's own message and SQLSTATE. With no result, or an empty message, it falls
// back to the connection's last message, which carries no SQLSTATE. A CONNECTION_BAD status marks
// the failure lost even when the SQLSTATE alone would not.
IoError PgConnection::Failure(const PGresult* result) {
    std::string message;
    std::string state;
    if (result != nullptr) {
        message = Trimmed(PQresultErrorMessage(result));
        const char* code = PQresultErrorField(result, PG_DIAG_SQLSTATE);
        if (code != nullptr) state = code;
    }
    if (message.empty()) message = Trimmed(PQerrorMessage(conn_));
    lost_ = PQstatus(conn_) == CONNECTION_BAD || IsLostState(state);
    if (lost_) return IoError::Because(IoReason::kConnectionLost, {message});
    return PostgresError(std::move(message), std::move(state));
}

bool PgConnection::Exec(const std::string& sql, const PgParams& params, PgResult* out,
                        IoError* err) {
    // out is emptied first, so a failure never leaves rows from an earlier call behind.
    if (out != nullptr) out->Reset();
    if (conn_ == nullptr) {
        // No connection counts as lost, so callers reconnect rather than give up.
        lost_ = true;
        *err = IoError::Because(IoReason::kConnectionLost, {"not connected"});
        return false;
    }
    std::vector<const char*> values;
    std::vector<int> lengths;
    values.reserve(params.size());
    lengths.reserve(params.size());
    for (const auto& param : params) {
        // A nullopt parameter passes a null pointer, which libpq sends as SQL NULL. For
        // text-format parameters libpq ignores the lengths.
        values.push_back(param ? param->data() : nullptr);
        lengths.push_back(param ? static_cast<int>(param->size()) : 0);
    }
    PgResult result(PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr,
                                 values.data(), lengths.data(), nullptr, /*resultFormat=*/0));
    const ExecStatusType status =
        result.get() != nullptr ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        *err = Failure(result.get());
        return false;
    }
    // Success clears lost_, so lost() reflects the most recent call.
    lost_ = false;
    if (out != nullptr) *out = std::move(result);
    return true;
}

void PgConnection::Rollback() {
    // A broken connection has no session left, so there is no transaction to roll back.
    if (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK) return;
    PGresult* result = PQexec(conn_, "ROLLBACK");
    if (result != nullptr) PQclear(result);
}

void PgConnection::Cancel() {
    std::lock_guard lock(cancel_mutex_);
    if (cancel_ == nullptr) return;
    // PQcancel needs a buffer for its error text; both that text and its return value are ignored.
    char message[256];
    PQcancel(cancel_, message, sizeof message);
}

}  // namespace quillmere
