// holiday_commands.h - `bbshost holiday add|list|delete DIR`: the holidays
// of the data folder's bbshost.toml ([[holiday]] entries, holiday_edit.h).
// The file is the one place holidays are kept; a running host reads them at
// its next start. Each prints its result on IO.out and throws CliError (or
// ConfigError) naming what failed; a refused change leaves the file as it is.
#pragma once

#include <filesystem>
#include <string>

#include "bbshost/cli/cli.h"

namespace bbshost {

// DATE "YYYY-MM-DD" answers the weekday DAY ("SUN" .. "SAT", any case).
void holiday_add(const std::filesystem::path &folder, const std::string &date, const std::string &day, CliIo &io);
// One line per holiday, by date: the date, the weekday it answers, the
// weekday it is.
void holiday_list(const std::filesystem::path &folder, CliIo &io);
void holiday_delete(const std::filesystem::path &folder, const std::string &date, CliIo &io);

}  // namespace bbshost
