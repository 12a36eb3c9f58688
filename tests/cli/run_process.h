// Runs a program with arguments, a file as standard input and a chosen
// environment; collects its exit status, standard output and standard error.
#pragma once

#include <string>
#include <vector>

namespace quillmere::test {

struct ProcessResult {
    int exit_status = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;
};

// `stdin_bytes` is what the program reads from standard input. `env` holds
// "NAME=value" entries and replaces the whole environment.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& stdin_bytes = {},
                         const std::vector<std::string>& env = {"LC_ALL=C.UTF-8"});

// Reads a whole file; fails the current test when it can't.
std::string ReadFileBytes(const std::string& path);

}  // namespace quillmere::test
