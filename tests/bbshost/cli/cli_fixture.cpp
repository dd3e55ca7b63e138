// cli_fixture.cpp - bbshost commands in-process on a temporary folder.
#include "cli_fixture.h"

#include <sstream>

#include "bbshost/accounts/password.h"
#include "bbshost/cli/cli.h"

namespace bbshost::test {

// Hands argument lists to run_command_line inside the test process, with string streams in place
// of the standard ones, and picks passwords out of the text init prints. The constructor sets the
// lowest password cost before a command can run.
CliFixture::CliFixture() { set_password_cost(minimum_password_cost()); }

CliFixture::~CliFixture() = default;

CommandResult CliFixture::run(const std::vector<std::string> &args, const std::string &input) {
    std::istringstream in(input);
    std::ostringstream out, err;
    CliIo io{in, out, err, false};
    std::vector<std::string> argv{"bbshost"};
    argv.insert(argv.end(), args.begin(), args.end());
    CommandResult result;
    result.status = run_command_line(argv, io);
    result.out = out.str();
    result.err = err.str();
    return result;
}

std::string CliFixture::printed_password(const std::string &init_output, const std::string &user_id) {
    std::istringstream lines(init_output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string id, class_name, credits, password;
        // Lines with fewer than four words are passed over, and the first word must equal user_id
        // exactly, case included.
        if (words >> id >> class_name >> credits >> password && id == user_id) return password;
    }
    return {};
}

}  // namespace bbshost::test
