// telnet_endpoint_test.cpp - the host's telnet negotiation: what it offers,
// how it answers each request and refusal, the window size, malformed and
// oversized input, and how text goes out.
#include "bbshost/net/telnet_endpoint.h"

#include <gtest/gtest.h>
#include <libtelnet.h>

#include <string>
#include <vector>

namespace bbshost {
namespace {

class Recorder : public TelnetHandler {
public:
    std::string data, sent;
    std::vector<unsigned char> commands;
    std::vector<std::pair<int, int>> windows;
    void telnet_data(std::string_view bytes) override { data += bytes; }
    void telnet_send(std::string_view bytes) override { sent += bytes; }
    void telnet_command(unsigned char command) override { commands.push_back(command); }
    void telnet_window(int columns, int rows) override { windows.emplace_back(columns, rows); }
};

std::string iac(unsigned char command, unsigned char option) {
    return {char(TELNET_IAC), char(command), char(option)};
}
std::string sb(unsigned char option, std::string_view data) {
    return std::string{char(TELNET_IAC), char(TELNET_SB), char(option)} + std::string(data) +
           std::string{char(TELNET_IAC), char(TELNET_SE)};
}

struct Fixture {
    Recorder r;
    TelnetEndpoint t{r, 64};
    Fixture() {
        t.start();
        r.sent.clear();
    }
};

TEST(TelnetEndpoint, OpensWithEchoSgaAndNaws) {
    Recorder r;
    TelnetEndpoint t(r, 64);
    t.start();
    EXPECT_EQ(r.sent, iac(TELNET_WILL, TELNET_TELOPT_ECHO) + iac(TELNET_WILL, TELNET_TELOPT_SGA) +
                          iac(TELNET_DO, TELNET_TELOPT_SGA) + iac(TELNET_DO, TELNET_TELOPT_NAWS));
    EXPECT_FALSE(t.echo_agreed());
}

// What the host answers to each request of a client that has just connected
// (after the host's opening), and whether the host then echoes.
TEST(TelnetEndpoint, AnswersNegotiation) {
    struct Case {
        const char *name;
        std::string in;
        std::string reply;
        bool echo;
    };
    const Case cases[] = {
        {"client agrees to our echo", iac(TELNET_DO, TELNET_TELOPT_ECHO), "", true},
        {"client refuses our echo", iac(TELNET_DONT, TELNET_TELOPT_ECHO), "", false},
        {"client agrees then takes echo back",
         iac(TELNET_DO, TELNET_TELOPT_ECHO) + iac(TELNET_DONT, TELNET_TELOPT_ECHO),
         iac(TELNET_WONT, TELNET_TELOPT_ECHO), false},
        {"client offers to echo itself", iac(TELNET_WILL, TELNET_TELOPT_ECHO), iac(TELNET_DONT, TELNET_TELOPT_ECHO),
         false},
        {"client asks for terminal type", iac(TELNET_DO, TELNET_TELOPT_TTYPE), iac(TELNET_WONT, TELNET_TELOPT_TTYPE),
         false},
        {"client offers NEW-ENVIRON", iac(TELNET_WILL, TELNET_TELOPT_NEW_ENVIRON),
         iac(TELNET_DONT, TELNET_TELOPT_NEW_ENVIRON), false},
        {"client offers COMPRESS2", iac(TELNET_WILL, TELNET_TELOPT_COMPRESS2),
         iac(TELNET_DONT, TELNET_TELOPT_COMPRESS2), false},
        {"client asks us to compress", iac(TELNET_DO, TELNET_TELOPT_COMPRESS2),
         iac(TELNET_WONT, TELNET_TELOPT_COMPRESS2), false},
        {"client asks for binary", iac(TELNET_DO, TELNET_TELOPT_BINARY), iac(TELNET_WONT, TELNET_TELOPT_BINARY),
         false},
        {"unknown option 200", iac(TELNET_DO, 200), iac(TELNET_WONT, 200), false},
        {"unknown option 255", iac(TELNET_WILL, 255), iac(TELNET_DONT, 255), false},
        {"refusing what we never offered needs no answer", iac(TELNET_WONT, TELNET_TELOPT_TTYPE), "", false},
        {"client agrees to NAWS", iac(TELNET_WILL, TELNET_TELOPT_NAWS), "", false},
        {"client agrees to SGA both ways",
         iac(TELNET_DO, TELNET_TELOPT_SGA) + iac(TELNET_WILL, TELNET_TELOPT_SGA), "", false},
        {"client turns SGA off", iac(TELNET_DO, TELNET_TELOPT_SGA) + iac(TELNET_DONT, TELNET_TELOPT_SGA),
         iac(TELNET_WONT, TELNET_TELOPT_SGA), false},
    };
    for (const Case &c : cases) {
        Fixture f;
        EXPECT_TRUE(f.t.receive(c.in)) << c.name;
        EXPECT_EQ(f.r.sent, c.reply) << c.name;
        EXPECT_EQ(f.t.echo_agreed(), c.echo) << c.name;
        EXPECT_EQ(f.r.data, "") << c.name;
    }
}

TEST(TelnetEndpoint, AgreesToWindowSizeOfferedFirst) {
    Recorder r;
    TelnetEndpoint t(r, 64);
    EXPECT_TRUE(t.receive(iac(TELNET_WILL, TELNET_TELOPT_NAWS)));
    EXPECT_EQ(r.sent, iac(TELNET_DO, TELNET_TELOPT_NAWS));
    EXPECT_TRUE(t.receive(sb(TELNET_TELOPT_NAWS, std::string("\0\x84\0\x2a", 4))));
    EXPECT_EQ(r.windows, (std::vector<std::pair<int, int>>{{132, 42}}));
}

TEST(TelnetEndpoint, ReadsWindowSizeOnlyWhenAgreedAndWellFormed) {
    Fixture f;
    const std::string size80x24("\0\x50\0\x18", 4);
    EXPECT_TRUE(f.t.receive(sb(TELNET_TELOPT_NAWS, size80x24)));
    EXPECT_TRUE(f.r.windows.empty()) << "not agreed yet";
    EXPECT_TRUE(f.t.receive(iac(TELNET_WILL, TELNET_TELOPT_NAWS)));
    EXPECT_TRUE(f.t.receive(sb(TELNET_TELOPT_NAWS, std::string("\0\x50\0", 3))));
    EXPECT_TRUE(f.t.receive(sb(TELNET_TELOPT_NAWS, size80x24 + "x")));
    EXPECT_TRUE(f.r.windows.empty()) << "wrong lengths";
    // 255 inside NAWS data is sent doubled.
    EXPECT_TRUE(f.t.receive(sb(TELNET_TELOPT_NAWS, std::string("\0\xff\xff\0\x18", 5))));
    EXPECT_TRUE(f.t.receive(sb(TELNET_TELOPT_NAWS, size80x24)));
    EXPECT_EQ(f.r.windows, (std::vector<std::pair<int, int>>{{255, 24}, {80, 24}}));
    EXPECT_EQ(f.t.columns(), 80);
    EXPECT_EQ(f.t.rows(), 24);
}

// A size report counts when NAWS stands agreed at its place in the stream,
// whatever else the same read holds, and comes between the data around it.
TEST(TelnetEndpoint, JudgesWindowSizeByTheOptionStateAtItsPlace) {
    const std::string size80x24("\0\x50\0\x18", 4), size100x30("\0\x64\0\x1e", 4), size70x20("\0\x46\0\x14", 4);
    {
        Fixture f;  // a report before WILL NAWS in the same read does not count; one after it does
        EXPECT_TRUE(f.t.receive(sb(TELNET_TELOPT_NAWS, size80x24) + iac(TELNET_WILL, TELNET_TELOPT_NAWS) +
                                sb(TELNET_TELOPT_NAWS, size100x30)));
        EXPECT_EQ(f.r.windows, (std::vector<std::pair<int, int>>{{100, 30}}));
    }
    {
        Fixture f;  // a report before WONT NAWS in the same read counts; one after it does not
        EXPECT_TRUE(f.t.receive(iac(TELNET_WILL, TELNET_TELOPT_NAWS)));
        EXPECT_TRUE(f.t.receive(sb(TELNET_TELOPT_NAWS, size100x30) + iac(TELNET_WONT, TELNET_TELOPT_NAWS) +
                                sb(TELNET_TELOPT_NAWS, size70x20)));
        EXPECT_EQ(f.r.windows, (std::vector<std::pair<int, int>>{{100, 30}}));
        EXPECT_EQ(f.t.columns(), 100);
    }
    {
        struct Ordered : Recorder {
            std::vector<std::string> events;
            void telnet_data(std::string_view bytes) override { events.emplace_back(bytes); }
            void telnet_window(int columns, int rows) override {
                events.push_back(std::to_string(columns) + "x" + std::to_string(rows));
            }
        } r;
        TelnetEndpoint t(r, 64);
        t.start();
        EXPECT_TRUE(t.receive(iac(TELNET_WILL, TELNET_TELOPT_NAWS) + "ab" + sb(TELNET_TELOPT_NAWS, size70x20) + "cd"));
        EXPECT_EQ(r.events, (std::vector<std::string>{"ab", "70x20", "cd"}));
    }
}

// IAC GA after a text that leaves its line open (a prompt), for a client
// that negotiates but has not agreed to go without go-ahead.
TEST(TelnetEndpoint, SendsGoAheadAfterPromptsUnlessSgaIsAgreed) {
    const std::string ga{char(TELNET_IAC), char(TELNET_GA)};
    struct Case {
        const char *name;
        std::string answer;  // the client's negotiation
        bool go_ahead;
    };
    const Case cases[] = {
        {"a client that never negotiates (netcat)", "", false},
        {"a character-mode client", iac(TELNET_DO, TELNET_TELOPT_ECHO) + iac(TELNET_DO, TELNET_TELOPT_SGA), false},
        {"a line-mode client refuses SGA", iac(TELNET_DO, TELNET_TELOPT_ECHO) + iac(TELNET_DONT, TELNET_TELOPT_SGA),
         true},
        {"a client that answers only NAWS", iac(TELNET_WILL, TELNET_TELOPT_NAWS), true},
        {"SGA agreed, then refused", iac(TELNET_DO, TELNET_TELOPT_SGA) + iac(TELNET_DONT, TELNET_TELOPT_SGA), true},
        {"a client that refuses both ECHO and SGA",
         iac(TELNET_DONT, TELNET_TELOPT_ECHO) + iac(TELNET_DONT, TELNET_TELOPT_SGA) +
             iac(TELNET_WONT, TELNET_TELOPT_SGA),
         true},
        {"one that refuses everything", iac(TELNET_DONT, TELNET_TELOPT_ECHO) + iac(TELNET_DONT, TELNET_TELOPT_SGA) +
                                            iac(TELNET_WONT, TELNET_TELOPT_SGA) + iac(TELNET_WONT, TELNET_TELOPT_NAWS),
         true},
    };
    for (const Case &c : cases) {
        Fixture f;
        EXPECT_TRUE(f.t.receive(c.answer));
        EXPECT_EQ(f.t.go_ahead(), c.go_ahead) << c.name;
        f.r.sent.clear();
        f.t.send_text("Choice (A, W, G): ");
        EXPECT_EQ(f.r.sent, std::string("Choice (A, W, G): ") + (c.go_ahead ? ga : "")) << c.name;
        f.r.sent.clear();
        f.t.send_text("a whole line\n");
        EXPECT_EQ(f.r.sent, "a whole line\r\n") << c.name;
        f.r.sent.clear();
        f.t.send_bytes("echo");
        EXPECT_EQ(f.r.sent, "echo") << c.name;  // echo is no prompt
    }
}

TEST(TelnetEndpoint, PlainTextTakesEscapeSequencesOut) {
    struct Case {
        std::vector<std::string> pieces;
        std::string out;
    };
    const Case cases[] = {
        {{"\x1b[1;36mHost menu\x1b[0m\n"}, "Host menu\n"},
        {{"  \x1b[1;33mA\x1b[0m  Your account"}, "  A  Your account"},
        {{"\x1b[2J\x1b[H\x1b[24;1Hx"}, "x"},
        {{"a\x1b", "[1;3", "3mb"}, "ab"},           // cut between texts
        {{"a\x1b" "7b\x1b(Bc"}, "abc"},              // ESC and one byte; ESC, intermediates, a final byte
        {{"a\x1b[1\nb"}, "a\nb"},                    // no final byte: the sequence ends there
        {{"bell\a tab\t cr\r"}, "bell\a tab\t cr\r"},  // other control bytes stay
        {{"plain"}, "plain"},
    };
    for (const Case &c : cases) {
        PlainText plain;
        std::string out;
        for (const std::string &piece : c.pieces) out += plain.filter(piece);
        EXPECT_EQ(out, c.out) << ::testing::PrintToString(c.pieces);
    }
}

TEST(TelnetEndpoint, NeverTakesEnvironmentDataAsInput) {
    Fixture f;
    std::string user("\0\x03USER\x01sysop\x00\x03PASSWORD\x01secret", 30);
    EXPECT_TRUE(f.t.receive(iac(TELNET_WILL, TELNET_TELOPT_NEW_ENVIRON) + sb(TELNET_TELOPT_NEW_ENVIRON, user) +
                            sb(TELNET_TELOPT_ENVIRON, user) + sb(TELNET_TELOPT_TTYPE, "\0xterm") + "typed"));
    EXPECT_EQ(f.r.data, "typed");
}

TEST(TelnetEndpoint, IgnoresCompressionStart) {
    Fixture f;
    // A client that starts COMPRESS2 on its own must not switch the input to
    // zlib: what follows is read as plain data.
    EXPECT_TRUE(f.t.receive(sb(TELNET_TELOPT_COMPRESS2, "") + "plain"));
    EXPECT_EQ(f.r.data, "plain");
}

TEST(TelnetEndpoint, PassesDataAndCommands) {
    Fixture f;
    const std::string in = std::string("a") + char(TELNET_IAC) + char(TELNET_IAC) + "b" + char(TELNET_IAC) +
                           char(TELNET_AYT) + char(TELNET_IAC) + char(TELNET_EC) + char(TELNET_IAC) +
                           char(TELNET_NOP) + "c\r\n";
    EXPECT_TRUE(f.t.receive(in));
    EXPECT_EQ(f.r.data, std::string("a\xff") + "bc\r\n");
    EXPECT_EQ(f.r.commands, (std::vector<unsigned char>{TELNET_AYT, TELNET_EC, TELNET_NOP}));
}

TEST(TelnetEndpoint, SurvivesMalformedSequences) {
    const std::string bad[] = {
        std::string{char(TELNET_IAC)},                                   // IAC at the end
        std::string{char(TELNET_IAC), char(TELNET_WILL)},                // negotiation cut off
        std::string{char(TELNET_IAC), char(TELNET_SE)},                  // SE outside SB
        std::string{char(TELNET_IAC), char(TELNET_SB)},                  // SB with no option
        std::string{char(TELNET_IAC), char(TELNET_SB), 1, 'x', char(TELNET_IAC), 'q'},  // IAC x in SB
        std::string{char(TELNET_IAC), char(0x10)},                       // IAC and a data byte
        std::string(64, char(TELNET_IAC)),
    };
    for (const std::string &b : bad) {
        Fixture f;
        EXPECT_TRUE(f.t.receive(b));
        // Whatever state the bytes left, a fresh line still comes through
        // once the sequence is closed.
        std::string closing{char(TELNET_IAC), char(TELNET_SE), char(TELNET_IAC), char(TELNET_SE), char(TELNET_IAC),
                            char(TELNET_NOP)};
        EXPECT_TRUE(f.t.receive(closing + "ok"));
        EXPECT_NE(f.r.data.find("ok"), std::string::npos);
    }
}

TEST(TelnetEndpoint, DropsOversizedSubnegotiation) {
    Fixture f;
    EXPECT_TRUE(f.t.receive(sb(TELNET_TELOPT_NAWS, std::string(64, 'x'))));
    EXPECT_FALSE(f.t.receive(sb(TELNET_TELOPT_NAWS, std::string(65, 'x'))));
    EXPECT_EQ(f.t.failure(), "telnet subnegotiation too long");
    EXPECT_FALSE(f.t.receive("more"));
    EXPECT_EQ(f.r.data, "");
}

TEST(TelnetEndpoint, SendsTextWithNetworkLineEnds) {
    Fixture f;
    f.t.send_text("one\ntwo\r\nthree\rfour\xff");
    EXPECT_EQ(f.r.sent, std::string("one\r\ntwo\r\nthree\r\0four\xff\xff", 23));
    f.r.sent.clear();
    f.t.send_bytes("\x1b[2J\n\xff");
    EXPECT_EQ(f.r.sent, "\x1b[2J\n\xff\xff");
}

TEST(TelnetEndpoint, NetworkLineEnds) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"", ""},
        {"\n", "\r\n"},
        {"\r\n", "\r\n"},
        {"\r", std::string("\r\0", 2)},
        {"\n\r", std::string("\r\n\r\0", 4)},
        {"a\r\r\nb", std::string("a\r\0\r\nb", 6)},
    };
    for (const Case &c : cases) EXPECT_EQ(network_line_ends(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace bbshost
