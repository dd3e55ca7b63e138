// holiday_edit.h - adding and removing [[holiday]] entries of bbshost.toml
// as text, so that the rest of the file - comments, order, spacing - stays
// exactly as the sysop wrote it.
//
// An entry is added at the end of the file as
//
//   [[holiday]]
//   date = "2026-12-25"
//   as = "SUN"
//
// and removed from its [[holiday]] line to its last key line (comments and
// blank lines after it, which may belong to what follows, stay). Every edit
// is read back with the configuration reader before it is written: the new
// file must read, with exactly the holidays asked for and everything else
// unchanged, or nothing is written.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "bbshost/clock/holiday_calendar.h"

namespace bbshost {

// TEXT (the file FILE) with HOLIDAY added. Throws ConfigError when TEXT does
// not read, or has that date already.
std::string text_with_holiday(std::string_view text, const std::filesystem::path &file, const Holiday &holiday);
// TEXT with the holiday of DATE removed. Throws ConfigError when TEXT does
// not read or has no such holiday.
std::string text_without_holiday(std::string_view text, const std::filesystem::path &file, std::string_view date);

// Replaces FILE by TEXT all at once: written to a new file beside it, flushed
// to disk and renamed over it, keeping FILE's permissions. Throws ConfigError
// naming what failed; FILE is then unchanged.
void replace_file(const std::filesystem::path &file, std::string_view text);

}  // namespace bbshost
