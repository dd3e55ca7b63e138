// host_commands.cpp - the command line on a running test host's folder
// (host_commands.h).
#include "host_commands.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <sstream>

#include "bbshost/cli/cli.h"

// Runs one command line in two ways: `cli` calls `run_command_line` inside the test's own process
// over string streams, while `run_program` spawns the built binary through `start_program` and
// waits for it. Both ways put the program name first themselves, so callers pass only the
// arguments.
extern char **environ;

namespace bbshost::test {

Command cli(const std::vector<std::string> &args) {
    std::istringstream in;
    std::ostringstream out, err;
    CliIo io{in, out, err, false};
    std::vector<std::string> argv{"bbshost"};
    argv.insert(argv.end(), args.begin(), args.end());
    const int status = run_command_line(argv, io);
    return {status, out.str(), err.str()};
}

pid_t start_program(const std::vector<std::string> &args, const std::filesystem::path &output) {
    const std::filesystem::path program = std::filesystem::path(VELKO_BINARY_DIR) / "bin" / "bbshost";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Must follow the open of descriptor 1: the two streams then share one file offset and do not
    // overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> text{program.string()};
    text.insert(text.end(), args.begin(), args.end());
    // These pointers lead into `text`, so it must be fully built before this loop and live until
    // the spawn returns.
    std::vector<char *> argv;
    for (std::string &a : text) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

int run_program(const std::vector<std::string> &args, const std::filesystem::path &output) {
    const pid_t pid = start_program(args, output);
    if (pid < 0) return -1;
    int status = 0;
    // A program killed by a signal has no exit status and gives -1.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace bbshost::test
