// form_template_test.cpp - reading field templates: names, indices, the
// options of a choice field, a long template, and templates that must be
// refused with a clear error.
#include <gtest/gtest.h>

#include "bbshost/forms/form_template.h"
#include "form_test_support.h"

namespace bbshost {
namespace {

// Hands templates straight to parse_form_template, with no form or session behind them, and looks
// at the list of fields returned or the FormTemplateError thrown. A field's place in the list is
// its index, so order is checked along with names and choices. Refused templates must say what is
// wrong, and the table of them also checks that the offset lies within the text or just behind it.
// The tests share no state and can run in any order.
TEST(FormTemplate, NamesGetIndicesInTemplateOrderAndDoneItsOptions) {
    const auto fields = parse_form_template("HEAD A1  B1 DONE(ALT=SAVE ALT=EDIT ALT=QUIT MULTICHOICE)");
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[0].name, "HEAD");
    EXPECT_EQ(fields[1].name, "A1");
    EXPECT_EQ(fields[2].name, "B1");
    EXPECT_EQ(fields[3].name, "DONE");
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(fields[i].multichoice);
        EXPECT_TRUE(fields[i].choices.empty());
    }
    EXPECT_TRUE(fields[3].multichoice);
    EXPECT_EQ(fields[3].choices, (std::vector<std::string>{"SAVE", "EDIT", "QUIT"}));
}

TEST(FormTemplate, OptionsMayComeInAnyOrderAndCase) {
    const auto fields = parse_form_template(" A(multichoice alt=Yes ALT=No) B ");
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_TRUE(fields[0].multichoice);
    // The words ALT and MULTICHOICE match in either case, but a value keeps the case it was
    // written in: alt=Yes offers Yes.
    EXPECT_EQ(fields[0].choices, (std::vector<std::string>{"Yes", "No"}));
    EXPECT_EQ(fields[1].name, "B");
}

TEST(FormTemplate, EveryFieldOfALongTemplateGetsItsIndex) {
    const std::string text = form_test::grid_template();
    const auto fields = parse_form_template(text);
    ASSERT_EQ(fields.size(), 2u + form_test::grid_rows * form_test::grid_columns);
    // HEAD takes index 0, so grid row r and column c, both from 0, land at 1 + 5r + c: D3 is 1 +
    // 10 + 3 = 14. DONE follows the 20 grid fields at 21.
    const std::pair<std::size_t, const char *> expected[] = {
        {0, "HEAD"}, {1, "A1"}, {5, "E1"}, {6, "A2"}, {14, "D3"}, {20, "E4"}, {21, "DONE"}};
    for (const auto &[index, name] : expected) EXPECT_EQ(fields[index].name, name) << index;
    for (std::size_t i = 0; i + 1 < fields.size(); ++i) EXPECT_FALSE(fields[i].multichoice) << i;
    EXPECT_TRUE(fields.back().multichoice);
    EXPECT_EQ(fields.back().choices, (std::vector<std::string>{"SAVE", "EDIT", "QUIT"}));
}

TEST(FormTemplate, BadTemplatesAreRefusedWithWhereAndWhat) {
    struct Case {
        std::string text;
        std::string expected;  // part of the message
    };
    const Case cases[] = {
        {"", "names no field"},
        {"    ", "names no field"},
        {"A (ALT=X MULTICHOICE)", "a field name expected, found '('"},
        {"A B A", "field A is named twice"},
        {"DONE(ALT=SAVE ALT=QUIT", "parenthesis is not closed"},
        {"DONE)", "a blank or the end expected"},
        {"DONE(ALT=SAVE)X", "a blank or the end expected"},
        {"DONE(ALT=SAVE (MULTICHOICE))", "unknown option"},
        {"DONE(SIZE=4)", "unknown option SIZE=4"},
        {"DONE(ALT= MULTICHOICE)", "ALT= without a value"},
        {"DONE(ALT=SAVE ALT=save MULTICHOICE)", "offered twice"},
        {"DONE(MULTICHOICE)", "offers no ALT value"},
        {"A-B", "a blank or the end expected"},
        {"A\tB", "byte 0x09 is not printable"},
        {"NAME\xff", "byte 0xff is not printable"},
        {std::string(33, 'N'), "longer than 32 characters"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        try {
            parse_form_template(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const FormTemplateError &e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
            // An error found at the end of the text, such as a missing ')', may report an offset
            // equal to the length.
            EXPECT_LE(e.offset(), c.text.size());
        }
    }
}

TEST(FormTemplate, TooManyFieldsOrTooLongATextIsRefused) {
    std::string many;
    // <= makes one field more than the limit. The names F0, F1 and so on all differ, so no double
    // name can cause the refusal.
    for (std::size_t i = 0; i <= form_max_fields; ++i) many += "F" + std::to_string(i) + " ";
    EXPECT_THROW(parse_form_template(many), FormTemplateError);
    EXPECT_THROW(parse_form_template(std::string(form_template_max_length + 1, 'A')),
                 FormTemplateError);
}

}  // namespace
}  // namespace bbshost
