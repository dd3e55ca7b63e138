// command_words_test.cpp - the command-word services over a user's line:
// characters, numbers, what a non-number and an empty line give, case folding
// and 16-bit limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbshost/core/host_context.h"
#include "bbshost/sessions/channels.h"
#include "bbshost/sessions/command_words.h"
#include "bbs/host_session.h"

namespace bbshost {
namespace {

class CommandWords : public ::testing::Test {
protected:
    // Every service used here keeps its state in this context.
    ScopedHostContext context_;
    void SetUp() override {
        setup_channels({1, 1, 2});
        make_current(1);
    }
    void TearDown() override { clear_channels(); }

    // Reads LINE by a script: 'c' next_command_char, 'n' next_command_number,
    // 'd' commands_done, 'e' end_input; renders each answer.
    std::string read(const std::string &line, const std::string &script) {
        set_command_line(current_channel, line);
        begin_commands();
        std::string out;
        for (char op : script) {
            if (!out.empty()) out += ' ';
            switch (op) {
            case 'c': {
                const int16_t c = next_command_char();
                out += c == 0 ? std::string("0") : c < 32 || c > 126 ? std::to_string(c) : std::string(1, char(c));
                break;
            }
            case 'n': out += std::to_string(next_command_number()); break;
            case 'd': out += commands_done() ? "done" : "more"; break;
            case 'e': end_input(); out += "end"; break;
            }
        }
        return out;
    }
};

TEST_F(CommandWords, Table) {
    struct Case {
        const char *line;
        const char *script;
        const char *expected;
    } cases[] = {
        {"R L", "cdcd", "R more L done"},
        {"r  l", "cc", "R L"},                   // folded, several blanks
        {"\tx\t", "cd", "X done"},               // tabs are blanks
        {"", "dcn", "done 0 -32768"},            // empty line
        {"   ", "dnc", "done -32768 0"},         // blanks only
        {"5 X", "ncd", "5 X done"},
        {"5 L", "nn", "5 -32768"},
        {"L 5", "ncn", "-32768 L 5"},            // a word that is no number is left for the char
        {"-1 32500 32501", "nnn", "-1 32500 32501"},
        {"+7 -0 007", "nnn", "7 0 7"},
        {"32767 32768 99999999999999", "nnn", "32767 32767 32767"},
        {"-32767 -32768 -40000", "nnn", "-32767 -32767 -32767"},
        {"- + 5x x5 1-2", "ncncncncnc", "-32768 - -32768 + -32768 5 -32768 X -32768 1"},
        {"ab cd", "ccc", "A C 0"},
        {"1 2 3", "nen", "1 end -32768"},
        {"E 5 X", "cedc", "E end done 0"},
        {"\xe9t\xc3\xa9 z", "cc", "233 Z"},      // bytes above 127 are not folded
    };
    for (const Case &c : cases) EXPECT_EQ(read(c.line, c.script), c.expected) << '"' << c.line << '"';
}

TEST_F(CommandWords, EachChannelHasItsOwnLine) {
    set_command_line(0, "A B");
    set_command_line(1, "7");
    make_current(0);
    EXPECT_EQ(next_command_char(), 'A');
    make_current(1);
    EXPECT_EQ(next_command_number(), 7);
    EXPECT_TRUE(commands_done());
    make_current(0);
    EXPECT_EQ(remaining_words(0), "B");
    make_current(2);  // no line: no words
    EXPECT_TRUE(commands_done());
    EXPECT_EQ(next_command_char(), 0);
}

}  // namespace
}  // namespace bbshost
