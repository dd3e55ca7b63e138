// cli.cpp - the bbshost command line (cli.h): the app of command_table.h
// parsed, the command it chose run, and what a command line that cannot be
// parsed gets told.
#include "bbshost/cli/cli.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>
#include <fmt/ostream.h>

#include <ostream>
#include <sstream>

#include "bbshost/cli/cli_text.h"
#include "bbshost/cli/command_table.h"
#include "bbshost/cli/folder_hint.h"

namespace bbshost {
namespace {

// The subcommands of APP that --help lists, for the message about an
// unknown one.
std::string command_names(const CLI::App &app) {
    std::string names;
    for (const CLI::App *sub : app.get_subcommands([](const CLI::App *) { return true; })) {
        if (sub->get_group().empty()) continue;  // hidden
        names += (names.empty() ? "" : ", ") + sub->get_name();
    }
    return names;
}

// When the first word after the program (or after a command that takes
// subcommands) names no command, the message that says so and lists the
// commands; otherwise empty. CLI11 would only say the word was not expected.
std::string unknown_command(const CLI::App &app, const std::vector<std::string> &args) {
    // Walks down the command tree one word at a time, with prefix holding the path so far. For
    // "bbshost account ad" the word "account" is found and prefix becomes "bbshost account"; then
    // "ad" is not found, and the message lists the subcommands of account, not those of the
    // program.
    const CLI::App *level = &app;
    std::string prefix = "bbshost";
    // Starts at 1 to pass over the program name; an empty list skips the loop and gives no
    // message.
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string &word = args[i];
        // An option such as --help, or an empty word, ends the walk; CLI11 deals with it during
        // parsing.
        if (word.empty() || word[0] == '-') return {};
        // A command without subcommands takes arguments from here on. In "bbshost run DIR" the
        // walk stops at DIR, which would otherwise be reported as an unknown command.
        if (level->get_subcommands([](const CLI::App *) { return true; }).empty()) return {};
        const CLI::App *next = nullptr;
        try {
            // get_subcommand reports an unknown name by throwing, not with a null pointer, so next
            // is set whenever the code below is reached.
            next = level->get_subcommand(word);
        } catch (const CLI::OptionNotFound &) {
            return fmt::format("{}: unknown command \"{}\"; the commands are: {} (`{} --help` tells more)", prefix,
                               escaped(word), command_names(*level), prefix);
        }
        level = next;
        prefix += " " + word;
    }
    // Each word named a command, as in "bbshost account" with nothing after it. The missing
    // subcommand is left to require_subcommand to report.
    return {};
}

// The command APP's parse chose (its names from the top, e.g. account add)
// and the word it took as its data folder (empty for a command that takes
// none, or one that makes the folder).
struct ChosenCommand {
    std::vector<std::string> names;
    std::string folder;
};

ChosenCommand chosen_command(CLI::App &app) {
    ChosenCommand chosen;
    CLI::App *level = &app;
    for (;;) {
        std::vector<CLI::App *> used = level->get_subcommands();
        if (used.empty()) break;
        level = used.front();
        chosen.names.push_back(level->get_name());
    }
    if (chosen.names.empty() || chosen.names.front() == "init") return chosen;
    const CLI::Option *dir = level->get_option_no_throw("DIR");
    if (!dir || dir->results().empty()) return chosen;
    // `rates check DIR` takes the folder second.
    chosen.folder = dir->results().size() == 2 ? dir->results()[1] : dir->results()[0];
    return chosen;
}

}  // namespace

int run_command_line(const std::vector<std::string> &args, CliIo &io) {
    CLI::App app;
    CommandContext context{io, args.empty() ? std::string("bbshost") : args[0], {}};
    build_command_line(app, context);

    if (std::string unknown = unknown_command(app, args); !unknown.empty()) {
        fmt::print(io.err, "{}\n", unknown);
        return 2;
    }
    try {
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        if (!reversed.empty()) reversed.pop_back();  // the program name
        app.parse(reversed);
    } catch (const CLI::ParseError &e) {
        std::ostringstream err;
        int status = app.exit(e, io.out, err);
        // CLI11 repeats the words it did not take: shown escaped, line by line.
        std::istringstream lines(err.str());
        for (std::string line; std::getline(lines, line);) fmt::print(io.err, "{}\n", escaped(line));
        return status == 0 ? 0 : 2;
    }
    const ChosenCommand chosen = chosen_command(app);
    if (std::optional<std::string> hint = misplaced_folder_hint(args, chosen.names, chosen.folder)) {
        fmt::print(io.err, "bbshost: {}\n", *hint);
        return 2;
    }
    try {
        if (context.action) context.action();
    } catch (const std::exception &e) {
        // A name in the message may hold control characters: they are shown
        // escaped, never sent to the terminal.
        fmt::print(io.err, "bbshost: {}\n", escaped(e.what()));
        return 1;
    }
    return 0;
}

}  // namespace bbshost
