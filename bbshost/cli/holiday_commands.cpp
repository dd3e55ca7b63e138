// holiday_commands.cpp - the holiday commands (holiday_commands.h).
#include "bbshost/cli/holiday_commands.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

#include "bbshost/cli/cli_error.h"
#include "bbshost/cli/cli_text.h"
#include "bbshost/cli/command_table.h"
#include "bbshost/clock/host_clock.h"
#include "bbshost/config/config_file.h"
#include "bbshost/config/holiday_edit.h"

namespace bbshost {
namespace {

std::filesystem::path config_path(const std::filesystem::path &folder) {
    return folder / std::string(CONFIG_FILE_NAME);
}

std::string read_config_text(const std::filesystem::path &folder) {
    const std::filesystem::path file = config_path(folder);
    std::ifstream in(file, std::ios::binary);
    // An open failure is taken as a folder init has not set up, so the message names the command
    // that does it.
    if (!in)
        throw CliError(fmt::format("{}: cannot read the configuration file; create the data folder with "
                                   "`bbshost init DIR`",
                                   file.string()));
    // An empty file gives an empty string, which is left to the callers' parsing and editing
    // functions to judge.
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Checks both arguments before holiday_add reads or replaces the file. The refused text is
// escaped, since it comes straight from the command line and may hold control characters.
Holiday holiday_from(const std::string &date, const std::string &day) {
    if (!is_calendar_date(date))
        throw CliError(fmt::format("date {}: expected a date \"YYYY-MM-DD\"", escaped(date)));
    const std::optional<int> as = weekday_of_name(day);
    if (!as)
        throw CliError(fmt::format("weekday {}: expected SUN, MON, TUE, WED, THU, FRI or SAT", escaped(day)));
    return {date, *as};
}

// DATE must already be a valid calendar date, because the parsed moment is dereferenced without a
// test; holiday_add has it checked by holiday_from first. Midnight is added only to complete the
// moment: "2024-05-01" is parsed as "2024-05-01 00:00:00", a Wednesday.
int weekday_of_date(const std::string &date) { return parse_moment(date + " 00:00:00")->weekday; }

constexpr const char *kRunningNote = "a running host takes the change at SIGHUP or its next start";

}  // namespace

void holiday_add(const std::filesystem::path &folder, const std::string &date, const std::string &day, CliIo &io) {
    const Holiday holiday = holiday_from(date, day);
    const std::filesystem::path file = config_path(folder);
    // The new text is complete before replace_file is called, so an exception while reading or
    // editing leaves the file untouched.
    replace_file(file, text_with_holiday(read_config_text(folder), file, holiday));
    fmt::print(io.out, "holiday {} (a {}) is answered as {}; {}\n", holiday.date,
               weekday_name(weekday_of_date(holiday.date)), weekday_name(holiday.as), kRunningNote);
}

void holiday_list(const std::filesystem::path &folder, CliIo &io) {
    const HostConfig config = parse_host_config(read_config_text(folder), config_path(folder), {});
    std::vector<Holiday> holidays = config.holidays;
    // With the year first and leading zeros, string order is date order: "2024-09-30" sorts before
    // "2024-10-01". The sort works on a copy and does not change the order in the file.
    std::sort(holidays.begin(), holidays.end(), [](const Holiday &a, const Holiday &b) { return a.date < b.date; });
    if (holidays.empty()) {
        fmt::print(io.out, "no holidays\n");
        return;
    }
    // AS is the weekday the host answers, IS the one the calendar gives.
    fmt::print(io.out, "{:<10}  {}  {}\n", "DATE", "AS ", "IS");
    for (const Holiday &h : holidays)
        fmt::print(io.out, "{:<10}  {}  {}\n", h.date, weekday_name(h.as), weekday_name(weekday_of_date(h.date)));
}

void holiday_delete(const std::filesystem::path &folder, const std::string &date, CliIo &io) {
    // Only a refused date needs escaping; one that passes is printed below as it is.
    if (!is_calendar_date(date)) throw CliError(fmt::format("date {}: expected a date \"YYYY-MM-DD\"", escaped(date)));
    const std::filesystem::path file = config_path(folder);
    // As in holiday_add, the edit is finished before the file is replaced.
    replace_file(file, text_without_holiday(read_config_text(folder), file, date));
    fmt::print(io.out, "holiday {} deleted; {}\n", date, kRunningNote);
}

void add_holiday_command(CLI::App &holiday, CommandContext &context) {
    struct Values {
        std::string folder, date, day;
    };
    auto values = std::make_shared<Values>();
    holiday.description("add, list and delete the holidays of bbshost.toml");
    holiday.require_subcommand(1);
    CLI::App *add = holiday.add_subcommand("add", "on DATE answer the day of the week DAY, so that day's rates apply");
    add_folder_argument(*add, values->folder);
    add->add_option("DATE", values->date, "the date, YYYY-MM-DD")->required();
    add->add_option("DAY", values->day, "the weekday answered: SUN, MON, TUE, WED, THU, FRI or SAT")->required();
    add->callback([&context, values] {
        context.action = [&context, values] { holiday_add(values->folder, values->date, values->day, context.io); };
    });
    CLI::App *list = holiday.add_subcommand("list", "list the holidays");
    add_folder_argument(*list, values->folder);
    list->callback([&context, values] {
        context.action = [&context, values] { holiday_list(values->folder, context.io); };
    });
    CLI::App *remove = holiday.add_subcommand("delete", "delete the holiday of DATE");
    add_folder_argument(*remove, values->folder);
    remove->add_option("DATE", values->date, "the date, YYYY-MM-DD")->required();
    remove->callback([&context, values] {
        context.action = [&context, values] { holiday_delete(values->folder, values->date, context.io); };
    });
}

}  // namespace bbshost
