// password_input.cpp - a new password from standard input (password_input.h).
#include "bbshost/cli/password_input.h"

#include <termios.h>
#include <unistd.h>

#include <istream>
#include <ostream>

#include "bbshost/accounts/password.h"
#include "bbshost/cli/cli_error.h"

namespace bbshost {
namespace {

// Echo off on standard input for the life of the object.
class NoEcho {
public:
    NoEcho() {
        // Fails when standard input is not a terminal; active_ then stays false and the destructor
        // changes nothing.
        if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH also drops input typed but not yet read, so keys pressed before the prompt do
        // not end up in the password.
        active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~NoEcho() {
        if (active_) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
    }

private:
    termios saved_{};
    bool active_ = false;
};

bool read_line(CliIo &io, const char *prompt, std::string &line) {
    if (io.interactive) {
        io.err << prompt << std::flush;
        // Echo returns at the end of this block, also when getline fails.
        NoEcho quiet;
        bool ok = static_cast<bool>(std::getline(io.in, line));
        // The Enter key was not echoed, so the line is ended here.
        io.err << "\n";
        if (!ok) return false;
    } else if (!std::getline(io.in, line)) {
        return false;
    }
    // Input with CRLF line ends would otherwise leave a '\r' in the password: "secret\r" becomes
    // "secret".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

}  // namespace

std::string read_new_password(CliIo &io) {
    std::string password;
    if (!read_line(io, "Password: ", password))
        throw CliError("no password on standard input (the password is read from there, "
                       "never from the command line)");
    // Checked before the second prompt, so an unusable password is not asked for again.
    if (std::string problem = password_problem(password); !problem.empty()) throw CliError(problem);
    if (io.interactive) {
        std::string again;
        if (!read_line(io, "Password again: ", again) || again != password)
            throw CliError("the two passwords differ");
    }
    return password;
}

}  // namespace bbshost
