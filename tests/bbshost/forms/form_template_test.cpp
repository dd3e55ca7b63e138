// form_template_test.cpp - reading field templates: names, indices, the
// options of a choice field, the module's three templates, and templates
// that must be refused with a clear error.
#include <gtest/gtest.h>

#include "bbshost/forms/form_template.h"
#include "form_test_support.h"

namespace bbshost {
namespace {

using form_test::class_form_template;
using form_test::group_form_template;
using form_test::rate_form_template;

TEST(FormTemplate, NamesGetIndicesInTemplateOrderAndDoneItsOptions) {
    const auto fields = parse_form_template("RATE SUN1  MON1 DONE(ALT=SAVE ALT=EDIT ALT=QUIT MULTICHOICE)");
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[0].name, "RATE");
    EXPECT_EQ(fields[1].name, "SUN1");
    EXPECT_EQ(fields[2].name, "MON1");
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
    EXPECT_EQ(fields[0].choices, (std::vector<std::string>{"Yes", "No"}));
    EXPECT_EQ(fields[1].name, "B");
}

TEST(FormTemplate, TheModulesThreeTemplates) {
    struct Case {
        std::string text;
        std::size_t length, fields;
        std::string first, last_but_one;
    };
    const Case cases[] = {
        {rate_form_template(), 658, 114, "RATE", "SAT16"},
        {group_form_template(), 310, 42, "GROUP", "DEST19"},
        {class_form_template(), 314, 46, "CLASS0", "GRP14"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(c.text.size(), c.length);
        const auto fields = parse_form_template(c.text);
        ASSERT_EQ(fields.size(), c.fields);
        EXPECT_EQ(fields.front().name, c.first);
        EXPECT_EQ(fields[c.fields - 2].name, c.last_but_one);
        EXPECT_EQ(fields.back().name, "DONE");
        EXPECT_TRUE(fields.back().multichoice);
        EXPECT_EQ(fields.back().choices.size(), 3u);
    }
    const auto rate = parse_form_template(rate_form_template());
    EXPECT_EQ(rate[32].name, "WED5");  // group g, day d: field 7g + d - 6
    EXPECT_EQ(rate[112].name, "SAT16");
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
            EXPECT_LE(e.offset(), c.text.size());
        }
    }
}

TEST(FormTemplate, TooManyFieldsOrTooLongATextIsRefused) {
    std::string many;
    for (std::size_t i = 0; i <= form_max_fields; ++i) many += "F" + std::to_string(i) + " ";
    EXPECT_THROW(parse_form_template(many), FormTemplateError);
    EXPECT_THROW(parse_form_template(std::string(form_template_max_length + 1, 'A')),
                 FormTemplateError);
}

}  // namespace
}  // namespace bbshost
