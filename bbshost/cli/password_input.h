// password_input.h - reading a new password for `bbshost account add`: from
// standard input, never from the command line (where other users could see
// it in the process list). On a terminal it is asked for twice with echo
// off; otherwise the first line of input is the password.
#pragma once

#include <string>

#include "bbshost/cli/cli.h"

namespace bbshost {

// The password read from IO. Throws CliError when none is given, the two
// entries differ, or password_problem() objects (empty, too long, control
// characters).
std::string read_new_password(CliIo &io);

}  // namespace bbshost
