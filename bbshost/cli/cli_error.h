// cli_error.h - the error a command reports before it exits with status 1.
// Its message is printed after "bbshost: ".
#pragma once

#include <stdexcept>

namespace bbshost {

class CliError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace bbshost
