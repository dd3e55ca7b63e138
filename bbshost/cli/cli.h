// cli.h - the bbshost command line, its commands built by command_table.h.
// main.cpp calls run_command_line; tests call it too, with their own streams.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace bbshost {

// Where a command reads and writes. INTERACTIVE: IN is a terminal, so a
// password is asked for with echo off and typed twice.
struct CliIo {
    std::istream &in;
    std::ostream &out;
    std::ostream &err;
    bool interactive = false;
};

// Runs the command ARGS (ARGS[0] is the program name). Returns the exit
// status: 0 on success, 1 when the command failed (the reason is on IO.err,
// naming what failed), 2 for a command line that cannot be parsed.
int run_command_line(const std::vector<std::string> &args, CliIo &io);

}  // namespace bbshost
