// module_description_test.cpp - reading module description files: a good
// one, and broken ones refused with the file and the key at fault.
#include <gtest/gtest.h>

#include "bbshost/messages/module_description.h"
#include "broken_description.h"

namespace bbshost {
namespace {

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
    EXPECT_TRUE(d.messages.at(8).empty());
    EXPECT_EQ(d.messages.at(25),
              (std::vector<ArgumentKind>{ArgumentKind::text, ArgumentKind::text}));
    EXPECT_EQ(d.messages.at(22),
              (std::vector<ArgumentKind>{ArgumentKind::number, ArgumentKind::number}));
    EXPECT_EQ(d.screens, (std::vector<int16_t>{28, 29, 30}));
}


TEST_P(BrokenDescriptionTest, NamesFileAndKey) {
    const BrokenCase &c = GetParam();
    try {
        parse_module_description_text(c.text, "X.MDF");
        FAIL() << "accepted";
    } catch (const DescriptionError &error) {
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
        BrokenCase{"UnknownKey", "title = \"t\"\nmessage_file = \"x.mcv\"\ntitel = \"u\"\n",
                   "X.MDF:3: titel: expected one of the keys"}),
    [](const testing::TestParamInfo<BrokenCase> &info) { return info.param.name; });

}  // namespace
}  // namespace bbshost
