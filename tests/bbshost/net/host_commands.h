// host_commands.h - the sysop's command line on a test host's folder while
// the host runs: in this process on its own connection, or as the bbshost
// program in another process.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace bbshost::test {

// What `bbshost ARGS...` run in this process returned and printed.
struct Command {
    int status;
    std::string out, err;
};

// Runs `bbshost ARGS...` in this process (standard input empty, not a
// terminal).
Command cli(const std::vector<std::string> &args);

// Starts the bbshost program with ARGS as another process, standard input
// /dev/null, standard output and error into OUTPUT; its process id, -1 when
// it could not be started.
pid_t start_program(const std::vector<std::string> &args, const std::filesystem::path &output);

// start_program, then waits for it: its exit status, -1 when it could not be
// started or did not exit.
int run_program(const std::vector<std::string> &args, const std::filesystem::path &output);

}  // namespace bbshost::test
