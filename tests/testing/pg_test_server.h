// A private PostgreSQL server for tests and benches: made with initdb in a
// temporary folder of its own, listening on a Unix socket in that folder and
// on 127.0.0.1 at a free port, trusting local connections, gone with the
// object. Run as root, the server runs as the unprivileged user "nobody"
// (PostgreSQL refuses to run as root). Tests skip with skipReason() only where
// no server programs are installed (scripts/setup installs them).
#pragma once

#include <string>
#include <vector>

class PgTestServer {
public:
    struct Options {
        // fsync off: tests don't outlive a power cut; benches that measure
        // what a user gets turn it on.
        bool fsync = false;
    };

    PgTestServer() : PgTestServer(Options{}) {}
    explicit PgTestServer(const Options& options);
    ~PgTestServer();
    PgTestServer(const PgTestServer&) = delete;
    PgTestServer& operator=(const PgTestServer&) = delete;

    // Whether the server runs; if not, why (skipReason() for GTEST_SKIP when
    // no server programs are installed, error() for any other failure).
    bool available() const { return running_; }
    bool installed() const { return !bin_.empty(); }
    const std::string& skipReason() const { return skip_reason_; }
    const std::string& error() const { return error_; }

    // "postgresql://quillmere@127.0.0.1:PORT/DB" (TCP) and the same over the
    // Unix socket ("postgresql://quillmere@%2Ftmp%2F…:PORT/DB").
    std::string address(const std::string& database = "quillmere") const;
    std::string socketAddress(const std::string& database = "quillmere") const;
    int port() const { return port_; }
    // The server's superuser ("quillmere"), trusted without a password.
    static constexpr const char* kUser = "quillmere";

    // Makes a database; the server starts with "quillmere" and "postgres".
    bool CreateDatabase(const std::string& name);
    // Runs `sql` in `database` and gives its rows, each value as text ("" for
    // NULL); on failure, an empty list and error() says why.
    std::vector<std::vector<std::string>> Query(const std::string& database,
                                                const std::string& sql);

    // Stops the server (its clients are cut off) and starts it again with
    // the same data on the same port, for tests of a server that goes away.
    bool Stop();
    bool Start();

    // The server's log so far, for test messages.
    std::string Log() const;

private:
    bool Run(const std::vector<std::string>& argv);

    std::string bin_;
    std::string folder_;
    std::string data_;
    int port_ = 0;
    Options options_;
    bool running_ = false;
    std::string skip_reason_;
    std::string error_;
};
