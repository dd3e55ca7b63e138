// host_program.h - the real bbshost program on a test folder, started as a
// service manager or a terminal starts it: every signal at its default
// action and none blocked, whatever the test process inherited (ctest, a
// script's background job), so that a SIGTERM, SIGINT or SIGHUP that the
// host does not take itself ends it as the kernel would.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace bbshost::test {

class HostProgram {
public:
    // Starts PROGRAM with ARGS, standard input /dev/null, standard output and
    // error into LOG_FILE, and waits until its console log names a listener
    // ("telnet 127.0.0.1"). Throws std::runtime_error with the log when it
    // ends or does not serve within 20 seconds.
    HostProgram(const std::filesystem::path &program, const std::vector<std::string> &args,
                std::filesystem::path log_file);
    // Kills it (SIGKILL) when it still runs.
    ~HostProgram();
    HostProgram(const HostProgram &) = delete;
    HostProgram &operator=(const HostProgram &) = delete;

    pid_t pid() const { return pid_; }
    void signal(int signal);
    // Waits up to TIMEOUT_MS for it to end; its wait status, or -1 when it
    // has not ended by then.
    int wait(int timeout_ms);
    bool running();
    // Its console log so far, and the lines of it.
    std::string log() const;
    std::vector<std::string> log_lines() const;
    // Waits up to TIMEOUT_MS for a log line that holds PART, found after
    // FROM bytes of the log; true when one came.
    bool wait_for_log(const std::string &part, std::size_t from, int timeout_ms);

private:
    pid_t pid_ = -1;
    std::filesystem::path log_;
};

// The wait status as words: "exit status 0", "killed by signal 15".
std::string status_text(int status);

}  // namespace bbshost::test
