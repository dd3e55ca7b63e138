// form_moves_test.cpp - moving through the module's rate and class forms,
// its own templates on its shipped screens, on the host's form engine: Up and
// Down through the columns of their grids (past protected fields, round the
// screen, keeping the column across the closing choice) and Tab and
// Shift-Tab in template order, each running the check of the field left. The
// keys themselves (the jumps, the terminal's bytes) are the engine's and are
// tested on a form of the host tests' own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbshost/core/host_core.h"
#include "bbshost/forms/form_binding.h"
#include "bbshost/forms/form_driver.h"
#include "bbshost/forms/form_engine.h"
#include "form_test_support.h"
#include "shipped_screen_fixture.h"
#include "velko/core/message_numbers.h"
#include "velko/forms/form_templates.h"

namespace bbshost {
namespace {

using form_test::describe;
using form_test::module;
using form_test::MoveCase;

class FormMoves : public velko_test::ShippedScreenFixture {
protected:
    void open_rate_form(bool rate_locked) {
        open_shipped_form(SCREEN_RATE_FORM, rate_, rate_locked ? std::vector<int>{0} : std::vector<int>{});
    }
    void open_class_form(const std::vector<int> &protect = {}) {
        open_shipped_form(SCREEN_CLASS_FORM, class_, protect);
    }

    int rate(const std::string &name) const { return form_test::field_index(rate_, name); }
    int cls(const std::string &name) const { return form_test::field_index(class_, name); }

    // Tabs to FIELD; false when the form never gets there.
    bool tab_to(int field) {
        for (int i = 0; i < 200 && form_current_field(0) != field; ++i) form_key(0, FormKey::next);
        return form_current_field(0) == field;
    }

    const std::string rate_ = rate_form_template.chars;
    const std::string class_ = class_form_template.chars;
};

TEST_F(FormMoves, UpAndDownFollowTheColumnsOfTheRateGrid) {
    struct Case {
        bool rate_locked;  // edit mode: RATE is protected
        MoveCase move;
    };
    constexpr FormKey up = FormKey::up, down = FormKey::down;
    const Case cases[] = {
        {false, {"TUE5", up, "TUE4"}},
        {false, {"TUE5", down, "TUE6"}},
        {true, {"TUE5", up, "TUE4"}},
        {false, {"SUN1", down, "SUN2"}},
        // Above the grid there is only RATE: Up from its top row goes there,
        // whatever the column.
        {false, {"SUN1", up, "RATE"}},
        {false, {"SAT1", up, "RATE"}},
        {false, {"RATE", down, "FRI1"}},  // the column under RATE
        // RATE locked: Up from the top row goes round the screen, to DONE
        // under the SUN column and to the foot of every other column.
        {true, {"SUN1", up, "DONE"}},
        {true, {"WED1", up, "WED16"}},
        {false, {"RATE", up, "FRI16"}},
        // The last row leads down to DONE; DONE leads up into the SUN column
        // and round to the top of it.
        {false, {"SAT16", down, "DONE"}},
        {false, {"WED16", down, "DONE"}},
        {false, {"DONE", up, "SUN16"}},
        {false, {"DONE", down, "SUN1"}},
        {true, {"DONE", down, "SUN1"}},
        // Tab and Shift-Tab keep the template order.
        {false, {"TUE5", FormKey::next, "WED5"}},
        {false, {"TUE5", FormKey::previous, "MON5"}},
        {false, {"SAT4", FormKey::next, "SUN5"}},
        {true, {"SUN1", FormKey::previous, "DONE"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(describe(c.move) + (c.rate_locked ? " (RATE locked)" : ""));
        clear_all_forms();
        open_rate_form(c.rate_locked);
        ASSERT_TRUE(tab_to(rate(c.move.from)));
        form_key(0, c.move.key);
        EXPECT_EQ(form_current_field(0), rate(c.move.to));
        if (std::string(c.move.from) != "DONE") {  // an empty choice is left unchecked
            EXPECT_EQ(module().check_calls.back().field, rate(c.move.from));
        }
    }
}

TEST_F(FormMoves, UpAndDownFollowTheColumnsOfTheClassForm) {
    struct Case {
        std::vector<const char *> protect;
        MoveCase move;
    };
    constexpr FormKey up = FormKey::up, down = FormKey::down;
    const Case cases[] = {
        {{}, {"SUR5", up, "SUR4"}},
        {{}, {"SUR5", down, "SUR6"}},
        {{}, {"GRP7", up, "GRP6"}},
        {{}, {"CLASS14", down, "DONE"}},
        {{}, {"GRP14", down, "DONE"}},
        {{}, {"DONE", up, "CLASS14"}},
        {{}, {"DONE", down, "CLASS0"}},
        {{}, {"CLASS0", up, "DONE"}},  // round the top: DONE lies under the CLASS column
        {{}, {"GRP0", up, "GRP14"}},   // ... and nothing under the GRP column
        // A protected field in the column is jumped over.
        {{"SUR4"}, {"SUR5", up, "SUR3"}},
        {{"SUR4"}, {"SUR3", down, "SUR5"}},
        {{"SUR4", "SUR3"}, {"SUR5", up, "SUR2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(describe(c.move));
        clear_all_forms();
        std::vector<int> protect;
        for (const char *name : c.protect) protect.push_back(cls(name));
        open_class_form(protect);
        ASSERT_TRUE(tab_to(cls(c.move.from)));
        form_key(0, c.move.key);
        EXPECT_EQ(form_current_field(0), cls(c.move.to));
    }
}

TEST_F(FormMoves, ARunOfUpAndDownKeepsItsColumnAcrossTheClosingChoice) {
    struct Case {
        const char *what;
        int16_t form;  // SCREEN_RATE_FORM or SCREEN_CLASS_FORM
        const char *start;
        std::vector<FormInput> keys;
        std::vector<const char *> fields;  // after each key
    };
    const FormInput up{FormKey::up}, down{FormKey::down}, space{FormKey::character, ' '};
    const Case cases[] = {
        {"down to DONE and back up", SCREEN_RATE_FORM, "SAT16", {down, up}, {"DONE", "SAT16"}},
        {"down round the screen stays in the column", SCREEN_RATE_FORM, "SAT16", {down, down, up, down},
         {"DONE", "SAT1", "RATE", "SAT1"}},
        {"the class form's GRP column", SCREEN_CLASS_FORM, "GRP14", {down, up, up}, {"DONE", "GRP14", "GRP13"}},
        {"Ctrl-D forgets the column", SCREEN_CLASS_FORM, "GRP13", {down, {FormKey::done}, up}, {"GRP14", "DONE", "CLASS14"}},
        {"Tab forgets the column", SCREEN_CLASS_FORM, "GRP13", {down, {FormKey::next}, up}, {"GRP14", "DONE", "CLASS14"}},
        {"EDIT forgets the column", SCREEN_CLASS_FORM, "GRP14", {down, space, space, {FormKey::enter}, down},
         {"DONE", "DONE", "DONE", "CLASS0", "CLASS1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clear_all_forms();
        const std::string &text = c.form == SCREEN_RATE_FORM ? rate_ : class_;
        open_shipped_form(c.form, text);
        ASSERT_TRUE(tab_to(form_test::field_index(text, c.start)));
        ASSERT_EQ(c.keys.size(), c.fields.size());
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            form_input(0, c.keys[i]);
            EXPECT_EQ(form_current_field(0), form_test::field_index(text, c.fields[i])) << "key " << i + 1;
        }
    }
}

}  // namespace
}  // namespace bbshost
