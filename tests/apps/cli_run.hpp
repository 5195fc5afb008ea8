// Runs the built zova tool and collects its exit code and output.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "container/file_fixture.hpp"

using namespace zova_test;

struct CliRun {
    int exitCode;
    std::string out, err;
};

inline CliRun run(const std::string& args) {
    // Test cases run as parallel processes: each needs its own file.
    static int calls = 0;
    const std::string errPath =
        temp_path("cli_stderr_" + std::to_string(getpid()) + "_" + std::to_string(calls++));
    const std::string command = std::string(ZOVA_CLI_PATH) + " " + args + " 2>" + errPath;
    CliRun r{};
    std::FILE* pipe = popen(command.c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), pipe)) > 0)
        r.out.append(buf, n);
    const int status = pclose(pipe);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const auto err = read_all(errPath);
    r.err.assign(err.begin(), err.end());
    return r;
}

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}
