// rates_command.cpp - `bbshost rates` (rates_command.h).
#include "bbshost/cli/rates_command.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <algorithm>
#include <memory>
#include <set>

#include "bbshost/accounts/class_book.h"
#include "bbshost/accounts/class_name.h"
#include "bbshost/cli/cli_error.h"
#include "bbshost/cli/cli_text.h"
#include "bbshost/cli/command_table.h"
#include "bbshost/cli/completion_hint.h"
#include "bbshost/cli/run_command.h"
#include "bbshost/core/host_core.h"
#include "bbshost/modules/module_registry.h"
#include "bbshost/runtime/host.h"
#include "bbshost/tools/grid_picture.h"
#include "bbshost/tools/module_tools_service.h"
#include "bbshost/tools/week_grid.h"

namespace bbshost {
namespace {

// "YYYY-MM-DD HH:MM" as a moment; a CliError for anything else.
CivilTime moment_of(const std::string &text) {
    std::optional<CivilTime> moment;
    // The 16-character form gets seconds appended before parsing, so "2024-05-01 18:30" is read as
    // "2024-05-01 18:30:00". A bare date, or text that already has seconds, has another length and
    // leaves the moment unset, which is refused below.
    if (text.size() == 16) moment = parse_moment(text + ":00");
    if (!moment) throw CliError(fmt::format("--at \"{}\": expected a moment \"YYYY-MM-DD HH:MM\"", escaped(text)));
    return *moment;
}

std::string module_list() {
    std::string names;
    for (const std::string &name : module_names()) names += (names.empty() ? "" : ", ") + name;
    return names.empty() ? std::string("none") : names;
}

// Each failure brings its own leading newline, so the text can be appended straight to an error
// message and adds nothing when there are no failures.
std::string failures_text() {
    std::string text;
    for (const std::string &failure : host_failures()) text += "\n  " + failure;
    return text;
}

}  // namespace

CivilTime this_minute() {
    HostClock wall;
    wall.use_wall();
    CivilTime now = wall.time_of_day();
    // Taking the seconds away truncates to the minute: 14:05:42 becomes 14:05:00.
    return add_seconds(now, -now.second);
}

// Starts from the configuration `bbshost run` would use, then replaces clock mode, start and speed
// in memory, whatever bbshost.toml says about them. The caller owns the host, and the commands
// here keep it in scope for as long as they question its modules.
std::unique_ptr<Host> tool_host(const std::filesystem::path &folder, const CivilTime &at) {
    HostConfig config = run_configuration(folder, RunOptions{});
    config.clock.mode = ClockMode::manual;
    config.clock.start = format_moment(at);
    config.clock.speed = 1.0;
    try {
        return std::make_unique<Host>(config);
    } catch (const HostError &e) {
        throw CliError(e.what());
    }
}

// Options that can be judged on their own are checked before the host starts, so a bad --cost or
// --at is refused without starting a module. Whether the class exists needs the host's class book
// and is therefore checked after the start.
void rates_report(const std::filesystem::path &folder, const RatesOptions &options, CliIo &io) {
    if (options.cost && !options.class_name)
        throw CliError("--cost needs --class: the cost of a call is a class's");
    if (options.cost && (*options.cost < 1 || *options.cost > kLongestCall))
        throw CliError(fmt::format("--cost {}: expected 1 to {} minutes", *options.cost, kLongestCall));
    std::string class_name;
    if (options.class_name) {
        // The folded form is used from here on, for the lookup, the tariff and the price texts. A
        // malformed name fails here with its reason; a well-formed but unknown one fails at the
        // class lookup.
        std::optional<std::string> folded = normalize_class_name(*options.class_name);
        if (!folded)
            throw CliError(fmt::format("--class \"{}\": {}", escaped(*options.class_name),
                                       class_name_problem(*options.class_name)));
        class_name = *folded;
    }
    const CivilTime at = options.at ? moment_of(*options.at) : this_minute();
    std::unique_ptr<Host> host = tool_host(folder, at);
    if (options.class_name && !host->classes().find(class_name))
        throw CliError(fmt::format("--class {}: no such class in {} (`bbshost class list {}`)", class_name,
                                   folder.string(), folder.string()));
    const std::vector<int16_t> modules = modules_with_tariffs();
    if (modules.empty())
        throw CliError(fmt::format("no module of {} tells its tariffs (modules: {})", folder.string(), module_list()));
    std::vector<int16_t> groups;
    if (options.group) {
        groups.push_back(*options.group);
    } else {
        const std::vector<int16_t> served = channel_groups_of(host->config());
        // Several served entries may share a group. The set reduces them to one grid per group in
        // ascending order: 2, 1, 2 becomes 1, 2.
        const std::set<int16_t> distinct(served.begin(), served.end());
        groups.assign(distinct.begin(), distinct.end());
    }
    const std::vector<std::string> names = module_names();
    std::vector<Tariff> drawn;
    // Stays true until the first grid of the whole report is printed, across modules, so that the
    // output does not open with a blank line.
    bool first = true;
    for (int16_t module : modules) {
        // Module numbers count from 1 and the name list from 0, so module 1 is names[0]. The
        // heading is left out when a single module tells tariffs.
        if (modules.size() > 1) fmt::print(io.out, "{}Module {}:\n", first ? "" : "\n", names[std::size_t(module) - 1]);
        for (int16_t group : groups) {
            // Failures left from an earlier question are dropped first, so the message below lists
            // just those of this module and group.
            clear_host_failures();
            std::optional<Tariff> tariff = ask_tariff(module, group, class_name);
            if (!tariff)
                throw CliError(fmt::format("module {} told no tariff for channel group {}{}",
                                           names[std::size_t(module) - 1], group, failures_text()));
            if (!first) fmt::print(io.out, "\n");
            first = false;
            fmt::print(io.out, "{}", week_grid_text(*tariff, at));
            if (options.class_name) fmt::print(io.out, "\n{}", class_price_text(*tariff, class_name, at));
            if (options.cost) fmt::print(io.out, "\n{}", call_cost_text(*tariff, class_name, at, *options.cost));
            // Moving the tariff out comes last because the three texts above still read it. The
            // picture later draws the grids in this same order.
            drawn.push_back(std::move(*tariff));
        }
    }
    // The picture is written after all the text, so a failed write still leaves the grids printed
    // before the error is raised.
    if (options.png) {
        try {
            write_grid_picture(drawn, at, *options.png);
        } catch (const std::exception &e) {
            throw CliError(e.what());
        }
        const PictureSize size = grid_picture_size(drawn.size());
        fmt::print(io.out, "\nwrote {} ({} x {} pixels)\n", options.png->string(), size.width, size.height);
    }
}

void rates_check(const std::filesystem::path &folder, CliIo &io) {
    std::unique_ptr<Host> host = tool_host(folder, this_minute());
    // Told apart from an empty list of findings: here no module has a check routine at all, so "no
    // findings" would claim a check that did not take place.
    if (modules_with_checks().empty()) {
        fmt::print(io.out, "no module of {} checks its data (modules: {})\n", folder.string(), module_list());
        return;
    }
    const std::vector<std::string> findings = all_findings();
    for (const std::string &line : findings) fmt::print(io.out, "{}\n", escaped(line));
    if (findings.empty())
        fmt::print(io.out, "no findings\n");
    else
        fmt::print(io.out, "{} finding{}\n", findings.size(), findings.size() == 1 ? "" : "s");
}

void add_rates_command(CLI::App &rates, CommandContext &context) {
    // The option values live until the action has run.
    struct Values {
        std::vector<std::string> words;
        int16_t group = 0;
        std::string class_name, at, png;
        int64_t cost = 0;
    };
    auto values = std::make_shared<Values>();
    rates.description(
        "the rate in force per channel group and day as a week grid, a class's price and a call's cost; "
        "`rates check DIR`: what the modules' data does not do as it may seem");
    rates.add_option("DIR", values->words, "the data folder (or: check DIR)")->required()->expected(1, 2);
    // A channel may be in group 0 (left alone by the modules) to 16, as in
    // bbshost.toml.
    CLI::Option *group = rates.add_option("--group", values->group, "only this channel group (0 to 16)")
                            ->check(CLI::Range(0, 16).description(""))
                            ->option_text("GROUP");
    CLI::Option *class_option = rates.add_option("--class", values->class_name, "the price for this class");
    CLI::Option *at = rates.add_option("--at", values->at, "the moment, \"YYYY-MM-DD HH:MM\" (default: now)");
    CLI::Option *cost =
        rates.add_option("--cost", values->cost, "the cost of a call of MINUTES minutes from --at (with --class)");
    CLI::Option *png =
        completes_file_name(rates.add_option("--png", values->png, "draw the grids into this PNG file"));
    rates.callback([&context, values, group, class_option, at, cost, png] {
        const std::vector<std::string> &words = values->words;
        if (words.size() == 2) {
            if (words[0] != "check")
                throw CLI::ValidationError("DIR", fmt::format("\"{}\": expected DIR or check DIR", escaped(words[0])));
            if (group->count() || class_option->count() || at->count() || cost->count() || png->count())
                throw CLI::ValidationError("check", "takes no options");
            context.action = [&context, values] { rates_check(values->words[1], context.io); };
            return;
        }
        RatesOptions options;
        if (group->count()) options.group = values->group;
        if (class_option->count()) options.class_name = values->class_name;
        if (at->count()) options.at = values->at;
        if (cost->count()) options.cost = values->cost;
        if (png->count()) options.png = std::filesystem::path(values->png);
        context.action = [&context, values, options] { rates_report(values->words[0], options, context.io); };
    });
}

}  // namespace bbshost
