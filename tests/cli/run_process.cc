#include "run_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace quillmere::test {
namespace {

std::string TempPath(const char* tag) {
    std::string pattern = ::testing::TempDir() + "qx_" + tag + "_XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd >= 0) ::close(fd);
    return pattern;
}

// Spawns `program` with the file actions and attributes given, waits for it
// (killing it after a generous deadline) and notes how it ended.
ProcessResult Spawn(const std::string& program, const std::vector<std::string>& args,
                    const std::vector<std::string>& env, posix_spawn_file_actions_t* actions,
                    const posix_spawnattr_t* attributes) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    ProcessResult result;
    pid_t pid = -1;
    const int rc =
        posix_spawn(&pid, program.c_str(), actions, attributes, argv.data(), envp.data());
    EXPECT_EQ(rc, 0) << "cannot start " << program;
    if (rc == 0) {
        // A program that hangs is killed after a generous deadline, so that
        // a hang fails the test instead of blocking the whole run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        int status = 0;
        for (;;) {
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid) break;
            if (done < 0 && errno != EINTR) break;
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                ADD_FAILURE() << program << " did not finish within 120 s; killed";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) result.term_signal = WTERMSIG(status);
    }
    return result;
}

}  // namespace

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& stdin_bytes, const std::vector<std::string>& env) {
    // Files instead of pipes: nothing can block however much the program writes.
    const std::string in_path = TempPath("in");
    const std::string out_path = TempPath("out");
    const std::string err_path = TempPath("err");
    {
        std::ofstream in(in_path, std::ios::binary);
        in << stdin_bytes;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_TRUNC, 0);
    ProcessResult result = Spawn(program, args, env, &actions, nullptr);
    posix_spawn_file_actions_destroy(&actions);
    result.out = ReadFileBytes(out_path);
    result.err = ReadFileBytes(err_path);
    std::remove(in_path.c_str());
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    return result;
}

ProcessResult RunIntoClosedPipe(const std::string& program, const std::vector<std::string>& args,
                                bool ignore_sigpipe) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "cannot make a pipe";
        return {};
    }
    ::close(fds[0]);
    const std::string err_path = TempPath("err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_TRUNC, 0);
    // A signal ignored at exec stays ignored; one at its default stays so.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    struct sigaction ignore = {}, before = {};
    ignore.sa_handler = SIG_IGN;
    if (ignore_sigpipe) {
        ::sigaction(SIGPIPE, &ignore, &before);
    } else {
        posix_spawnattr_setsigdefault(&attributes, &pipe_signal);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    }
    ProcessResult result = Spawn(program, args, {"LC_ALL=C.UTF-8"}, &actions, &attributes);
    if (ignore_sigpipe) ::sigaction(SIGPIPE, &before, nullptr);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    result.err = ReadFileBytes(err_path);
    std::remove(err_path.c_str());
    return result;
}

}  // namespace quillmere::test
