// main.cpp - the bbshost program: the command line of bbshost/cli.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "bbshost/cli/cli.h"
#include "bbshost/records/sqlite_setup.h"

int main(int argc, char **argv) {
    bbshost::configure_sqlite();
    std::vector<std::string> args(argv, argv + argc);
    bbshost::CliIo io{std::cin, std::cout, std::cerr, isatty(STDIN_FILENO) == 1};
    return bbshost::run_command_line(args, io);
}
