// form_shipped_screens_test.cpp - the module's form templates and screens on
// the host's form services: the host's template reader reads the three
// templates as the editors number their fields, form_room finds screens 28,
// 29 and 30 of velko.mcv and the templates fit them, every initial answer the
// editors give fits its field and the largest area, and a launch as the rate
// editor does it opens a running form.
#include <gtest/gtest.h>

#include <cstring>

#include "bbshost/core/host_core.h"
#include "bbshost/forms/form_binding.h"
#include "bbshost/forms/form_definition.h"
#include "bbshost/forms/form_driver.h"
#include "bbshost/forms/form_engine.h"
#include "bbshost/forms/form_template.h"
#include "bbshost/runtime/trace_capture.h"
#include "form_test_support.h"
#include "shipped_screen_fixture.h"
#include "velko/core/message_numbers.h"
#include "velko/forms/form_templates.h"

namespace bbshost {
namespace {

using form_test::module;

using ShippedScreens = velko_test::ShippedScreenFixture;

TEST(ModuleTemplates, TheHostReadsTheThreeTemplatesAsTheEditorsNumberTheirFields) {
    struct Case {
        std::string text;
        std::size_t length, fields;
        std::string first, last_but_one;
        int done;  // the editors' index of DONE
    };
    const Case cases[] = {
        {rate_form_template.chars, 658, 114, "RATE", "SAT16", RATE_FORM_DONE},
        {group_form_template.chars, 310, 42, "GROUP", "DEST19", GROUP_FORM_DONE},
        {class_form_template.chars, 314, 46, "CLASS0", "GRP14", CLASS_FORM_DONE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(c.text.size(), c.length);
        const auto fields = parse_form_template(c.text);
        ASSERT_EQ(fields.size(), c.fields);
        EXPECT_EQ(fields.front().name, c.first);
        EXPECT_EQ(fields[c.fields - 2].name, c.last_but_one);
        EXPECT_EQ(fields.back().name, "DONE");
        EXPECT_EQ(static_cast<int>(c.fields) - 1, c.done);
        EXPECT_TRUE(fields.back().multichoice);
        EXPECT_EQ(fields.back().choices.size(), 3u);
    }
    const auto rate = parse_form_template(rate_form_template.chars);
    EXPECT_EQ(rate[32].name, "WED5");  // group g, day d: field 7g + d - 6
    EXPECT_EQ(rate_form_time_field(5, 3), 32);
    EXPECT_EQ(rate[112].name, "SAT16");
    EXPECT_EQ(rate_form_time_field(16, 6), 112);
}

TEST(ModuleTemplates, TheRateFormsInitialAnswersFitTheAreaOfItsLargestForm) {
    // The rate form on a screen with RATE 5 wide and every time 8 wide: its
    // initial answer string ("RATE=  100", every time "00:00:00") must fit.
    std::vector<std::string> lines = {"Rate _____"};
    for (int g = 1; g <= 16; ++g) {
        std::string line = "  ";
        for (int d = 0; d < 7; ++d) line += " ________";
        lines.push_back(line);
    }
    lines.push_back("Done ____");
    const FormDefinition form =
        build_form_definition(form_test::screen_of(lines), rate_form_template.chars, SCREEN_RATE_FORM);
    std::size_t answers = std::string("RATE=  100").size() + 2;  // its zero byte, the final one
    for (std::size_t i = 1; i + 1 < form.fields.size(); ++i)
        answers += form.fields[i].name.size() + 1 + 8 + 1;
    EXPECT_LE(answers, static_cast<std::size_t>(form.answer_size));
    EXPECT_EQ(form.answer_size, 11 + 63 * 14 + 49 * 15 + 10 + 1);
}

// The longest initial answer each editor gives a field, by the field's name
// without its number.
std::size_t longest_initial_answer(const std::string &name) {
    const std::string stem = name.substr(0, name.find_first_of("0123456789"));
    if (stem == "RATE" || stem == "SUR") return 5;  // "%5d"
    if (stem == "GROUP") return 2;                 // "%2d"
    if (stem == "ORIG" || stem == "DEST" || stem == "CLASS") return 15;
    if (stem == "GRP") return 16;
    if (stem == "DONE") return 0;
    return 8;  // a time, "00:00:00"
}

TEST_F(ShippedScreens, EveryInitialAnswerFitsItsFieldAndTheLargestArea) {
    struct Case {
        int16_t screen;
        std::string text;
    };
    const Case cases[] = {{SCREEN_RATE_FORM, rate_form_template.chars},
                          {SCREEN_GROUP_FORM, group_form_template.chars},
                          {SCREEN_CLASS_FORM, class_form_template.chars}};
    int16_t largest = 0;
    std::vector<std::size_t> needed;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.screen);
        const int16_t size = form_room(c.screen, c.text.c_str(), 0);
        ASSERT_TRUE(host_failures().empty()) << host_failures().front();
        ASSERT_GT(size, 0);
        largest = std::max(largest, size);
        ASSERT_EQ(form_room(c.screen, c.text.c_str(), 1), size);
        const auto fields = parse_form_template(c.text);
        ASSERT_EQ(form_fields->count, static_cast<int16_t>(fields.size()));
        std::size_t answers = 1;  // the final zero byte
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const std::size_t longest = longest_initial_answer(fields[i].name);
            EXPECT_GE(form_fields->fields[i].width, static_cast<int16_t>(longest)) << fields[i].name;
            if (fields[i].name != "DONE") answers += fields[i].name.size() + 1 + longest + 1;
        }
        needed.push_back(answers);
        form_prelude();
    }
    for (const std::size_t n : needed) EXPECT_LE(n, static_cast<std::size_t>(largest));
}

TEST_F(ShippedScreens, ALaunchAsTheRateEditorDoesItRunsTheForm) {
    const std::string text = rate_form_template.chars;
    TraceCapture trace;
    const int16_t size = form_room(SCREEN_RATE_FORM, text.c_str(), FORM_ROOM_SIZE);
    reserve_form_space(size);
    form_room(SCREEN_RATE_FORM, text.c_str(), FORM_ROOM_PREPARE);
    std::string answers = std::string("RATE=  150") + '\0';
    const auto fields = parse_form_template(text);
    for (std::size_t i = 1; i + 1 < fields.size(); ++i)
        answers += fields[i].name + (i == 32 ? "=07:30:00" : "=00:00:00") + '\0';
    answers += '\0';
    ASSERT_LE(answers.size(), static_cast<std::size_t>(size));
    std::memcpy(form_answers, answers.data(), answers.size());
    form_load(form_area, size, form_answers);
    form_background();
    form_fields->fields[0].flags |= FORM_FIELD_PROTECTED;
    form_run(form_test::scripted_check, form_test::scripted_completion);
    trace.pause(true);
    ASSERT_TRUE(host_failures().empty()) << host_failures().front();
    EXPECT_EQ(trace.take(), (std::vector<std::string>{"form_room 28 0", "reserve_form_space " + std::to_string(size),
                                                      "form_room 28 1", "form_load " + std::to_string(size),
                                                      "form_background", "form_run"}));
    EXPECT_EQ(form_current_field(0), 1);  // RATE is locked
    EXPECT_EQ(form_field_answer(0, 0), "  150");
    EXPECT_EQ(form_field_answer(0, 32), "07:30:00");
    EXPECT_EQ(form_field_answer(0, 112), "00:00:00");
    EXPECT_NE(take_output(0).find("Rate Schedule"), std::string::npos);

    module().answers_to_read = 33;
    form_key(0, FormKey::previous);  // round to DONE
    ASSERT_TRUE(form_choose(0, "Save"));
    ASSERT_EQ(module().completions.size(), 1u);
    EXPECT_EQ(module().completions[0].saved, 1);
    EXPECT_EQ(module().completions[0].answers[32], "07:30:00");
}

}  // namespace
}  // namespace bbshost
