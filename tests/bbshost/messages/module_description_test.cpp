// module_description_test.cpp - reading module description files: a good
// one, and broken ones refused with the file and the key at fault.
#include <gtest/gtest.h>

#include <set>

#include "bbshost/messages/module_description.h"
#include "broken_description.h"

namespace bbshost {
namespace {

// These are the short forms: an option names its kind as a text, and a message lists its argument
// kinds in order. The table keys are digits in the file and come back as int16_t map keys.
TEST(ModuleDescription, ReadsTitleFileOptionsMessagesAndScreens) {
    ModuleDescription d = parse_module_description_text(R"(
title = "VELKO Time Charging"
message_file = "velko.mcv"
[options]
3 = "yesno"
4 = "number"
[messages]
8 = []
25 = ["text", "text"]
22 = ["number", "number"]
[screens]
numbers = [30, 28, 29]
)",
                                                        "VELKO.MDF");
    EXPECT_EQ(d.file_name, "VELKO.MDF");
    EXPECT_EQ(d.title, "VELKO Time Charging");
    EXPECT_EQ(d.message_file, "velko.mcv");
    EXPECT_EQ(d.options, (std::map<int16_t, OptionKind>{{3, OptionKind::yes_no},
                                                        {4, OptionKind::number}}));
    // at() throws for a missing key, so this also shows that message 8, whose list is empty, was
    // kept rather than dropped.
    EXPECT_TRUE(d.messages.at(8).empty());
    EXPECT_EQ(d.messages.at(25),
              (std::vector<ArgumentKind>{ArgumentKind::text, ArgumentKind::text}));
    EXPECT_EQ(d.messages.at(22),
              (std::vector<ArgumentKind>{ArgumentKind::number, ArgumentKind::number}));
    // The file lists 30, 28, 29, and the parser hands the numbers back in ascending order, so the
    // order in a description does not matter to code that compares whole lists.
    EXPECT_EQ(d.screens, (std::vector<int16_t>{28, 29, 30}));
}

// An option or a message may also be a table, which has room for a default or an optional mark.
// Both forms are mixed within one section here, and that must not change how the short ones read.
TEST(ModuleDescription, ReadsOptionsAndMessagesThatMayBeLeftOut) {
    ModuleDescription d = parse_module_description_text(R"(
title = "t"
message_file = "x.mcv"
[options]
3 = "yesno"
6 = { kind = "yesno", default = "no" }
7 = { kind = "yesno", default = "yes" }
8 = { kind = "number" }
[messages]
26 = ["text"]
27 = { arguments = [], optional = true }
28 = { arguments = ["number"], optional = false }
)",
                                                        "X.MDF");
    EXPECT_EQ(d.options, (std::map<int16_t, OptionKind>{{3, OptionKind::yes_no},
                                                        {6, OptionKind::yes_no},
                                                        {7, OptionKind::yes_no},
                                                        {8, OptionKind::number}}));
    // "no" is kept as 0 and "yes" as 1. Options 3 and 8 name no default and are absent from the
    // map, which is what tells them from option 6, whose default is 0.
    EXPECT_EQ(d.option_defaults, (std::map<int16_t, int16_t>{{6, 0}, {7, 1}}));
    EXPECT_TRUE(d.messages.at(27).empty());
    EXPECT_EQ(d.messages.at(28), std::vector<ArgumentKind>{ArgumentKind::number});
    // Only 27 is in the set: 28 says optional = false, which counts the same as 26, which says
    // nothing.
    EXPECT_EQ(d.optional_messages, std::set<int16_t>{27});
}

TEST_P(BrokenDescriptionTest, NamesFileAndKey) {
    const BrokenCase &c = GetParam();
    try {
        parse_module_description_text(c.text, "X.MDF");
        // Reached only if the broken text was accepted. FAIL() leaves the test with a plain
        // return, so the handler below does not see it.
        FAIL() << "accepted";
    } catch (const DescriptionError &error) {
        // A search, not an equality, so expected may be just a part of the message: the file, the
        // line, the key and the first words of the reason.
        EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, BrokenDescriptionTest,
    testing::Values(
        BrokenCase{"NotToml", "title = \n", "X.MDF:1: expected TOML"},
        BrokenCase{"NoTitle", "message_file = \"x.mcv\"\n", "X.MDF: title: expected a text"},
        BrokenCase{"TitleNotText", "title = 3\nmessage_file = \"x.mcv\"\n",
                   "X.MDF:1: title: expected a text in double quotes"},
        BrokenCase{"TitleWithEscape", "title = \"a\\u001b[2J\"\nmessage_file = \"x.mcv\"\n",
                   "X.MDF:1: title: expected a text of at most 60 printable characters"},
        BrokenCase{"MessageFileOutsideFolder", "title = \"t\"\nmessage_file = \"../x.mcv\"\n",
                   "X.MDF:2: message_file: expected a plain file name"},
        BrokenCase{"OptionKind", "title = \"t\"\nmessage_file = \"x.mcv\"\n[options]\n3 = \"flag\"\n",
                   "X.MDF:4: options.3: expected \"yesno\" or \"number\""},
        BrokenCase{"OptionNumber", "title = \"t\"\nmessage_file = \"x.mcv\"\n[options]\nx = \"yesno\"\n",
                   "X.MDF:4: options.x: expected an entry number from 0 to 32767"},
        BrokenCase{"ArgumentKind",
                   "title = \"t\"\nmessage_file = \"x.mcv\"\n[messages]\n10 = [\"float\"]\n",
                   "X.MDF:4: messages.10: expected argument kinds \"number\" or \"text\""},
        BrokenCase{"ArgumentsNotList",
                   "title = \"t\"\nmessage_file = \"x.mcv\"\n[messages]\n10 = \"text\"\n",
                   "X.MDF:4: messages.10: expected a list of argument kinds"},
        BrokenCase{"ScreenAlsoMessage",
                   "title = \"t\"\nmessage_file = \"x.mcv\"\n[messages]\n28 = []\n[screens]\n"
                   "numbers = [28]\n",
                   "X.MDF:6: screens.numbers: expected a number not already used"},
        BrokenCase{"OptionTableWithoutKind",
                   "title = \"t\"\nmessage_file = \"x.mcv\"\n[options]\n6 = { default = \"no\" }\n",
                   "X.MDF:4: options.6.kind: expected \"yesno\" or \"number\" (the key is missing)"},
        BrokenCase{"DefaultOfANumberOption",
                   "title = \"t\"\nmessage_file = \"x.mcv\"\n[options]\n"
                   "6 = { kind = \"number\", default = \"no\" }\n",
                   "X.MDF:4: options.6.default: expected no default: only a yesno option may have one"},
        BrokenCase{"DefaultNotYesOrNo",
                   "title = \"t\"\nmessage_file = \"x.mcv\"\n[options]\n"
                   "6 = { kind = \"yesno\", default = true }\n",
                   "X.MDF:4: options.6.default: expected \"yes\" or \"no\""},
        BrokenCase{"OptionTableUnknownKey",
                   "title = \"t\"\nmessage_file = \"x.mcv\"\n[options]\n"
                   "6 = { kind = \"yesno\", defualt = \"no\" }\n",
                   "X.MDF:4: options.6.defualt: expected only the keys kind and default"},
        BrokenCase{"MessageTableWithoutArguments",
                   "title = \"t\"\nmessage_file = \"x.mcv\"\n[messages]\n27 = { optional = true }\n",
                   "X.MDF:4: messages.27.arguments: expected a list of argument kinds"},
        BrokenCase{"OptionalNotTrueOrFalse",
                   "title = \"t\"\nmessage_file = \"x.mcv\"\n[messages]\n"
                   "27 = { arguments = [], optional = \"yes\" }\n",
                   "X.MDF:4: messages.27.optional: expected true or false"},
        BrokenCase{"UnknownKey", "title = \"t\"\nmessage_file = \"x.mcv\"\ntitel = \"u\"\n",
                   "X.MDF:3: titel: expected one of the keys"}),
    [](const testing::TestParamInfo<BrokenCase> &info) { return info.param.name; });

}  // namespace
}  // namespace bbshost
