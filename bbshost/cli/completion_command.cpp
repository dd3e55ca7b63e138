// completion_command.cpp - `bbshost completion bash`: prints the shell
// completion script of the command line (bash_completion.h). Hidden from
// `bbshost --help`; the build writes the script with it, and installs it.
#include <fmt/ostream.h>

#include <memory>
#include <ostream>

#include "bbshost/cli/bash_completion.h"
#include "bbshost/cli/command_table.h"

namespace bbshost {

void add_completion_command(CLI::App &completion, CommandContext &context) {
    auto shell = std::make_shared<std::string>();
    completion.description("print the shell completion script of bbshost's commands and options");
    completion.group("");
    completion.add_option("SHELL", *shell, "the shell: bash")->required()->check(CLI::IsMember({"bash"}));
    CLI::App *app = completion.get_parent();
    completion.callback([&context, app, shell] {
        // SHELL is one the check knows: bash, so far.
        if (*shell == "bash")
            context.action = [&context, app] { fmt::print(context.io.out, "{}", bash_completion_script(*app)); };
    });
}

}  // namespace bbshost
