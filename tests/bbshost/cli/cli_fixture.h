// cli_fixture.h - runs bbshost commands in this process on a temporary
// folder and keeps what they print.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "bbshost/core/temp_folder.h"

namespace bbshost::test {

struct CommandResult {
    int status = -1;
    std::string out;
    std::string err;
};

// A fresh temporary folder, removed at the end; commands run with cheap
// password hashing.
class CliFixture {
public:
    CliFixture();
    ~CliFixture();
    CliFixture(const CliFixture &) = delete;
    CliFixture &operator=(const CliFixture &) = delete;

    const std::filesystem::path &root() const { return root_.path(); }
    std::filesystem::path data() const { return root_ / "data"; }

    // Runs `bbshost ARGS...` with INPUT on standard input (not a terminal).
    CommandResult run(const std::vector<std::string> &args, const std::string &input = "");

    // The password init printed for USER_ID in its account table ("" if none).
    static std::string printed_password(const std::string &init_output, const std::string &user_id);

private:
    TempFolder root_{"cli"};
};

}  // namespace bbshost::test
