// form_definition_test.cpp - laying a template on a screen: the answer area
// size, the layout the descriptors get, and screens that do not make a form.
#include <gtest/gtest.h>

#include "bbshost/forms/form_definition.h"
#include "form_test_support.h"

namespace bbshost {
namespace {

using form_test::screen_of;
using form_test::small_screen;
using form_test::small_template;

// Template names are matched to screen places by order alone. Rows and columns count from 0, so
// NAME covers columns 7 to 11 of the top row and CODE columns 21 to 23.
TEST(FormDefinition, FieldsTakeTheScreensPlacesInTemplateOrder) {
    const FormDefinition form = build_form_definition(small_screen(), small_template, 40);
    ASSERT_EQ(form.fields.size(), 4u);
    struct Place {
        const char *name;
        int row, column, width;
    };
    const Place expected[] = {{"NAME", 0, 7, 5}, {"CODE", 0, 21, 3}, {"NOTE", 1, 7, 8}, {"DONE", 3, 7, 4}};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(form.fields[i].name, expected[i].name);
        EXPECT_EQ(form.fields[i].row, expected[i].row);
        EXPECT_EQ(form.fields[i].column, expected[i].column);
        EXPECT_EQ(form.fields[i].width, expected[i].width);
    }
    EXPECT_TRUE(form.fields[3].multichoice);
    EXPECT_EQ(form.lines.size(), 4u);
    // The line holds the labels without blanks for the fields: it ends with "Code:" at column 19,
    // before CODE's own place at column 21.
    EXPECT_EQ(form.lines[0], " Name:         Code:");
}

// Each field needs room for its longest item: NAME, 5 wide, takes 4 + 1 + 5 + 1 = 11 bytes. The
// one byte added at the end is for the empty item that closes the area.
TEST(FormDefinition, AnswerSizeIsNameEqualsWidthAndZeroPerFieldPlusOne) {
    struct Case {
        std::vector<std::pair<std::string, int>> fields;  // name, width
        int size;
    };
    const Case cases[] = {
        {{{"A", 1}}, 1 + 1 + 1 + 1 + 1},
        {{{"NAME", 5}, {"CODE", 3}, {"NOTE", 8}, {"DONE", 4}}, 11 + 9 + 14 + 10 + 1},
        {{{"ROW10", 8}, {"DONE", 4}}, 15 + 10 + 1},
    };
    for (const Case &c : cases) {
        std::vector<FormFieldDef> fields;
        for (const auto &[name, width] : c.fields) {
            // Name and width are all that is set, because the size is worked out from these two.
            FormFieldDef f;
            f.name = name;
            f.width = width;
            fields.push_back(f);
        }
        EXPECT_EQ(answer_area_size(fields), c.size);
    }
    EXPECT_EQ(build_form_definition(small_screen(), small_template, 40).answer_size, 45);
    // HEAD, twenty grid fields with two-character names and DONE, all 4 wide.
    EXPECT_EQ(build_form_definition(form_test::grid_screen(), form_test::grid_template(), 41).answer_size,
              10 + 20 * 8 + 10 + 1);
}

TEST(FormDefinition, ScreensThatDoNotMakeTheFormAreRefusedNamingTheScreen) {
    Screen too_far = small_screen();
    too_far.fields[1].column = 78;  // CODE, 3 wide, past column 80
    Screen too_low = small_screen();
    too_low.fields[2].row = 23;  // the status line's row
    Screen overlap = small_screen();
    // NAME covers columns 7 to 11 and CODE would cover 10 to 12, so they share columns 10 and 11.
    overlap.fields[1].column = 10;  // over NAME
    Screen narrow_done = small_screen();
    // One column less than the four letters of SAVE need.
    narrow_done.fields[3].width = 3;
    Screen wide_line = small_screen();
    wide_line.lines[1] = std::string(81, 'x');
    struct Case {
        const char *what;
        Screen screen;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"one field too many", small_screen(), "NAME CODE DONE(ALT=SAVE MULTICHOICE)",
         "screen 40: it has 4 fields but the template names 3"},
        {"one field too few", small_screen(), "A B C D DONE(ALT=QUIT MULTICHOICE)",
         "screen 40: it has 4 fields but the template names 5"},
        {"past column 80", too_far, small_template, "field 1 (CODE) at column 79 and 3 wide"},
        {"on the status row", too_low, small_template, "field 2 (NOTE) is on row 24"},
        {"overlapping", overlap, small_template, "fields 0 (NAME) and 1 (CODE) overlap"},
        {"choice too wide", narrow_done, small_template, "too narrow for its choice SAVE"},
        {"line too wide", wide_line, small_template, "line 2 is 81 columns wide"},
        {"no way out", small_screen(), "A B C DONE(ALT=YES ALT=NO MULTICHOICE)",
         "no way to end the form"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        try {
            build_form_definition(c.screen, c.text, 40);
            // Reached when nothing was thrown; without it a screen accepted by mistake would pass
            // the test.
            ADD_FAILURE() << "accepted";
        } catch (const FormDefinitionError &e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
            // Searching backwards from position 0 can match at the very start and nowhere else, so
            // this tests that the message begins with the screen's number.
            EXPECT_EQ(std::string(e.what()).rfind("screen 40: ", 0), 0u) << e.what();
        }
    }
}

}  // namespace
}  // namespace bbshost
