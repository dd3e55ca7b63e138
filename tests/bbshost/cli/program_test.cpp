// program_test.cpp - the bbshost program itself as a subprocess: exit
// statuses, errors on stderr, and a password given on standard input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>

#include "bbshost/cli/admin_folder.h"
#include "cli_fixture.h"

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

}  // namespace
}  // namespace bbshost
