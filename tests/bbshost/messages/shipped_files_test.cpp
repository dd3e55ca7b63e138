// shipped_files_test.cpp - the default VELKO.MDF and velko.mcv of data/:
// they load, the message file fits the description, and each form screen has
// exactly the fields of its form's template, with their widths, in template
// order, within 23 lines of 79 columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "bbshost/messages/message_file.h"
#include "bbshost/messages/screen_block.h"

namespace bbshost {
namespace {

const std::filesystem::path data = VELKO_SOURCE_DATA;

// The field templates the module hands to the form engine.
const char *const rate_template =
    "RATE SUN1 MON1 TUE1 WED1 THU1 FRI1 SAT1 SUN2 MON2 TUE2 WED2 THU2 FRI2 SAT2 SUN3 MON3 TUE3 "
    "WED3 THU3 FRI3 SAT3 SUN4 MON4 TUE4 WED4 THU4 FRI4 SAT4 SUN5 MON5 TUE5 WED5 THU5 FRI5 SAT5 "
    "SUN6 MON6 TUE6 WED6 THU6 FRI6 SAT6 SUN7 MON7 TUE7 WED7 THU7 FRI7 SAT7 SUN8 MON8 TUE8 WED8 "
    "THU8 FRI8 SAT8 SUN9 MON9 TUE9 WED9 THU9 FRI9 SAT9 SUN10 MON10 TUE10 WED10 THU10 FRI10 SAT10 "
    "SUN11 MON11 TUE11 WED11 THU11 FRI11 SAT11 SUN12 MON12 TUE12 WED12 THU12 FRI12 SAT12 SUN13 "
    "MON13 TUE13 WED13 THU13 FRI13 SAT13 SUN14 MON14 TUE14 WED14 THU14 FRI14 SAT14 SUN15 MON15 "
    "TUE15 WED15 THU15 FRI15 SAT15 SUN16 MON16 TUE16 WED16 THU16 FRI16 SAT16 DONE(ALT=SAVE "
    "ALT=EDIT ALT=QUIT MULTICHOICE)";
const char *const group_template =
    "GROUP ORIG0 DEST0 ORIG1 DEST1 ORIG2 DEST2 ORIG3 DEST3 ORIG4 DEST4 ORIG5 DEST5 ORIG6 DEST6 "
    "ORIG7 DEST7 ORIG8 DEST8 ORIG9 DEST9 ORIG10 DEST10 ORIG11 DEST11 ORIG12 DEST12 ORIG13 DEST13 "
    "ORIG14 DEST14 ORIG15 DEST15 ORIG16 DEST16 ORIG17 DEST17 ORIG18 DEST18 ORIG19 DEST19 "
    "DONE(ALT=SAVE ALT=EDIT ALT=QUIT MULTICHOICE)";
const char *const class_template =
    "CLASS0 SUR0 GRP0 CLASS1 SUR1 GRP1 CLASS2 SUR2 GRP2 CLASS3 SUR3 GRP3 CLASS4 SUR4 GRP4 CLASS5 "
    "SUR5 GRP5 CLASS6 SUR6 GRP6 CLASS7 SUR7 GRP7 CLASS8 SUR8 GRP8 CLASS9 SUR9 GRP9 CLASS10 SUR10 "
    "GRP10 CLASS11 SUR11 GRP11 CLASS12 SUR12 GRP12 CLASS13 SUR13 GRP13 CLASS14 SUR14 GRP14 "
    "DONE(ALT=SAVE ALT=EDIT ALT=QUIT MULTICHOICE)";

// The field names of a template: its words, a word with "(" ending the
// field's name there and its options running to the ")".
std::vector<std::string> field_names(const std::string &text) {
    // Splitting on blanks also cuts the options apart, so in_options carries over from word to
    // word. "DONE(ALT=SAVE" gives DONE and sets it, "ALT=EDIT" and "ALT=QUIT" are skipped, and
    // "MULTICHOICE)" is skipped too but clears it for the next word.
    std::vector<std::string> names;
    std::istringstream words(text);
    std::string word;
    bool in_options = false;
    while (words >> word) {
        if (in_options) {
            in_options = word.find(')') == std::string::npos;
            continue;
        }
        std::size_t open = word.find('(');
        names.push_back(word.substr(0, open));
        // Options that open and close in one word need no skipping; setting the flag for them
        // would swallow the next field.
        in_options = open != std::string::npos && word.find(')') == std::string::npos;
    }
    return names;
}

// The field's name without its number: "SUN12" -> "SUN".
std::string stem(const std::string &name) {
    // A name without digits gives npos and so comes back whole: "DONE" stays "DONE".
    return name.substr(0, name.find_first_of("0123456789"));
}
// Its number: "SUN12" -> 12; -1 for none.
int number_of(const std::string &name) {
    std::size_t at = name.find_first_of("0123456789");
    return at == std::string::npos ? -1 : std::stoi(name.substr(at));
}

// One form to check. fields is a fixed count that field_names() must reach, and widths needs an
// entry for each stem in the template, as at() throws for a missing one.
struct FormCase {
    const char *name;
    int16_t screen;
    const char *template_text;
    std::size_t fields;
    std::map<std::string, int> widths;  // per field stem
};
// GoogleTest finds this by argument-dependent lookup and prints the form's name in failures
// instead of the bytes of the struct.
void PrintTo(const FormCase &c, std::ostream *out) { *out << c.name; }

// The message file is parsed once for the suite and shared by its tests, which only read it; a
// test that changed it would alter what later ones see.
class ShippedScreenTest : public testing::TestWithParam<FormCase> {
protected:
    static void SetUpTestSuite() {
        file_ = new MessageFile(parse_message_file(data / "velko.mcv"));
    }
    static void TearDownTestSuite() {
        delete file_;
        file_ = nullptr;
    }
    static MessageFile *file_;
};
MessageFile *ShippedScreenTest::file_ = nullptr;

// The sizes and the screen number are asserted, not just expected, because the lines after them
// call at() and index the screen's fields by the position in names.
TEST_P(ShippedScreenTest, HasEveryFieldOfItsTemplateInOrder) {
    const FormCase &c = GetParam();
    std::vector<std::string> names = field_names(c.template_text);
    ASSERT_EQ(names.size(), c.fields);
    ASSERT_EQ(file_->screens.count(c.screen), 1u);
    const Screen &screen = file_->screens.at(c.screen).screen;
    ASSERT_EQ(screen.fields.size(), names.size());
    EXPECT_LE(screen.lines.size(), static_cast<std::size_t>(screen_max_lines));

    // Both start before the first possible place, so a field at row 0, column 0 still counts as
    // following.
    int last_row = -1;
    int last_column = -1;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const ScreenField &field = screen.fields[i];
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(field.width, c.widths.at(stem(names[i])));
        // column counts from 0, so column + width is one past the field's last cell: with 79
        // columns, a field 8 wide may start at column 71 at the latest.
        EXPECT_LE(field.column + field.width, screen_max_columns);
        EXPECT_TRUE(field.row > last_row || (field.row == last_row && field.column > last_column))
            << "fields follow reading order";
        last_row = field.row;
        last_column = field.column;
    }
    EXPECT_EQ(screen.fields.back().row, static_cast<int>(screen.lines.size()) - 1)
        << "DONE is on the last line";
}

// The line label of a row of fields: the fixed text before its first field.
int row_label(const Screen &screen, int row) {
    const std::string &line = screen.lines.at(static_cast<std::size_t>(row));
    // atoi skips leading blanks and stops at the first character that is no digit; a line without
    // a label gives 0. The labels compared below start at 1, so a lost label fails the test.
    return std::atoi(line.c_str());
}

TEST_P(ShippedScreenTest, RowsAndColumnsMatchTheFieldNames) {
    // Each numbered field sits on the line labelled with its group, pair or
    // row; the time fields sit under the heading of their day.
    const FormCase &c = GetParam();
    std::vector<std::string> names = field_names(c.template_text);
    const Screen &screen = file_->screens.at(c.screen).screen;
    ASSERT_EQ(screen.fields.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string kind = stem(names[i]);
        const ScreenField &field = screen.fields[i];
        SCOPED_TRACE(names[i]);
        int number = number_of(names[i]);
        if (kind == "RATE" || kind == "GROUP") {
            EXPECT_EQ(field.row, 0);
        } else if (kind == "DONE") {
            // DONE has no numbered label; HasEveryFieldOfItsTemplateInOrder checks its line.
            continue;
        } else if (c.screen == 28) {
            EXPECT_EQ(row_label(screen, field.row), number);
            // fields[1] is SUN1, the first after RATE, so this is the line just above the first
            // row of times. The sixteen rows share that heading: MON12 must start in the same
            // column as the word MON.
            int heading_row = screen.fields[1].row - 1;
            const std::string &heading = screen.lines.at(static_cast<std::size_t>(heading_row));
            EXPECT_EQ(heading.substr(static_cast<std::size_t>(field.column), 3), kind);
        } else {
            // These names count from 0 and the labels from 1: ORIG0 sits on the line labelled 1,
            // GRP14 on the one labelled 15.
            EXPECT_EQ(row_label(screen, field.row), number + 1);
        }
    }
}

// RateForm has RATE, 16 groups of 7 days and DONE: 1 + 112 + 1 = 114. GroupForm has 1 + 20 * 2 + 1
// = 42 and ClassForm 15 * 3 + 1 = 46. A row of seven times takes 7 * 8 = 56 columns, which leaves
// 23 of the 79 for the label and the gaps.
INSTANTIATE_TEST_SUITE_P(
    Forms, ShippedScreenTest,
    testing::Values(
        FormCase{"RateForm", 28, rate_template, 114,
                 {{"RATE", 5}, {"SUN", 8}, {"MON", 8}, {"TUE", 8}, {"WED", 8}, {"THU", 8},
                  {"FRI", 8}, {"SAT", 8}, {"DONE", 4}}},
        FormCase{"GroupForm", 29, group_template, 42,
                 {{"GROUP", 2}, {"ORIG", 15}, {"DEST", 15}, {"DONE", 4}}},
        FormCase{"ClassForm", 30, class_template, 46,
                 {{"CLASS", 15}, {"SUR", 5}, {"GRP", 16}, {"DONE", 4}}}),
    [](const testing::TestParamInfo<FormCase> &info) { return info.param.name; });

TEST(ShippedFiles, MessageFileFitsTheModuleDescription) {
    ModuleDescription description = parse_module_description(data / "VELKO.MDF");
    EXPECT_EQ(description.title, "VELKO Time Charging");
    EXPECT_EQ(description.message_file, "velko.mcv");
    MessageFile file = parse_message_file(data / description.message_file);
    // The check returns its complaints as a list; comparing with an empty one makes a failure
    // print them.
    EXPECT_EQ(check_message_file(file, description), std::vector<std::string>{});

    EXPECT_EQ(file.options.at(3).value, 1);
    EXPECT_EQ(file.options.at(4).value, 0);
    EXPECT_EQ(file.options.at(5).value, 1);
    EXPECT_EQ(file.options.at(6).value, 1);
    EXPECT_EQ(file.options.at(7).value, 0);
    EXPECT_EQ(file.options.at(31).value, 1);
    // The defaults are separate from the values above: 6 and 31 default to 0 but are set to 1 in
    // the message file.
    EXPECT_EQ(description.option_defaults, (std::map<int16_t, int16_t>{{6, 0}, {7, 0}, {31, 0}}));
    EXPECT_EQ(description.optional_messages, std::set<int16_t>{27});
    for (int n : {8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 21, 22, 23, 24, 25, 26, 27}) {
        EXPECT_EQ(description.messages.count(static_cast<int16_t>(n)), 1u) << n;
    }
    EXPECT_EQ(description.screens, (std::vector<int16_t>{28, 29, 30}));
    // Every text's line ends go out as CR LF, never a bare LF.
    for (const auto &[number, entry] : file.messages) {
        // Each message gets one argument for each kind it declares, in order, so the search below
        // runs on the finished text and not on the pattern.
        std::vector<MessageArgument> arguments;
        for (ArgumentKind kind : entry.text.argument_kinds()) {
            if (kind == ArgumentKind::number) {
                arguments.emplace_back(int16_t{1});
            } else {
                arguments.emplace_back(std::string_view("1.03"));
            }
        }
        std::string text = format_message_text(entry.text, arguments);
        for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
            // at > 0 comes first because a text that begins with LF has no character before it to
            // look at.
            EXPECT_TRUE(at > 0 && text[at - 1] == '\r') << "message " << number;
        }
    }
}

TEST(ShippedFiles, MenusListTheirCommands) {
    MessageFile file = parse_message_file(data / "velko.mcv");
    // Formats a message without arguments and drops its colour codes, which could otherwise stand
    // between a command letter and the blanks around it and hide the match.
    auto shown = [&](int16_t number) {
        std::string text = format_message_text(file.messages.at(number).text, {});
        std::string plain;  // without colour sequences
        for (std::size_t i = 0; i < text.size(); ++i) {
            // The inner loop stops on the closing 'm' and the outer ++i steps over it: ESC, "[1m"
            // and "C" leave "C". A sequence without an 'm' takes the rest of the text with it.
            if (text[i] == '\x1b') {
                while (i < text.size() && text[i] != 'm') ++i;
                continue;
            }
            plain += text[i];
        }
        return plain;
    };
    // Two blanks on each side keep a letter inside a word from matching.
    for (const char *command : {"  C  ", "  R  ", "  X  "}) {
        EXPECT_NE(shown(11).find(command), std::string::npos) << command;
    }
    for (const char *command :
         {"  A  ", "  D  ", "  E  ", "  L  ", "  S  ", "  R  ", "  P  ", "  X  "}) {
        EXPECT_NE(shown(13).find(command), std::string::npos) << command;
    }
}

}  // namespace
}  // namespace bbshost
