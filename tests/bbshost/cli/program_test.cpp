// program_test.cpp - the bbshost program itself as a subprocess: exit
// statuses, errors on stderr, a password given on standard input, a
// module added to the configuration of a folder in use, and one host per
// data folder.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

#include "bbshost/cli/admin_folder.h"
#include "cli_fixture.h"
#include "tests/support/sqlite_rows.h"

// Starts the built bbshost binary as a child process and checks what a shell would see: exit
// status, standard output and standard error. spawn() does the work by pointing the child's three
// standard streams at files in the fixture's root, waiting for it to end and reading the files
// back. The tests then look at the result, or open the data folder themselves to see what the
// child left there.
extern char **environ;

namespace bbshost {
namespace {

using test::CliFixture;
using test::CommandResult;

const std::filesystem::path kProgram = std::filesystem::path(VELKO_BINARY_DIR) / "bin" / "bbshost";

// A file that can't be opened gives an empty string, not an error.
std::string file_text(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Runs the program with ARGS and INPUT on its standard input.
CommandResult spawn(const CliFixture &f, const std::vector<std::string> &args, const std::string &input = "") {
    // These lie in the root and not in f.data(), because init refuses a folder that already holds
    // files. The next call overwrites them, so their text is copied into the result.
    const std::filesystem::path in = f.root() / "stdin", out = f.root() / "stdout", err = f.root() / "stderr";
    // The temporary stream is closed at the end of this statement, so the input is on disk before
    // the child opens it.
    std::ofstream(in, std::ios::binary) << input;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> argv_text{kProgram.string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    // argv points into the strings of argv_text, which therefore must not grow or go away until
    // the child is started. The list has to end with a null pointer.
    std::vector<char *> argv;
    for (std::string &a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    CommandResult result;
    pid_t pid = 0;
    // posix_spawn returns the error number itself and does not report it through errno.
    int rc = posix_spawn(&pid, kProgram.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << kProgram << ": " << rc;
        return result;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives -1, which matches no status the tests expect.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = file_text(out);
    result.err = file_text(err);
    return result;
}

// A loopback port no socket is bound to just now.
int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0) close(fd);
    return port;
}

// `bbshost run DIR` in the background, its console log into ERR; stopped
// (SIGKILL) at the end if still running.
class BackgroundHost {
public:
    BackgroundHost(const std::string &dir, std::filesystem::path err) : err_(std::move(err)) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> words{kProgram.string(), "run", dir};
        std::vector<char *> argv;
        for (std::string &w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, kProgram.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~BackgroundHost() { kill_now(); }
    BackgroundHost(const BackgroundHost &) = delete;
    BackgroundHost &operator=(const BackgroundHost &) = delete;

    pid_t pid() const { return pid_; }
    std::string log() const { return file_text(err_); }
    // Waits (20 s at most) for the console log to say it serves.
    bool serving() const {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (log().find("serving") == std::string::npos) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    // Ends it as a crash would: no clean-up of its own runs.
    void kill_now() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

private:
    std::filesystem::path err_;
    pid_t pid_ = 0;
};

// A second `bbshost run` on a folder a host runs on is refused with the
// folder and the first host's process id and start time; the other commands
// work beside the host; a host that died leaves the folder free.
TEST(Program, OneHostPerDataFolder) {
    CliFixture f;
    const std::string dir = f.data().string();
    ASSERT_EQ(spawn(f, {"init", dir}).status, 0);
    std::ofstream(f.data() / "bbshost.toml", std::ios::trunc)
        << "[modules]\nnames = []\n[[listener]]\nport = " << free_port() << "\ngroup = 1\nchannels = 2\n";

    BackgroundHost first(dir, f.root() / "first.err");
    ASSERT_GT(first.pid(), 0);
    ASSERT_TRUE(first.serving()) << first.log();
    const std::string lock = file_text(f.data() / "bbshost.lock");
    ASSERT_EQ(lock.rfind("pid " + std::to_string(first.pid()) + "\nstarted ", 0), 0u) << lock;
    const std::string started = lock.substr(lock.find("started ") + 8, 19);

    CommandResult r = spawn(f, {"run", dir});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("bbshost: data folder " + dir + " is in use: another host runs on it (process " +
                         std::to_string(first.pid()) + ", started " + started + ")"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("serving"), std::string::npos) << r.err;

    r = spawn(f, {"account", "add", dir, "Erik", "--class", "GUEST", "--credits", "10"}, "piped pass\n");
    EXPECT_EQ(r.status, 0) << r.err;
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"account", "list", dir}, {"account", "credit", dir, "Erik", "5"},
          {"class", "list", dir}, {"ledger", dir}}) {
        r = spawn(f, args);
        EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
    }

    // A host that dies holds nothing: the kernel releases the lock.
    first.kill_now();
    BackgroundHost second(dir, f.root() / "second.err");
    ASSERT_TRUE(second.serving()) << second.log();
    EXPECT_NE(file_text(f.data() / "bbshost.lock").find("pid " + std::to_string(second.pid()) + "\n"),
              std::string::npos);
}

TEST(Program, InitAndAccountAddWithPasswordOnStandardInput) {
    CliFixture f;
    const std::string dir = f.data().string();
    CommandResult r = spawn(f, {"init", dir});
    ASSERT_EQ(r.status, 0) << r.err;
    r = spawn(f, {"account", "add", dir, "Erik", "--class", "GUEST", "--credits", "10"}, "piped pass\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // The line's newline is not part of the password, and the id is found in another case.
    EXPECT_TRUE(AdminFolder(f.data()).accounts().verify_password("erik", "piped pass"));

    r = spawn(f, {"account", "add", dir, "Fay", "--class", "GUEST"}, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("bbshost: no password on standard input"), std::string::npos) << r.err;

    r = spawn(f, {"init", dir});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("already holds files"), std::string::npos) << r.err;

    // A missing argument is a usage error and gives 2; a command that was understood but failed
    // gives 1.
    r = spawn(f, {"account", "show"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("DIR"), std::string::npos) << r.err;

    r = spawn(f, {"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("ledger"), std::string::npos) << r.out;
}

// The command init prints to start the host works as typed: the program's
// full path (also when it was started by a relative path) and the folder's.
TEST(Program, InitPrintsTheFullPathOfTheProgram) {
    CliFixture f;
    const std::string dir = f.data().string();
    CommandResult r = spawn(f, {"init", dir});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string full = kProgram.lexically_normal().string();
    EXPECT_NE(r.out.find("start the host with: " + full + " run " + dir + "\n"), std::string::npos) << r.out;

    // A relative folder is printed in full as well.
    const std::filesystem::path cwd = std::filesystem::current_path();
    // The child inherits this folder, so "second" resolves under the root. The old folder is
    // restored before the first ASSERT, which could leave the test early.
    std::filesystem::current_path(f.root());
    r = spawn(f, {"init", "second"});
    std::filesystem::current_path(cwd);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(" run " + (f.root() / "second").string() + "\n"), std::string::npos) << r.out;
}

// Runs `bbshost run DIR` until its console log names its listeners (or it
// ends by itself, or a generous deadline passes), then stops it. Returns
// the console log.
std::string run_until_serving(const CliFixture &f, const std::string &dir) {
    const std::filesystem::path err = f.root() / "run.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> argv_text{kProgram.string(), "run", dir};
    std::vector<char *> argv;
    for (std::string &a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, kProgram.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << kProgram << ": " << rc;
        return {};
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool ended = false;
    while (file_text(err).find("telnet 127.0.0.1") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            ended = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    return file_text(err);
}

// A module added to `names` of a folder that holds accounts and a ledger:
// `bbshost run` makes its record files, empty with their views, and serves
// it beside VELKO, both from the one modules folder the build puts every
// plug-in in. Taken out again, its files stay as they are.
TEST(Program, AModuleAddedToAFolderInUseGetsItsFilesAtItsNextRun) {
    CliFixture f;
    const std::string dir = f.data().string();
    ASSERT_EQ(spawn(f, {"init", dir}).status, 0);
    ASSERT_EQ(spawn(f, {"account", "add", dir, "Erik", "--class", "GUEST"}, "piped pass\n").status, 0);
    ASSERT_EQ(spawn(f, {"account", "credit", dir, "Erik", "25"}).status, 0);
    const std::filesystem::path config = f.data() / "bbshost.toml";
    const std::string configured = file_text(config);
    const auto configure = [&](const std::string &names) {
        std::string text = std::regex_replace(configured, std::regex("names = \\[\"VELKO\"\\]"), names);
        text = std::regex_replace(text, std::regex("port = [0-9]+"), "port = " + std::to_string(free_port()));
        std::ofstream(config, std::ios::binary | std::ios::trunc) << text;
    };
    const auto ledger_rows = [&] {
        return sqlite_test::rows(f.data() / "host.db", "SELECT count(*) FROM ledger");
    };
    const auto before = ledger_rows();

    // The module's description and message file go into the folder; its
    // plug-in is in the program's modules folder already.
    ASSERT_TRUE(std::filesystem::is_regular_file(kProgram.parent_path() / "modules" / "VELKO.so"));
    ASSERT_TRUE(std::filesystem::is_regular_file(kProgram.parent_path() / "modules" / "HELLO.so"));
    const std::filesystem::path hello = std::filesystem::path(VELKO_SOURCE_DATA).parent_path() / "examples" / "hello";
    for (const char *name : {"HELLO.MDF", "hello.mcv"}) std::filesystem::copy_file(hello / name, f.data() / name);
    configure("names = [\"VELKO\", \"HELLO\"]");

    std::string log = run_until_serving(f, dir);
    EXPECT_NE(log.find("HELLO.MDF: the module is new to the data folder: created its record files HELLOCNT.DAT "
                       "(empty)"),
              std::string::npos)
        << log;
    ASSERT_NE(log.find("telnet 127.0.0.1"), std::string::npos) << log;
    const std::filesystem::path counts = f.data() / "HELLOCNT.DAT";
    EXPECT_EQ(sqlite_test::rows(counts, "SELECT count(*) FROM records"), (std::vector<std::string>{"count(*)", "0"}));
    EXPECT_EQ(sqlite_test::rows(counts, "SELECT count(*) FROM sqlite_schema WHERE type = 'view'"),
              (std::vector<std::string>{"count(*)", "1"}));
    EXPECT_EQ(ledger_rows(), before);
    EXPECT_EQ(spawn(f, {"account", "show", dir, "Erik"}).status, 0);

    // Taken out again: the host starts without it and leaves its files.
    const std::string kept = file_text(counts);
    configure("names = [\"VELKO\"]");
    log = run_until_serving(f, dir);
    ASSERT_NE(log.find("telnet 127.0.0.1"), std::string::npos) << log;
    EXPECT_EQ(log.find("new to the data folder"), std::string::npos) << log;
    EXPECT_EQ(file_text(counts), kept);
    EXPECT_TRUE(std::filesystem::is_regular_file(f.data() / "HELLO.MDF"));
}

}  // namespace
}  // namespace bbshost
