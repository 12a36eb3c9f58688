#include "testing/pg_test_server.h"

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The folder holding initdb and pg_ctl: Debian's versioned folders, newest
// first, then a PATH that holds both.
std::string FindServerPrograms() {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        const fs::path bin = entry.path() / "bin";
        if (fs::exists(bin / "initdb", ec) && fs::exists(bin / "pg_ctl", ec)) found.push_back(bin);
    }
    std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
        return std::atoi(a.parent_path().filename().c_str()) >
               std::atoi(b.parent_path().filename().c_str());
    });
    if (!found.empty()) return found.front().string();
    if (const char* path = std::getenv("PATH")) {
        std::stringstream dirs(path);
        std::string dir;
        while (std::getline(dirs, dir, ':')) {
            if (!dir.empty() && fs::exists(fs::path(dir) / "initdb", ec) &&
                fs::exists(fs::path(dir) / "pg_ctl", ec)) {
                return dir;
            }
        }
    }
    return {};
}

int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

std::string PercentEncoded(const std::string& text) {
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
            out += static_cast<char>(c);
        } else {
            char buffer[4];
            std::snprintf(buffer, sizeof buffer, "%%%02X", c);
            out += buffer;
        }
    }
    return out;
}

}  // namespace

PgTestServer::PgTestServer(const Options& options) : options_(options) {
    bin_ = FindServerPrograms();
    if (bin_.empty()) {
        skip_reason_ =
            "no PostgreSQL server programs (initdb, pg_ctl) are installed; scripts/setup "
            "installs Debian's postgresql package";
        return;
    }
    char folder[] = "/tmp/quillmere-pg-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        error_ = std::string("cannot make a temporary folder: ") + std::strerror(errno);
        return;
    }
    folder_ = folder;
    data_ = folder_ + "/data";
    if (::geteuid() == 0) {
        // The server refuses to run as root: the folder becomes nobody's.
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr || ::chown(folder_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
            error_ = "cannot give the temporary folder to the user nobody";
            return;
        }
    }
    port_ = FreePort();
    if (!Run({bin_ + "/initdb", "-D", data_, "-U", kUser, "--auth=trust", "-E", "UTF8",
              "--locale=C", "--no-sync"})) {
        return;
    }
    {
        std::ofstream conf(data_ + "/postgresql.conf", std::ios::app);
        conf << "\nport = " << port_ << "\nlisten_addresses = '127.0.0.1'\n"
             << "unix_socket_directories = '" << folder_ << "'\n"
             << "fsync = " << (options_.fsync ? "on" : "off") << "\n"
             << "max_connections = 60\nshared_buffers = 32MB\n"
             << "log_min_messages = warning\n";
    }
    if (!Start()) return;
    if (!CreateDatabase("quillmere")) running_ = false;
}

PgTestServer::~PgTestServer() {
    if (running_) Run({bin_ + "/pg_ctl", "-D", data_, "-m", "immediate", "-w", "stop"});
    if (!folder_.empty()) {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
}

bool PgTestServer::Run(const std::vector<std::string>& argv) {
    const std::string log = folder_ + "/commands.log";
    const pid_t pid = ::fork();
    if (pid < 0) {
        error_ = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    if (pid == 0) {
        if (::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            if (nobody == nullptr || ::setgroups(0, nullptr) != 0 ||
                ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) {
                ::_exit(126);
            }
        }
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::close(fd);
        }
        if (::chdir(folder_.c_str()) != 0) ::_exit(126);
        std::vector<char*> args;
        for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    error_ = argv[0] + " failed (status " + std::to_string(status) + "): " + Log();
    return false;
}

bool PgTestServer::Start() {
    running_ = Run(
        {bin_ + "/pg_ctl", "-D", data_, "-l", folder_ + "/server.log", "-w", "-t", "60", "start"});
    return running_;
}

bool PgTestServer::Stop() {
    if (!running_) return true;
    const bool stopped = Run({bin_ + "/pg_ctl", "-D", data_, "-m", "fast", "-w", "stop"});
    if (stopped) running_ = false;
    return stopped;
}

std::string PgTestServer::address(const std::string& database) const {
    return "postgresql://" + std::string(kUser) + "@127.0.0.1:" + std::to_string(port_) + "/" +
           database;
}

std::string PgTestServer::socketAddress(const std::string& database) const {
    return "postgresql://" + std::string(kUser) + "@" + PercentEncoded(folder_) + ":" +
           std::to_string(port_) + "/" + database;
}

bool PgTestServer::CreateDatabase(const std::string& name) {
    PGconn* conn = PQconnectdb(socketAddress("postgres").c_str());
    bool made = false;
    if (PQstatus(conn) == CONNECTION_OK) {
        char* quoted = PQescapeIdentifier(conn, name.c_str(), name.size());
        PGresult* result = PQexec(conn, ("CREATE DATABASE " + std::string(quoted)).c_str());
        PQfreemem(quoted);
        made = PQresultStatus(result) == PGRES_COMMAND_OK;
        if (!made) error_ = PQresultErrorMessage(result);
        PQclear(result);
    } else {
        error_ = PQerrorMessage(conn);
    }
    PQfinish(conn);
    return made;
}

std::vector<std::vector<std::string>> PgTestServer::Query(const std::string& database,
                                                          const std::string& sql) {
    std::vector<std::vector<std::string>> rows;
    PGconn* conn = PQconnectdb(socketAddress(database).c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        error_ = PQerrorMessage(conn);
        PQfinish(conn);
        return rows;
    }
    PGresult* result = PQexec(conn, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_TUPLES_OK) {
        for (int r = 0; r < PQntuples(result); ++r) {
            std::vector<std::string> row;
            for (int c = 0; c < PQnfields(result); ++c) row.emplace_back(PQgetvalue(result, r, c));
            rows.push_back(std::move(row));
        }
    } else if (status != PGRES_COMMAND_OK) {
        error_ = PQresultErrorMessage(result);
    }
    PQclear(result);
    PQfinish(conn);
    return rows;
}

std::string PgTestServer::Log() const {
    std::string out;
    for (const char* name : {"/commands.log", "/server.log"}) {
        std::ifstream in(folder_ + name);
        std::stringstream text;
        text << in.rdbuf();
        out += text.str();
    }
    return out;
}
