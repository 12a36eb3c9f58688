// Runs a program with arguments, a file as standard input and a chosen
// environment; collects its exit status, standard output and standard error.
#pragma once

#include <string>
#include <vector>

namespace quillmere::test {

struct ProcessResult {
    int exit_status = -1;  // -1 when it did not exit normally
    int term_signal = 0;   // the signal that ended it; 0 when it exited
    std::string out;
    std::string err;
};

// `stdin_bytes` is what the program reads from standard input. `env` holds
// "NAME=value" entries and replaces the whole environment.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& stdin_bytes = {},
                         const std::vector<std::string>& env = {"LC_ALL=C.UTF-8"});

// Runs `program` with `args` and standard input empty, its standard output a
// pipe whose reading end is already closed (as `program | head -c 0` once
// head has gone). SIGPIPE is at its default, or ignored when
// `ignore_sigpipe` (as a parent that ignores it leaves it to its children).
// `out` stays empty.
ProcessResult RunIntoClosedPipe(const std::string& program, const std::vector<std::string>& args,
                                bool ignore_sigpipe = false);

// Reads a whole file; fails the current test when it can't.
std::string ReadFileBytes(const std::string& path);

}  // namespace quillmere::test
