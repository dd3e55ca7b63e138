// cli_text.h - texts of the command line: what a name looks like in a
// message (control characters escaped), whole numbers of credits read without
// clamping, and the program's own path for a command it prints.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace bbshost {

// TEXT with every byte that a terminal would act on shown as an escape:
// "\e" for ESC, "\a", "\b", "\t", "\n", "\r", "\\" for a backslash, "\xHH"
// for any other control character and DEL, "\u00HH" for a C1 control in
// UTF-8 (U+0080 to U+009F). Everything else (printable
// ASCII, other UTF-8) stays as it is.
std::string escaped(std::string_view text);

// The whole number TEXT writes (an optional sign and decimal digits, nothing
// else); nothing when it is not one or lies outside the 64-bit range.
std::optional<int64_t> parse_whole_number(std::string_view text);

// The wall clock's moment now, "YYYY-MM-DD HH:MM:SS": what the commands write
// into the records they make or change (no host runs, so no host clock).
std::string wall_clock_moment();

// The full path of the program run as ARGV0: made absolute when it names a
// file, looked up in PATH when it is a bare name, else /proc/self/exe.
std::filesystem::path program_path(std::string_view argv0);

// TEXT as one shell word: as it is when it needs no quoting, otherwise in
// single quotes.
std::string shell_word(std::string_view text);

}  // namespace bbshost
