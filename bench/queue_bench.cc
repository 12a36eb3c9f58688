// Figures of the shared keyword queue on a private PostgreSQL server (the
// tests' PgTestServer, commits synced as a user's server syncs them): how many
// keywords a second are taken and marked done by 1, 2 and 4 processes at once,
// each with a connection of its own, over the server's Unix socket and over
// TCP on 127.0.0.1; and the time to load a file of keywords into a queue.
//
//   queue_bench [--keywords N]   (default 4000 keywords a round)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "io/pg_keyword_queue.h"
#include "testing/pg_test_server.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

std::vector<std::string> Keywords(int count) {
    std::vector<std::string> keywords;
    keywords.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) keywords.push_back("keyword " + std::to_string(i) + "+shoes");
    return keywords;
}

// A process that takes and marks done keywords of `queue` until none is
// left; exits 0, or 1 when a call failed.
[[noreturn]] void Taker(const std::string& address, const std::string& queue, int number) {
    quillmere::PgKeywordQueue keywords(address);
    const std::string machine = "bench-" + std::to_string(number);
    for (;;) {
        quillmere::QueueTake take;
        quillmere::IoError err;
        if (!keywords.Take(queue, machine, 300, &take, &err)) {
            std::fprintf(stderr, "take: %s\n", err.Describe().c_str());
            std::_Exit(1);
        }
        if (!take.lease) {
            if (take.open == 0) std::_Exit(0);
            continue;
        }
        bool counted = false;
        if (!keywords.Done(*take.lease, 1, &counted, &err) || !counted) {
            std::fprintf(stderr, "done: %s\n", err.Describe().c_str());
            std::_Exit(1);
        }
    }
}

// Keywords a second that `processes` takers get through `count` keywords.
double Round(const std::string& address, const std::string& queue, int count, int processes) {
    {
        quillmere::PgKeywordQueue loader(address);
        quillmere::IoError err;
        if (!loader.Load(queue, Keywords(count), nullptr, &err)) {
            std::fprintf(stderr, "load: %s\n", err.Describe().c_str());
            std::exit(1);
        }
    }
    std::fflush(nullptr);
    const Clock::time_point start = Clock::now();
    std::vector<pid_t> children;
    for (int i = 0; i < processes; ++i) {
        const pid_t child = ::fork();
        if (child == 0) Taker(address, queue, i);
        children.push_back(child);
    }
    bool ok = true;
    for (const pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    const double seconds = Seconds(start);
    quillmere::PgKeywordQueue check(address);
    quillmere::QueueStatus status;
    quillmere::IoError err;
    if (!ok || !check.Status(queue, &status, &err) || status.done != count) {
        std::fprintf(stderr, "round of %d processes failed (%lld done) %s\n", processes,
                     static_cast<long long>(status.done), err.Describe().c_str());
        std::exit(1);
    }
    return count / seconds;
}

}  // namespace

int main(int argc, char** argv) {
    int count = 4000;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--keywords") == 0) count = std::max(1, std::atoi(argv[i + 1]));
    }
    PgTestServer::Options options;
    options.fsync = true;
    PgTestServer server(options);
    if (!server.available()) {
        std::fprintf(stderr, "no PostgreSQL server: %s%s\n", server.skipReason().c_str(),
                     server.error().c_str());
        return 1;
    }
    std::printf("keyword queue, %d keywords a round, take + done each (keywords a second)\n",
                count);

    // Loading: a new queue, then the same file again (nothing added).
    {
        quillmere::PgKeywordQueue queue(server.socketAddress());
        const std::vector<std::string> keywords = Keywords(100000);
        quillmere::IoError err;
        Clock::time_point start = Clock::now();
        if (!queue.Load("load", keywords, nullptr, &err)) {
            std::fprintf(stderr, "load: %s\n", err.Describe().c_str());
            return 1;
        }
        const double first = Seconds(start);
        start = Clock::now();
        std::int64_t added = -1;
        queue.Load("load", keywords, &added, &err);
        std::printf("load 100,000 keywords: %.2f s; the same again: %.2f s (%lld added)\n", first,
                    Seconds(start), static_cast<long long>(added));
    }

    int round = 0;
    for (const auto& [name, address] :
         {std::pair<const char*, std::string>{"Unix socket", server.socketAddress()},
          std::pair<const char*, std::string>{"TCP 127.0.0.1", server.address()}}) {
        for (const int processes : {1, 2, 4}) {
            double best = 0;
            for (int run = 0; run < 3; ++run) {
                best = std::max(
                    best, Round(address, "round" + std::to_string(++round), count, processes));
            }
            std::printf("%-14s %d process%s: %8.0f keywords a second (best of 3)\n", name,
                        processes, processes == 1 ? "  " : "es", best);
            std::fflush(stdout);
        }
    }
    return 0;
}
