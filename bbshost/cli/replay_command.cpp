// replay_command.cpp - `bbshost replay` (replay_command.h).
#include "bbshost/cli/replay_command.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <sstream>

#include "bbshost/accounts/ledger.h"
#include "bbshost/cli/admin_folder.h"
#include "bbshost/cli/cli_error.h"
#include "bbshost/cli/cli_text.h"
#include "bbshost/cli/command_table.h"
#include "bbshost/cli/completion_hint.h"
#include "bbshost/cli/rates_command.h"
#include "bbshost/cli/schedules_command.h"
#include "bbshost/core/csv_field.h"
#include "bbshost/core/host_core.h"
#include "bbshost/core/temp_folder.h"
#include "bbshost/modules/module_registry.h"
#include "bbshost/runtime/host.h"
#include "bbshost/tools/module_tools_service.h"

namespace bbshost {
namespace {

// Prices past time charges again under proposed schedules, working on a temporary copy of the data
// folder. The charges are read from the copy first, the proposed records are imported into it
// next, and then a host is started on it for each week that has charges, so that every tariff
// asked for already reflects the new records. Each charge is priced at its own minute and added to
// two sets of sums, one keyed by user and one by channel group. The tables and the CSV output are
// both made from these sums.
constexpr int16_t kTimeCharge = 1;  // the ledger kind of a time charge

// Both ends of the window pass through here, which gives them one textual form, so they can be
// compared with each other and with ledger times as plain strings.
std::string bound_of(const std::string &text, const char *option) {
    std::optional<std::string> bound = ledger_bound(text, false);
    if (!bound)
        throw CliError(fmt::format("{} \"{}\": expected \"YYYY-MM-DD\" or \"YYYY-MM-DD HH:MM:SS\"", option,
                                   escaped(text)));
    return *bound;
}

// Days from 1970-01-01 to MOMENT's date.
int64_t day_number(const CivilTime &moment) {
    using namespace std::chrono;
    // 1970-01-01 gives 0 and 1970-01-02 gives 1. Differences between two results are whole
    // calendar days, whatever the hours of the moments.
    return sys_days(year(moment.year) / month(unsigned(moment.month)) / day(unsigned(moment.day)))
        .time_since_epoch()
        .count();
}

// The moment of a ledger time, the parse failing loudly (the host writes them).
CivilTime row_moment(const LedgerRow &row) {
    std::optional<CivilTime> moment = parse_moment(row.time);
    if (!moment) throw CliError(fmt::format("ledger row {}: time \"{}\" is not a moment", row.id, escaped(row.time)));
    return *moment;
}

// One line of a table. The difference is not stored but derived as would_be minus charged. A
// charge of 10 repriced at 15 and another of 10 with no price give charges 2, charged 20, would_be
// 15, differing 2 and unpriced 1, a difference of -5.
struct Sum {
    int64_t charges = 0;
    int64_t charged = 0;
    int64_t would_be = 0;
    int64_t differing = 0;  // charges priced otherwise
    int64_t unpriced = 0;   // charges the proposed tariff does not price (barred, or not known)
    void add(int64_t was, std::optional<int64_t> would) {
        ++charges;
        charged += was;
        // A charge without a price adds nothing to would_be yet counts as differing, so the
        // unpriced charges are a subset of the differing ones.
        if (!would) {
            ++unpriced;
            ++differing;
            return;
        }
        would_be += *would;
        if (*would != was) ++differing;
    }
    void add(const Sum &other) {
        charges += other.charges;
        charged += other.charged;
        would_be += other.would_be;
        differing += other.differing;
        unpriced += other.unpriced;
    }
};

// The keys are measured first so that the columns line up under the longest one. Lines follow the
// map's text order, which puts group "10" before group "2".
void print_table(std::ostream &out, const char *title, const std::map<std::string, Sum> &sums) {
    std::size_t width = std::string_view(title).size();
    for (const auto &[key, sum] : sums) width = std::max(width, key.size());
    fmt::print(out, "{:<{}}  {:>8}  {:>10}  {:>10}  {:>10}\n", title, width, "charges", "charged", "would be",
               "difference");
    Sum total;
    for (const auto &[key, sum] : sums) {
        fmt::print(out, "{:<{}}  {:>8}  {:>10}  {:>10}  {:>+10}\n", key, width, sum.charges, sum.charged,
                   sum.would_be, sum.would_be - sum.charged);
        total.add(sum);
    }
    fmt::print(out, "{:<{}}  {:>8}  {:>10}  {:>10}  {:>+10}\n", "total", width, total.charges, total.charged,
               total.would_be, total.would_be - total.charged);
}

// The table name leads each line because the user and group sums share one header. The key goes
// through csv_field, so the characters of a user name cannot disturb the columns.
void print_csv(std::ostream &out, const char *table, const std::map<std::string, Sum> &sums) {
    for (const auto &[key, sum] : sums)
        fmt::print(out, "{},{},{},{},{},{}\n", table, csv_field(key), sum.charges, sum.charged, sum.would_be,
                   sum.would_be - sum.charged);
}

}  // namespace

void replay_report(const std::filesystem::path &folder, const ReplayOptions &options, CliIo &io) {
    const std::string since = bound_of(options.since, "--since");
    const std::string until = bound_of(options.until, "--until");
    // Equal bounds are refused as well, since the window excludes its end and would be empty.
    if (until <= since) throw CliError(fmt::format("--until {} is not after --since {}", until, since));
    std::error_code error;
    // With an error code passed in, a missing or unreadable path gives false instead of throwing,
    // and ends in the same message.
    if (!std::filesystem::is_directory(folder, error))
        throw CliError(fmt::format("{}: not a data folder", folder.string()));

    // The copy the proposed records go into; DIR stays as it is.
    std::optional<TempFolder> made;
    try {
        // The optional lets construction fail inside this try block while the folder itself lives
        // until the report is done.
        made.emplace("bbshost-replay");
    } catch (const std::runtime_error &e) {
        throw CliError(e.what());
    }
    const TempFolder &scratch = *made;
    const std::filesystem::path copy = scratch.path() / "data";
    std::filesystem::copy(folder, copy, std::filesystem::copy_options::recursive, error);
    if (error) throw CliError(fmt::format("{}: cannot be copied: {}", folder.string(), error.message()));

    std::vector<LedgerRow> rows;
    {
        // The block closes the ledger on the copy before the import below starts a host on the
        // same files. The rows are held in memory from then on.
        AdminFolder admin(copy);
        LedgerFilter filter;
        filter.since = since;
        filter.until = until;
        // The explicit time test keeps the end of the window exclusive: a charge stamped exactly
        // at the until bound is left out.
        for (LedgerRow &row : admin.accounts().ledger(filter))
            if (row.kind == kTimeCharge && row.time < until) rows.push_back(std::move(row));
    }

    std::ostringstream import_out, import_err;
    std::istringstream no_input;
    CliIo quiet{no_input, import_out, import_err};
    try {
        // The import must really write, since the weekly hosts read its result from the copy. Its
        // summary goes into a string that is not shown; when it fails, the collected refusals are
        // passed on to the real error stream before the exception continues.
        schedules_import(copy, options.schedule, ImportOptions{.replace = true, .dry_run = false}, quiet);
    } catch (const CliError &) {
        io.err << import_err.str();
        throw;
    }

    std::map<std::string, Sum> by_user, by_group;
    // Week by week from the window's first charge: the module started with
    // its clock at the week's first minute tells the tariff of that week.
    std::size_t next = 0;
    // Rows before next are already priced. Each round takes at least one row, because the first
    // one lies before its own week's end, so the loop finishes. It relies on the rows being in
    // time order, and a stretch without charges starts no host.
    while (next < rows.size()) {
        CivilTime start = row_moment(rows[next]);
        // Weeks run from a charge, not from a calendar day. A first charge at 2024-05-01 10:15:30
        // starts the week at 10:15:00 and ends it before 2024-05-08 10:15:00; a charge at or after
        // that moment opens the next round.
        start = add_seconds(start, -start.second);
        const std::string week_end_text = format_moment(add_seconds(start, int64_t(7) * 24 * 3600));
        const int64_t first_day = day_number(start);
        std::unique_ptr<Host> host = tool_host(copy, start);
        const std::vector<int16_t> modules = modules_with_tariffs();
        if (modules.empty())
            throw CliError(fmt::format("no module of {} tells its tariffs", folder.string()));
        // Kept per week because a tariff is told for the host's stopped clock and must not be
        // carried over to the next start. Within the week each pair of group and class is asked
        // for once.
        std::map<std::pair<int16_t, std::string>, std::optional<Tariff>> tariffs;
        for (; next < rows.size(); ++next) {
            const LedgerRow &row = rows[next];
            const CivilTime moment = row_moment(row);
            // Comparing text gives time order because both sides are written in the same
            // fixed-width form with the largest unit first.
            if (row.time >= week_end_text) break;
            auto key = std::make_pair(row.channel_group, row.class_name);
            auto found = tariffs.find(key);
            if (found == tariffs.end()) {
                clear_host_failures();
                // When several modules tell tariffs, the first one prices all the charges.
                std::optional<Tariff> tariff = ask_tariff(modules.front(), row.channel_group, row.class_name);
                // No answer at all stops the report, unlike a barred class or a band without a
                // price, which are counted as unpriced.
                if (!tariff) {
                    std::string reasons;
                    for (const std::string &failure : host_failures()) reasons += "\n  " + failure;
                    throw CliError(fmt::format("the module told no tariff for channel group {}, class {}{}",
                                               row.channel_group, row.class_name, reasons));
                }
                found = tariffs.emplace(key, std::move(tariff)).first;
            }
            // Minutes count from midnight of the start day, not from the start itself. With a
            // start on Wednesday at 10:15, a charge on Thursday at 01:30 is at 1440 + 60 + 30 =
            // 1530.
            const int minute =
                int(day_number(moment) - first_day) * 1440 + moment.hour * 60 + moment.minute;
            std::optional<int64_t> would;
            if (!found->second->barred()) {
                const TariffBand &band = found->second->at(minute);
                // A rate of 10 with a surcharge of 5 makes 15. The rate is widened first so that
                // the addition is done in 64 bits.
                if (band.price) would = int64_t(band.price->rate) + band.price->surcharge;
            }
            // Each charge goes into both maps, so the two tables end in the same total and either
            // could supply the grand total below.
            by_user[row.user_id].add(row.charged, would);
            by_group[fmt::format("{}", row.channel_group)].add(row.charged, would);
        }
    }

    Sum total;
    for (const auto &[key, sum] : by_user) total.add(sum);
    if (options.csv) {
        fmt::print(io.out, "table,name,charges,charged,would_be,difference\n");
        print_csv(io.out, "user", by_user);
        print_csv(io.out, "group", by_group);
        fmt::print(io.out, "total,,{},{},{},{}\n", total.charges, total.charged, total.would_be,
                   total.would_be - total.charged);
        return;
    }
    fmt::print(io.out, "time charges from {} to before {}, priced as {}\n\n", since, until,
               options.schedule.string());
    print_table(io.out, "user", by_user);
    fmt::print(io.out, "\n");
    print_table(io.out, "group", by_group);
    fmt::print(io.out, "\n{} of {} charges priced otherwise\n", total.differing, total.charges);
    if (total.unpriced)
        fmt::print(io.out, "{} charges the proposed schedule does not price (barred class or unknown rate): "
                           "counted as 0\n",
                   total.unpriced);
}

void add_replay_command(CLI::App &replay, CommandContext &context) {
    struct Values {
        std::string folder;
        ReplayOptions options;
        std::string schedule;
    };
    auto values = std::make_shared<Values>();
    replay.description(
        "the ledger's time charges of a window priced again with proposed schedules: charged, would be, "
        "difference per user and per channel group");
    replay.add_option("DIR", values->folder, "the data folder (not written)")->required();
    replay.add_option("--since", values->options.since, "the first moment, \"YYYY-MM-DD[ HH:MM:SS]\"")->required();
    replay.add_option("--until", values->options.until, "the moment the window ends before")->required();
    completes_file_name(
        replay.add_option("--schedule", values->schedule, "the proposed records, as `schedules export` writes them"))
        ->required();
    replay.add_flag("--csv", values->options.csv, "comma-separated values");
    replay.callback([&context, values] {
        values->options.schedule = values->schedule;
        context.action = [&context, values] { replay_report(values->folder, values->options, context.io); };
    });
}

}  // namespace bbshost
