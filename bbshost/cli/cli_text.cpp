// cli_text.cpp - names in messages, whole numbers, the program's path
// (cli_text.h), the wall clock's moment.
#include "bbshost/cli/cli_text.h"

#include <fmt/format.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>

#include "bbshost/clock/host_clock.h"

namespace bbshost {

// Works byte by byte: the switch handles the escapes with a letter of their own, the code after it
// the other control characters. UTF-8 sequences other than C1 controls pass through one byte at a
// time.
std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Unsigned, because where char is signed a byte of 0x80 or above would be negative and
        // pass the c < 0x20 test below.
        const auto c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case 0x1b: out += "\\e"; continue;
        case '\a': out += "\\a"; continue;
        case '\b': out += "\\b"; continue;
        case '\t': out += "\\t"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\\': out += "\\\\"; continue;
        default: break;
        }
        // A C1 control written in UTF-8 (U+0080 to U+009F) acts on a
        // terminal as well.
        const bool c1 = c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9f;
        if (c1) {
            out += fmt::format("\\u{:04x}", static_cast<unsigned char>(text[++i]));
        } else if (c < 0x20 || c == 0x7f) {
            out += fmt::format("\\x{:02x}", c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::optional<int64_t> parse_whole_number(std::string_view text) {
    // from_chars takes a leading '-' but no '+', so the plus is removed here: "+50" is read as
    // "50".
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is not a digit, so "12x" leaves end before the
    // x and is refused. 9223372036854775808, one above the 64-bit maximum, sets error.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::filesystem::path program_path(std::string_view argv0) {
    std::error_code error;
    const std::string name(argv0);
    // As in a shell, a name with a slash is never searched for in PATH.
    if (name.find('/') != std::string::npos) {
        std::filesystem::path path = std::filesystem::absolute(name, error);
        if (!error) return path.lexically_normal();
    } else if (!name.empty()) {
        if (const char *search = std::getenv("PATH")) {
            std::string_view rest(search);
            while (true) {
                const size_t colon = rest.find(':');
                // At the last entry colon is npos and substr takes all that is left. An empty
                // entry, as in "/usr/bin::/bin", stands for the current folder.
                std::string folder(rest.substr(0, colon));
                std::filesystem::path candidate = std::filesystem::path(folder.empty() ? "." : folder) / name;
                // access with X_OK also succeeds for a folder that may be entered, hence the
                // second test.
                if (access(candidate.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(candidate, error))
                    return std::filesystem::absolute(candidate, error).lexically_normal();
                if (colon == std::string_view::npos) break;
                rest.remove_prefix(colon + 1);
            }
        }
    }
    // Reached when PATH has no match, the name is empty or absolute() failed; if the link cannot
    // be read either, the name is returned as given.
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) return self;
    return std::filesystem::path(name);
}

std::string shell_word(std::string_view text) {
    // Empty text is not plain: it has to become '' to remain a word at all.
    const bool plain = !text.empty() && text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                               "0123456789_./-+:@%,=") == std::string_view::npos;
    if (plain) return std::string(text);
    std::string out = "'";
    for (char c : text) {
        // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped
        // quote added and the quoting opened again: it's becomes 'it'\''s'.
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string wall_clock_moment() {
    HostClock wall;
    wall.use_wall();
    return format_moment(wall.time_of_day());
}

}  // namespace bbshost
