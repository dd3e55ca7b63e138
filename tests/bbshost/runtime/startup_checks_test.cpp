// startup_checks_test.cpp - a table of bad data folders, each refused at
// start-up with the file and the reason: files and folders that cannot be
// written, damaged or incomplete databases, a configuration without channels,
// and a named pipe or directory where a data file belongs, which must be
// refused without start-up hanging on it.
//
// Each start runs in a child process that the test kills after a time-out, so
// a start that blocks fails the test instead of hanging it. Permissions do
// not bind root: as root the child drops to an unprivileged user for the
// permission cases (or the case is skipped, saying why), and a read-only
// mount is made in a mount namespace of the child's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>

#include "bbshost/cli/cli_error.h"
#include "bbshost/cli/run_command.h"
#include "bbshost/runtime/host.h"
#include "bbshost/runtime/startup_checks.h"
#include "bbshost/core/temp_folder.h"
#include "bbshost/runtime/test_host.h"

namespace bbshost {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kUnprivileged = 65534;  // nobody
constexpr int kSkipped = 77;
constexpr int kStartTimeoutMs = 20000;

const char *kConfig = R"([modules]
names = []

[[listener]]
port = 2323
group = 1
channels = 4
)";

void write_file(const fs::path &file, const std::string &text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    ASSERT_TRUE(out.good()) << file;
}

void sql(const fs::path &file, const char *statements) {
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char *error = nullptr;
    const int rc = sqlite3_exec(db, statements, nullptr, nullptr, &error);
    const std::string text = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << file << ": " << text;
}

void overwrite(const fs::path &file, off_t at, const std::string &bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0) << file;
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), ssize_t(bytes.size()));
    ::close(fd);
}

void make_fifo(const fs::path &file) {
    fs::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0) << file;
}

enum class Needs { nothing, unprivileged, read_only_mount };
enum class Start { host, command_line };

struct BadFolder {
    const char *name;
    std::function<void(const fs::path &folder)> damage;
    const char *file;    // the file (or folder, "") the error must name
    const char *reason;  // and the reason it must give
    Needs needs = Needs::nothing;
    Start start = Start::host;
    bool with_module = false;  // the configuration names VELKO (whose record files are checked)
};

// A fresh data folder in its own temporary root, removed at the end.
struct Folder {
    Folder() {
        make_test_data_folder(data, VELKO_SOURCE_DATA, {"VELKO"}, {{"USER", false}, {"SYSOP", false}});
        write_file(data / "bbshost.toml", kConfig);
    }
    ~Folder() {
        std::error_code ignored;
        fs::permissions(data, fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    TempFolder temp{"startup"};
    fs::path root = temp.path();
    fs::path data = root / "data";
};

// What a start in the child came to.
struct Outcome {
    enum { started, refused, skipped, hung, crashed } kind = crashed;
    std::string text;  // the refusal, or why it was skipped
};

// Runs START in a child process under the conditions NEEDS asks for, and
// waits at most kStartTimeoutMs for it.
Outcome start_in_child(const fs::path &folder, Needs needs, const std::function<void()> &start) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return {Outcome::crashed, "pipe failed"};
    const pid_t pid = ::fork();
    if (pid < 0) return {Outcome::crashed, "fork failed"};
    if (pid == 0) {
        ::close(pipe_fds[0]);
        auto say = [&](const std::string &text, int status) {
            (void)!::write(pipe_fds[1], text.data(), text.size());
            ::_exit(status);
        };
        if (needs == Needs::unprivileged && ::geteuid() == 0) {
            if (::setgid(kUnprivileged) != 0 || ::setuid(kUnprivileged) != 0)
                say("running as root and cannot drop to an unprivileged user", kSkipped);
        }
        if (needs == Needs::read_only_mount) {
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
                say(std::string("cannot make a read-only mount here: ") + std::strerror(errno), kSkipped);
        }
        try {
            start();
        } catch (const std::exception &e) {
            say(e.what(), 1);
        }
        say("", 0);
    }
    ::close(pipe_fds[1]);
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        pollfd p{pipe_fds[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            ::close(pipe_fds[0]);
            return {Outcome::hung, "start-up did not end within the time-out: " + text};
        }
        char buffer[4096];
        const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status)) return {Outcome::crashed, "the child ended on a signal"};
    switch (WEXITSTATUS(status)) {
    case 0: return {Outcome::started, text};
    case 1: return {Outcome::refused, text};
    case kSkipped: return {Outcome::skipped, text};
    default: return {Outcome::crashed, text};
    }
}

HostConfig config_of(const fs::path &folder, bool with_module) {
    HostConfig config;
    config.data_folder = folder;
    config.channels = {{0, 4, 1}};
    if (with_module) config.modules = {"VELKO"};
    return config;
}

// Starts the host on FOLDER as the test host does, or as `bbshost run` does
// (the configuration read from bbshost.toml), and shuts it down again.
std::function<void()> starter(const fs::path &folder, Start start, bool with_module) {
    if (start == Start::command_line)
        return [folder] {
            try {
                Host host(run_configuration(folder, {}));
            } catch (const CliError &e) {
                throw std::runtime_error(e.what());
            }
        };
    return [folder, with_module] { Host host(config_of(folder, with_module)); };
}

// The folder must be given to the unprivileged user for the permission cases.
void hand_over(const Folder &f) {
    if (::geteuid() != 0) return;
    ASSERT_EQ(::chmod(f.root.c_str(), 0755), 0);
    for (const auto &entry : fs::recursive_directory_iterator(f.root))
        ASSERT_EQ(::lchown(entry.path().c_str(), kUnprivileged, kUnprivileged), 0) << entry.path();
    ASSERT_EQ(::chown(f.root.c_str(), kUnprivileged, kUnprivileged), 0);
}

const BadFolder kBadFolders[] = {
    {"HostDbMode444", [](const fs::path &d) { fs::permissions(d / "host.db", fs::perms(0444)); }, "host.db",
     "cannot be written", Needs::unprivileged},
    {"ClassFileMode444", [](const fs::path &d) { fs::permissions(d / "CLASSES.DAT", fs::perms(0444)); },
     "CLASSES.DAT", "cannot be written", Needs::unprivileged},
    {"RateFileMode444", [](const fs::path &d) { fs::permissions(d / "VELKOATE.DAT", fs::perms(0444)); },
     "VELKOATE.DAT", "cannot be written", Needs::unprivileged, Start::host, true},
    {"ReadOnlyFolder", [](const fs::path &d) { fs::permissions(d, fs::perms(0555)); }, "",
     "the data folder cannot be written", Needs::unprivileged},
    {"ReadOnlyMount", [](const fs::path &) {}, "", "Read-only file system",
     Needs::read_only_mount},
    {"DamagedHeader", [](const fs::path &d) { overwrite(d / "host.db", 0, "this is not SQLite"); }, "host.db",
     "is not a usable SQLite database"},
    {"DamagedPage",
     [](const fs::path &d) {
         // The first page's b-tree header claims more cells than fit.
         overwrite(d / "VELKOCS.DAT", 100, std::string("\x0d\x00\x00\x7f\xff", 5));
     },
     "VELKOCS.DAT", "malformed", Needs::nothing, Start::host, true},
    {"NoBalanceColumn", [](const fs::path &d) { sql(d / "host.db", "ALTER TABLE accounts DROP COLUMN balance"); },
     "host.db", "table accounts has no column balance"},
    {"NoLedger", [](const fs::path &d) { sql(d / "host.db", "DROP TABLE ledger"); }, "host.db",
     "has no table ledger"},
    {"RecordFileWithoutRecords", [](const fs::path &d) { sql(d / "VELKOCLS.DAT", "DROP TABLE records"); },
     "VELKOCLS.DAT", "has no table records", Needs::nothing, Start::host, true},
    {"HostDbIsADirectory",
     [](const fs::path &d) {
         fs::remove(d / "host.db");
         fs::create_directory(d / "host.db");
     },
     "host.db", "is a directory, expected a regular file"},
    {"HostDbIsANamedPipe", [](const fs::path &d) { make_fifo(d / "host.db"); }, "host.db",
     "is a named pipe, expected a regular file"},
    {"RateFileIsANamedPipe", [](const fs::path &d) { make_fifo(d / "VELKOATE.DAT"); }, "VELKOATE.DAT",
     "is a named pipe, expected a regular file", Needs::nothing, Start::host, true},
    {"JournalIsANamedPipe", [](const fs::path &d) { make_fifo(d / "host.db-journal"); }, "host.db-journal",
     "is a named pipe, expected a regular file"},
    {"ConfigIsEmpty", [](const fs::path &d) { write_file(d / "bbshost.toml", ""); }, "bbshost.toml",
     "the configuration gives no channels", Needs::nothing, Start::command_line},
    {"ConfigIsADirectory",
     [](const fs::path &d) {
         fs::remove(d / "bbshost.toml");
         fs::create_directory(d / "bbshost.toml");
     },
     "bbshost.toml", "is a directory, expected a regular file", Needs::nothing, Start::command_line},
    {"ConfigIsANamedPipe", [](const fs::path &d) { make_fifo(d / "bbshost.toml"); }, "bbshost.toml",
     "is a named pipe, expected a regular file", Needs::nothing, Start::command_line},
    {"ConfigIsANamedPipeInTheFolder", [](const fs::path &d) { make_fifo(d / "bbshost.toml"); }, "bbshost.toml",
     "is a named pipe, expected a regular file"},
    {"MessageFileIsANamedPipe", [](const fs::path &d) { make_fifo(d / "velko.mcv"); }, "velko.mcv",
     "is a named pipe, expected a regular file", Needs::nothing, Start::host, true},
    {"DescriptionIsANamedPipe", [](const fs::path &d) { make_fifo(d / "VELKO.MDF"); }, "VELKO.MDF",
     "is a named pipe, expected a regular file", Needs::nothing, Start::host, true},
};

void PrintTo(const BadFolder &c, std::ostream *out) { *out << c.name; }

class StartupChecks : public ::testing::TestWithParam<BadFolder> {};

TEST_P(StartupChecks, RefusesTheFolderNamingTheFileAndTheReason) {
    const BadFolder &c = GetParam();
    Folder f;
    // The same folder undamaged starts, so the refusal below is the damage's.
    if (!c.with_module) {
        Outcome good = start_in_child(f.data, Needs::nothing, starter(f.data, c.start, false));
        ASSERT_EQ(good.kind, Outcome::started) << good.text;
    }
    c.damage(f.data);
    if (c.needs == Needs::unprivileged) hand_over(f);
    Outcome bad = start_in_child(f.data, c.needs, starter(f.data, c.start, c.with_module));
    if (bad.kind == Outcome::skipped) GTEST_SKIP() << bad.text;
    ASSERT_EQ(bad.kind, Outcome::refused) << bad.text;
    const std::string file = (c.file[0] ? f.data / c.file : f.data).string() + ":";
    EXPECT_NE(bad.text.find(file), std::string::npos) << "expected " << file << " in: " << bad.text;
    EXPECT_NE(bad.text.find(c.reason), std::string::npos) << "expected \"" << c.reason << "\" in: " << bad.text;
}

INSTANTIATE_TEST_SUITE_P(BadFolders, StartupChecks, ::testing::ValuesIn(kBadFolders),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(StartupChecks, ReportsEveryFaultOfAFolderAtOnce) {
    Folder f;
    make_fifo(f.data / "VELKO.MDF");
    sql(f.data / "host.db", "ALTER TABLE accounts DROP COLUMN balance");
    HostConfig config = config_of(f.data, true);
    config.channels.clear();
    const std::vector<std::string> faults = check_data_folder(config);
    ASSERT_EQ(faults.size(), 3u) << ::testing::PrintToString(faults);
    EXPECT_NE(faults[0].find("no channels"), std::string::npos) << faults[0];
    EXPECT_NE(faults[1].find("table accounts has no column balance"), std::string::npos) << faults[1];
    EXPECT_NE(faults[2].find("VELKO.MDF: is a named pipe"), std::string::npos) << faults[2];
}

TEST(StartupChecks, ASymbolicLinkToARegularFilePassesADanglingOneDoesNot) {
    Folder f;
    fs::rename(f.data / "bbshost.toml", f.root / "elsewhere.toml");
    fs::create_symlink(f.root / "elsewhere.toml", f.data / "bbshost.toml");
    EXPECT_EQ(regular_file_fault(f.data / "bbshost.toml"), "");
    fs::remove(f.root / "elsewhere.toml");
    EXPECT_NE(regular_file_fault(f.data / "bbshost.toml").find("dangling symbolic link"), std::string::npos);
    EXPECT_EQ(regular_file_fault(f.data / "no such file"), "");
}

}  // namespace
}  // namespace bbshost
