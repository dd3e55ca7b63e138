// subneg_filter_test.cpp - the subnegotiation filter over a table of byte
// streams: what passes on to libtelnet, what comes out as subnegotiations.
#include "bbshost/net/subneg_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bbshost {
namespace {

// Telnet bytes as text: ^ = IAC, { = SB, } = SE, + = WILL, ! = DO.
std::string t(std::string_view pattern) {
    // A character outside the table goes through as it stands, so t("^{x") gives ff fa 78. A
    // pattern written as a plain literal ends at its first NUL, which is why payloads holding
    // zeros are joined on as std::string(bytes, length).
    std::string out;
    for (char c : pattern) {
        switch (c) {
        case '^': out.push_back('\xff'); break;
        case '{': out.push_back('\xfa'); break;
        case '}': out.push_back('\xf0'); break;
        case '+': out.push_back('\xfb'); break;
        case '!': out.push_back('\xfd'); break;
        default: out.push_back(c);
        }
    }
    return out;
}

// Expected state once the last chunk is in. The third value of a Subnegotiation counts the bytes
// passed on before it ended: in the last case ff fb 1f goes first, giving 3, and three more bytes
// make it 6.
struct Case {
    const char *name;
    std::vector<std::string> chunks;  // fed one after another
    std::string pass;
    std::vector<Subnegotiation> subs;
    // Subnegotiations broken off by an IAC with neither SE nor IAC after it; these do not appear
    // in subs.
    size_t malformed = 0;
    bool overflow = false;
};

TEST(SubnegotiationFilter, SplitsStreams) {
    const Case cases[] = {
        {"plain data", {"hello"}, "hello", {}},
        {"IAC IAC stays for libtelnet", {t("a^^b")}, t("a^^b"), {}},
        {"IAC IAC then an SB byte is data", {t("^^{x")}, t("^^{x"), {}},
        {"negotiation passes", {t("^+\x01^!x")}, t("^+\x01^!x"), {}},
        {"option byte 255 in a negotiation", {t("^+^a")}, t("^+^a"), {}},
        {"NAWS subnegotiation", {t("a^{\x1f") + std::string("\0\x50\0\x18", 4) + t("^}b")}, "ab",
         {{0x1f, std::string("\0\x50\0\x18", 4), 1}}},
        {"IAC IAC inside a subnegotiation", {t("^{\x1f" "a^^b^}")}, "", {{0x1f, t("a^b"), 0}}},
        {"split across chunks", {t("x^"), t("{"), t("\x27US"), t("ER^^^}"), "y"}, "xy", {{0x27, t("USER^"), 1}}},
        {"NEW-ENVIRON user name is taken out", {t("^{\x27") + std::string("\0\x03USER\x01sysop", 11) + t("^}data")},
         "data", {{0x27, std::string("\0\x03USER\x01sysop", 11)}}},
        {"IAC WILL inside a subnegotiation ends it", {t("^{\x1f" "ab^+\x01z")}, t("^+\x01z"), {}, 1},
        {"IAC SB inside a subnegotiation starts another", {t("^{\x1f" "ab^{\x18x^}z")}, "z", {{0x18, "x", 0}}, 1},
        {"IAC NOP inside a subnegotiation", {t("^{xa^\xf1z")}, t("^\xf1z"), {}, 1},
        {"SE outside a subnegotiation passes", {t("a^}b")}, t("a^}b"), {}},
        {"empty subnegotiation", {t("^{\x1f^}")}, "", {{0x1f, ""}}},
        {"subnegotiation at the cap", {t("^{\x1f") + std::string(16, 'x') + t("^}")}, "",
         {{0x1f, std::string(16, 'x')}}},
        {"subnegotiation past the cap", {t("^{\x1f") + std::string(17, 'x') + t("^}") + "after"}, "", {}, 0, true},
        {"subnegotiation that never ends", {t("^{\x1f"), std::string(9, 'x'), std::string(9, 'x'), "more"}, "", {},
         0, true},
        // Where each ended among the bytes passed on, so the option's state
        // can be judged at that point.
        {"two subnegotiations among negotiation", {t("^+\x1f^{\x1f" "ab^}^\xfc\x1f^{\x1f" "cd^}z")},
         t("^+\x1f^\xfc\x1fz"), {{0x1f, "ab", 3}, {0x1f, "cd", 6}}},
    };
    for (const Case &c : cases) {
        // The cap of 16 leaves out the option byte: 16 x's are delivered, 17 overflow. With no IAC
        // SE at all, 9 + 9 + 4 = 22 bytes overflow as well.
        SubnegotiationFilter filter(16);
        std::string pass;
        std::vector<Subnegotiation> subs;
        bool overflow = false;
        // Each chunk overwrites the result, so only the last one is compared, while pass and subs
        // gather the output of all chunks.
        for (const std::string &chunk : c.chunks)
            overflow = filter.feed(chunk, pass, subs) == SubnegotiationFilter::Result::overflow;
        EXPECT_EQ(pass, c.pass) << c.name;
        EXPECT_EQ(subs, c.subs) << c.name;
        EXPECT_EQ(filter.malformed(), c.malformed) << c.name;
        EXPECT_EQ(overflow, c.overflow) << c.name;
    }
}

// Three payload bytes follow option x against a cap of 2. The second feed is plain data, yet it
// must report overflow too and add nothing to pass.
TEST(SubnegotiationFilter, StaysShutAfterOverflow) {
    SubnegotiationFilter filter(2);
    std::string pass;
    std::vector<Subnegotiation> subs;
    EXPECT_EQ(filter.feed(t("^{xabc"), pass, subs), SubnegotiationFilter::Result::overflow);
    EXPECT_EQ(filter.feed("plain", pass, subs), SubnegotiationFilter::Result::overflow);
    EXPECT_EQ(pass, "");
}

// The state has to outlast a feed: the first chunk stops in mid payload and the closing IAC SE
// comes alone in the second.
TEST(SubnegotiationFilter, KnowsWhenInside) {
    SubnegotiationFilter filter(16);
    std::string pass;
    std::vector<Subnegotiation> subs;
    filter.feed(t("^{x"), pass, subs);
    EXPECT_TRUE(filter.inside());
    filter.feed(t("^}"), pass, subs);
    EXPECT_FALSE(filter.inside());
}

}  // namespace
}  // namespace bbshost
