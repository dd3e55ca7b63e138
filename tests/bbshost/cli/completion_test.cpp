// completion_test.cpp - the bash completion script of `bbshost completion
// bash`, run in a real bash: what it offers at the cursor for a table of
// command lines (command words level by level, options, option values,
// folders and files), that it offers every command and option of the app
// and nothing hidden, and that the build's copy is the same script.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "bbshost/cli/command_table.h"
#include "cli_fixture.h"

extern char **environ;

namespace bbshost {
namespace {

using test::CliFixture;
using test::CommandResult;
using Words = std::vector<std::string>;

std::string file_text(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Sources SCRIPT, sets the completion's words with the cursor at the end of
// the last one, calls _bbshost and prints each word it offers on a line.
constexpr const char *kDriver =
    R"(source "$1" || exit 9; cd "$2" || exit 9; shift 2; COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1));
_bbshost || exit 8; for word in "${COMPREPLY[@]}"; do printf '%s\n' "$word"; done)";

// A temporary folder with the completion script and, in place/, two folders
// and a file for the completion to find.
class Completion {
public:
    Completion() {
        const CommandResult script = cli_.run({"completion", "bash"});
        if (script.status != 0 || !script.err.empty())
            throw std::runtime_error("bbshost completion bash failed: " + script.err);
        text_ = script.out;
        std::ofstream(script_path(), std::ios::binary) << text_;
        std::filesystem::create_directories(place() / "docs");
        std::filesystem::create_directories(place() / "dogs");
        std::ofstream(place() / "dot.json") << "{}";
    }

    std::filesystem::path script_path() const { return cli_.root() / "bbshost.bash"; }
    std::filesystem::path place() const { return cli_.root() / "place"; }
    const std::string &text() const { return text_; }

    // What _bbshost offers for WORDS (the program first, the cursor at the
    // end of the last word), run by bash in place/, sorted.
    Words offered(const Words &words) const {
        const std::filesystem::path out = cli_.root() / "reply", err = cli_.root() / "errors";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        Words argv_text{"bash", "--norc", "--noprofile", "-c", kDriver, "bash", script_path().string(),
                        place().string()};
        argv_text.insert(argv_text.end(), words.begin(), words.end());
        std::vector<char *> argv;
        for (std::string &a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int rc = posix_spawnp(&pid, "bash", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) throw std::runtime_error("cannot start bash: " + std::to_string(rc));
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "bash exit status " << status;
        EXPECT_EQ(file_text(err), "") << "bash wrote on stderr";
        Words reply;
        std::istringstream lines(file_text(out));
        for (std::string line; std::getline(lines, line);) reply.push_back(line);
        std::sort(reply.begin(), reply.end());
        return reply;
    }

private:
    mutable CliFixture cli_;
    std::string text_;
};

TEST(Completion, OffersWhatTheCommandLineAtTheCursorTakes) {
    const Completion completion;
    const struct Case {
        Words words;
        Words offered;
    } cases[] = {
        // The commands, level by level; the hidden completion command is
        // not among them.
        {{"bbshost", ""},
         {"account", "apikey", "audit", "class", "holiday", "init", "ledger", "network", "rates", "replay", "run", "schedules"}},
        {{"bbshost", "acc"}, {"account"}},
        {{"bbshost", "account", ""},
         {"add", "credit", "delete", "key", "list", "lock", "passwd", "set", "show", "unlock"}},
        {{"bbshost", "account", "key", ""}, {"add", "delete", "list"}},
        {{"bbshost", "account", "s"}, {"set", "show"}},
        {{"bbshost", "schedules", "im"}, {"import"}},
        {{"bbshost", "frob", ""}, {}},
        // Options: the program's, a command's, the negated flags.
        {{"bbshost", "-"}, {"--help", "--version", "-h"}},
        {{"bbshost", "ledger", "docs", "--"}, {"--csv", "--help", "--since", "--totals", "--until", "--user"}},
        {{"bbshost", "account", "set", "docs", "Zed", "--no"}, {"--no-console", "--no-sysop"}},
        {{"bbshost", "class", "delete", "--f"}, {"--force"}},
        // DIR completes folders only; FILE files and the folders on the way.
        {{"bbshost", "init", "do"}, {"docs", "dogs"}},
        {{"bbshost", "rates", "check", "do"}, {"docs", "dogs"}},
        {{"bbshost", "schedules", "import", "docs", "do"}, {"docs", "dogs", "dot.json"}},
        // An option's value: a set's words, a file, nothing for a name; in
        // every form bash may give "--option=value".
        {{"bbshost", "schedules", "export", "docs", "--format", ""}, {"csv", "json"}},
        {{"bbshost", "rates", "docs", "--png", "dot"}, {"dot.json"}},
        {{"bbshost", "replay", "docs", "--schedule", "=", "do"}, {"docs", "dogs", "dot.json"}},
        {{"bbshost", "replay", "docs", "--schedule", "="}, {"docs", "dogs", "dot.json"}},
        {{"bbshost", "rates", "docs", "--png=dot"}, {"--png=dot.json"}},
        {{"bbshost", "account", "add", "docs", "--class", ""}, {}},
        {{"bbshost", "rates", "docs", "--group", ""}, {}},
        // Arguments by their place: an option's value and a flag take none,
        // and a user id is a name with nothing to offer.
        {{"bbshost", "account", "add", "--class", "NORMAL", "do"}, {"docs", "dogs"}},
        {{"bbshost", "account", "add", "--class=NORMAL", "do"}, {"docs", "dogs"}},
        {{"bbshost", "replay", "--schedule", "=", "dot.json", "do"}, {"docs", "dogs"}},
        {{"bbshost", "ledger", "--csv", "do"}, {"docs", "dogs"}},
        {{"bbshost", "account", "add", "docs", ""}, {}},
        {{"bbshost", "ledger", "docs", ""}, {}},
        // After "--" no word is an option.
        {{"bbshost", "account", "credit", "--", "docs", "Zed", "-"}, {}},
    };
    for (const Case &c : cases) {
        std::string line;
        for (const std::string &word : c.words) line += "[" + word + "]";
        SCOPED_TRACE(line);
        EXPECT_EQ(completion.offered(c.words), c.offered);
    }
}

// Every command and subcommand the app has, with its words.
void visible_commands(CLI::App &command, const Words &words, std::vector<std::pair<Words, CLI::App *>> &found) {
    found.emplace_back(words, &command);
    for (CLI::App *sub : command.get_subcommands([](CLI::App *) { return true; })) {
        if (sub->get_group().empty()) continue;
        Words deeper = words;
        deeper.push_back(sub->get_name());
        visible_commands(*sub, deeper, found);
    }
}

TEST(Completion, OffersEveryCommandAndOptionOfTheApp) {
    const Completion completion;
    std::istringstream in;
    std::ostringstream out, err;
    CliIo io{in, out, err};
    CommandContext context{io, "bbshost", {}};
    CLI::App app;
    build_command_line(app, context);
    std::vector<std::pair<Words, CLI::App *>> commands;
    visible_commands(app, {"bbshost"}, commands);
    ASSERT_GT(commands.size(), 25u);
    for (auto &[words, command] : commands) {
        std::string line;
        for (const std::string &word : words) line += " " + word;
        SCOPED_TRACE(line);
        Words options;
        for (CLI::Option *option : command->get_options()) {
            for (const std::string &name : option->get_snames()) options.push_back("-" + name);
            for (const std::string &name : option->get_lnames()) options.push_back("--" + name);
        }
        std::sort(options.begin(), options.end());
        Words at_dash = words;
        at_dash.push_back("-");
        EXPECT_EQ(completion.offered(at_dash), options);
        Words subcommands;
        for (CLI::App *sub : command->get_subcommands([](CLI::App *) { return true; }))
            if (!sub->get_group().empty()) subcommands.push_back(sub->get_name());
        if (subcommands.empty()) continue;
        std::sort(subcommands.begin(), subcommands.end());
        Words at_word = words;
        at_word.push_back("");
        EXPECT_EQ(completion.offered(at_word), subcommands);
    }
    // The hidden command is in the app, but neither in --help nor in the
    // script.
    ASSERT_NE(app.get_subcommand("completion"), nullptr);
    EXPECT_EQ(completion.text().find("completion bash'"), std::string::npos);
    EXPECT_EQ(completion.text().find("'bbshost completion"), std::string::npos);
    CliFixture cli;
    const CommandResult help = cli.run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.find("completion"), std::string::npos) << help.out;
}

TEST(Completion, OnlyBashIsKnownAndTheBuildWritesTheSameScript) {
    CliFixture cli;
    const CommandResult zsh = cli.run({"completion", "zsh"});
    EXPECT_EQ(zsh.status, 2);
    EXPECT_NE(zsh.err.find("zsh not in {bash}"), std::string::npos) << zsh.err;
    const CommandResult none = cli.run({"completion"});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("SHELL is required"), std::string::npos) << none.err;
    // An unknown command's list leaves the hidden one out, as --help does.
    const CommandResult frob = cli.run({"frob"});
    EXPECT_EQ(frob.err.find("completion"), std::string::npos) << frob.err;

    const CommandResult script = cli.run({"completion", "bash"});
    ASSERT_EQ(script.status, 0) << script.err;
    const std::filesystem::path built =
        std::filesystem::path(VELKO_BINARY_DIR) / "share" / "bash-completion" / "completions" / "bbshost";
    ASSERT_TRUE(std::filesystem::is_regular_file(built)) << built;
    EXPECT_EQ(file_text(built), script.out);
}

}  // namespace
}  // namespace bbshost
