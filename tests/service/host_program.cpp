// host_program.cpp - the bbshost program with default signal dispositions
// (host_program.h).
#include "host_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fmt/format.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char **environ;

namespace bbshost::test {
namespace {

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

HostProgram::HostProgram(const std::filesystem::path &program, const std::vector<std::string> &args,
                         std::filesystem::path log_file)
    : log_(std::move(log_file)) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // Every catchable signal at its default action, none blocked.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> text{program.string()};
    text.insert(text.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : text) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error(fmt::format("cannot start {}: {}", program.string(), std::strerror(rc)));
    }
    if (!wait_for_log("telnet 127.0.0.1", 0, 20000)) {
        const std::string why = running() ? "did not serve within 20 seconds" : "ended";
        throw std::runtime_error(fmt::format("the host {}:\n{}", why, log()));
    }
}

HostProgram::~HostProgram() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

void HostProgram::signal(int signal) {
    if (pid_ > 0) ::kill(pid_, signal);
}

int HostProgram::wait(int timeout_ms) {
    if (pid_ <= 0) return -1;
    const int64_t deadline = now_ms() + timeout_ms;
    for (;;) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return status;
        }
        if (now_ms() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool HostProgram::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    pid_ = -1;
    return false;
}

std::string HostProgram::log() const {
    std::ifstream in(log_, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::vector<std::string> HostProgram::log_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(log());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool HostProgram::wait_for_log(const std::string &part, std::size_t from, int timeout_ms) {
    const int64_t deadline = now_ms() + timeout_ms;
    for (;;) {
        const std::string text = log();
        if (text.size() > from && text.find(part, from) != std::string::npos) return true;
        if (now_ms() > deadline || !running()) return text.size() > from && text.find(part, from) != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::string status_text(int status) {
    if (status == -1) return "still running";
    if (WIFEXITED(status)) return fmt::format("exit status {}", WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return fmt::format("killed by signal {}", WTERMSIG(status));
    return fmt::format("wait status {}", status);
}

}  // namespace bbshost::test
