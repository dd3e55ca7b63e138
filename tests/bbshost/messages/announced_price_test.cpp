// announced_price_test.cpp - the [price] section of a module description
// (which message and argument carry the per-minute price), faulty ones
// refused with the key at fault, and the figure the host keeps per channel
// when that message is formatted.
#include <gtest/gtest.h>

#include "bbshost/core/host_context.h"
#include "bbshost/messages/announced_price.h"
#include "bbshost/messages/module_description.h"

namespace bbshost {
namespace {

// Follows a price from the [price] section of a description to the figure kept for a channel: the
// parser turns the section into a message and argument number, price_figure reads a whole number
// from text, and note_price_message stores it for announced_price to return. The parser tests
// append a section to this head, which declares a message without arguments, one with two numbers
// and one with two texts. The fixture registers two modules, so that both the message file and the
// message number decide what is kept.
const std::string kHead = R"(
title = "T"
message_file = "t.mcv"
[messages]
8 = []
22 = ["number", "number"]
25 = ["text", "text"]
)";

TEST(PriceSection, NamesTheMessageAndTheArgument) {
    ModuleDescription d = parse_module_description_text(kHead + "[price]\nmessage = 25\nargument = 2\n", "T.MDF");
    ASSERT_TRUE(d.price);
    // Arguments count from 1, so 2 is the last argument of message 25.
    EXPECT_EQ(*d.price, (PriceAnnouncement{25, 2}));
    EXPECT_FALSE(parse_module_description_text(kHead, "T.MDF").price);
}

TEST(PriceSection, FaultsNameTheKey) {
    const struct {
        const char *section;
        const char *message;
    } cases[] = {
        {"[price]\nmessage = 99\nargument = 1\n", "T.MDF:9: price.message: expected the number of a message"},
        {"[price]\nmessage = \"25\"\nargument = 1\n", "price.message: expected the number of a message"},
        {"[price]\nargument = 1\n", "price.message: expected"},
        {"[price]\nmessage = 25\nargument = 3\n", "price.argument: expected an argument of message 25 from 1 to 2"},
        {"[price]\nmessage = 25\nargument = 0\n", "price.argument"},
        {"[price]\nmessage = 8\nargument = 1\n", "price.argument: expected an argument of message 8 from 1 to 0"},
        {"[price]\nmessage = 25\n", "price.argument"},
        {"[price]\nmessage = 25\nargument = 2\nunit = 4\n", "price.unit: expected only the keys"},
    };
    for (const auto &c : cases) {
        try {
            parse_module_description_text(kHead + c.section, "T.MDF");
            ADD_FAILURE() << "accepted: " << c.section;
        } catch (const DescriptionError &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // [price] must be a table.
    try {
        // The line goes ahead of the head, because after it the key would belong to the [messages]
        // table.
        parse_module_description_text("price = 25\n" + kHead, "T.MDF");
        ADD_FAILURE() << "accepted price = 25";
    } catch (const DescriptionError &e) {
        EXPECT_NE(std::string(e.what()).find("price: expected a table"), std::string::npos) << e.what();
    }
}

TEST(PriceFigure, AWholeNumberWithBlanksAround) {
    const struct {
        const char *text;
        // nullopt means the text holds no figure. Blanks are allowed around the number but not
        // inside it, and the value of twenty nines is too large for an int64_t.
        std::optional<int64_t> figure;
    } cases[] = {
        {"   16", 16},      {"292767", 292767}, {" 0 ", 0},          {"+5", 5},
        {"-3", -3},         {"", std::nullopt}, {"   ", std::nullopt}, {"16.0", std::nullopt},
        {"1 6", std::nullopt}, {"x", std::nullopt}, {"99999999999999999999", std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(price_figure(c.text), c.figure) << '"' << c.text << '"';
}

class AnnouncedPrice : public testing::Test {
protected:
    // Every service used here keeps its state in this context.
    ScopedHostContext context_;
    void SetUp() override {
        forget_announced_prices();
        register_module_description(
            parse_module_description_text(kHead + "[price]\nmessage = 25\nargument = 2\n", "T.MDF"));
        // Here message 22 carries the price and 25 does not, the reverse of the first module, so a
        // lookup by message number alone would give wrong results.
        register_module_description(parse_module_description_text(R"(
title = "U"
message_file = "u.mcv"
[messages]
25 = ["text", "text"]
22 = ["number"]
[price]
message = 22
argument = 1
)",
                                                                   "U.MDF"));
    }
    // Runs while context_ still exists, so the clean-up works on the same state the test filled.
    void TearDown() override {
        forget_announced_prices();
        clear_module_descriptions();
    }
};

TEST_F(AnnouncedPrice, KeptPerChannelForTheDeclaredMessageOnly) {
    // Each of these calls has its own channel, so a figure kept by mistake shows which call left
    // it.
    note_price_message("t.mcv", 22, {int16_t(1), int16_t(40)}, 0);     // another message
    note_price_message("t.mcv", 25, {std::string_view("1.03"), std::string_view("   16")}, 3);
    note_price_message("nothing.mcv", 25, {std::string_view("1.03"), std::string_view("9")}, 4);
    note_price_message("t.mcv", 25, {std::string_view("1.03"), std::string_view("lots")}, 5);
    // price_figure does accept negative numbers such as -3, so -4 is turned away as a price and
    // not as unreadable text.
    note_price_message("t.mcv", 25, {std::string_view("1.03"), std::string_view("-4")}, 6);
    note_price_message("t.mcv", 25, {std::string_view("1.03")}, 7);    // the argument is missing
    note_price_message("u.mcv", 22, {int16_t(24)}, 8);                 // a number argument
    note_price_message("u.mcv", 25, {std::string_view("1.03"), std::string_view("99")}, 9);
    for (int16_t channel : {0, 4, 5, 6, 7, 9}) EXPECT_FALSE(announced_price(channel)) << channel;
    EXPECT_EQ(announced_price(3), 16);
    EXPECT_EQ(announced_price(8), 24);

    note_price_message("t.mcv", 25, {std::string_view("1.03"), std::string_view("   20")}, 3);
    EXPECT_EQ(announced_price(3), 20);  // the latest announcement
    // Forgetting touches one channel only: the 24 of channel 8 is still there afterwards.
    forget_announced_price(3);
    EXPECT_FALSE(announced_price(3));
    EXPECT_EQ(announced_price(8), 24);
}

}  // namespace
}  // namespace bbshost
