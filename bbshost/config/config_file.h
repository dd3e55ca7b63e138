// config_file.h - the host's configuration file, bbshost.toml in the data
// folder, read into a HostConfig (runtime/host_config.h), and the file that
// `bbshost init` writes.
//
// The file (every section and key may be left out; defaults in brackets):
//
//   [modules]
//   names = ["HELLO"]            modules to load, in order            [none]
//   directory = "..."            where <NAME>.so is found; relative to the
//                                data folder        [modules/ beside bbshost]
//   [[listener]]                 one per listen address, in channel order
//   address = "127.0.0.1"        IPv4 or IPv6 address                 [127.0.0.1]
//   port = 2323                  1 .. 65535                           [2323]
//   group = 1                    channel group of its channels, 0 .. 16 [required]
//                                (1 .. 16 are charged; 0 is never charged)
//   channels = 4                 how many channels, 1 .. 32767       [required]
//   first_channel = 0            its first channel, 0 .. 32766
//                                [right after the listener before]; the
//                                last channel must be 32766 at most
//   [[channels]]                 channel ranges without the network; when
//   first = 0                    given they replace the listeners' ranges
//   count = 4                    (listeners must then lie inside them)
//   group = 1                    0 .. 16, as for a listener
//   [limits]                     see limit_keys.cpp (key, range, meaning)
//   login_timeout = 120 ... login_attempts = 3
//   [clock]
//   start = "YYYY-MM-DD HH:MM:SS"  start the host clock at this local moment
//                                  (settable clock)           [wall clock]
//   speed = 1                    host seconds per real second, 1 or more;
//                                only with start                       [1]
//   zone = "Europe/Berlin"       IANA time zone of the host's time of day
//                                                      [the machine's zone]
//   [[holiday]]                  one per holiday
//   date = "2026-12-25"          the date, "YYYY-MM-DD" or a TOML date
//   as = "SUN"                   the weekday answered that day, SUN .. SAT
//   [charging]
//   warn_minutes = [10, 5, 1]    low-credit marks: a pre-paid caller is told
//                                when the balance lasts less than each; whole
//                                minutes 1 .. 1440, at most 8, no two alike;
//                                [] turns the warnings off        [10, 5, 1]
//   [network]                    a board network (no section: none)
//   database = "host=... dbname=..."  the shared PostgreSQL database, a libpq
//                                connection string or URI, without a
//                                password                          [required]
//   host_id = "north"            this host's name on the network: 1 to 32
//                                letters, digits, '-', '_', '.'    [required]
//   board = "North Star"         the board's name callers are told [host_id]
//   password_file = "..."        a file holding the database password only;
//                                relative to the data folder [the environment,
//                                PGPASSWORD, or none]
//
// The data folder is the folder the file is in. Unknown sections and keys
// are errors, so a misspelt key is never silently ignored.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "bbshost/runtime/host_config.h"

namespace bbshost {

inline constexpr std::string_view CONFIG_FILE_NAME = "bbshost.toml";

// A configuration file that cannot be used. The message names the file, the
// line when known, the key and what was expected, e.g.
//   /srv/bbs/bbshost.toml:7: [[listener]] 2: port: expected an integer from 1 to 65535, found 70000
class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads TEXT, the configuration file FILE (FILE names it in messages and its
// folder becomes the data folder). DEFAULT_MODULE_DIR is used when
// [modules] gives no directory. Returns the configuration; throws
// ConfigError on a TOML syntax error, an unknown key, a value of the wrong
// kind or out of range. Does not check how the parts fit together
// (validate_host_config does).
HostConfig parse_host_config(std::string_view text, const std::filesystem::path &file,
                             const std::filesystem::path &default_module_dir);

// Reads FOLDER/bbshost.toml as parse_host_config does. Throws ConfigError
// also when the file is missing or cannot be read.
HostConfig read_host_config(const std::filesystem::path &folder,
                            const std::filesystem::path &default_module_dir);

// The bbshost.toml that `bbshost init` writes: the modules MODULES, in order
// (the modules of the shipped data folder, program_files.h), and, with
// DEMO, the demo listeners (127.0.0.1 port 2323 group 1 and port 2324 group 2,
// four channels each); without it one listener on 127.0.0.1 port 2323, group 1,
// four channels. Every limit is written out with its default, commented.
std::string default_config_text(bool demo, const std::vector<std::string> &modules);

}  // namespace bbshost
