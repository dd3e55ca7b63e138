// form_moves_test.cpp - moving through the module's rate and class forms,
// its own templates on its shipped screens, on the host's form engine: Up and
// Down through the columns of their grids (past protected fields, round the
// screen, keeping the column across the closing choice), Tab and Shift-Tab in
// template order, and the jumps to the closing choice and to the first field,
// each running the check of the field left.
#include <gtest/gtest.h>

#include <cstring>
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

using form_test::module;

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

struct MoveCase {
    const char *from;
    FormKey key;
    const char *to;
};

std::string describe(const MoveCase &c) {
    const char *key = "?";
    switch (c.key) {
    case FormKey::up: key = "Up"; break;
    case FormKey::down: key = "Down"; break;
    case FormKey::next: key = "Tab"; break;
    case FormKey::previous: key = "Shift-Tab"; break;
    default: break;
    }
    return std::string(c.from) + " " + key + " -> " + c.to;
}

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

TEST_F(FormMoves, JumpsGoToTheClosingChoiceAndTheFirstFieldAfterTheCheck) {
    struct Case {
        const char *what;
        bool rate_locked;
        const char *from;
        FormKey key;
        bool refuse;     // the check of the field left refuses
        const char *to;  // where the user is afterwards
        bool checked;    // the check of the field left ran
    };
    const Case cases[] = {
        {"Ctrl-D from the grid", false, "TUE5", FormKey::done, false, "DONE", true},
        {"Ctrl-D refused: the user stays", false, "TUE5", FormKey::done, true, "TUE5", true},
        {"Ctrl-T to RATE", false, "TUE5", FormKey::first, false, "RATE", true},
        {"Ctrl-T with RATE locked", true, "TUE5", FormKey::first, false, "SUN1", true},
        {"Ctrl-T refused", true, "TUE5", FormKey::first, true, "TUE5", true},
        {"Up refused", false, "TUE5", FormKey::up, true, "TUE5", true},
        {"Down refused", false, "TUE5", FormKey::down, true, "TUE5", true},
        {"Ctrl-D at DONE: nowhere to go, nothing checked", false, "DONE", FormKey::done, false, "DONE", false},
        {"Ctrl-T at the first field", true, "SUN1", FormKey::first, false, "SUN1", false},
        {"Ctrl-T from an empty DONE: nothing chosen, nothing checked", false, "DONE", FormKey::first, false,
         "RATE", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clear_all_forms();
        module() = {};
        const int from = rate(c.from);
        if (c.refuse)
            module().checks[static_cast<int16_t>(from)] = [](char *) -> int16_t {
                std::strcpy(form_error_text, "Invalid Time Input Format: XX:XX");
                return -3;
            };
        open_rate_form(c.rate_locked);
        ASSERT_TRUE(tab_to(from));
        const std::size_t checks_before = module().check_calls.size();
        form_key(0, c.key);
        EXPECT_EQ(form_current_field(0), rate(c.to));
        ASSERT_EQ(module().check_calls.size(), checks_before + (c.checked ? 1 : 0));
        if (c.checked) {
            EXPECT_EQ(module().check_calls.back().field, from);
        }
        EXPECT_EQ(form_status(0).kind, c.refuse ? FormStatusKind::refusal : FormStatusKind::none);
        if (c.refuse) {
            EXPECT_EQ(form_status(0).text, "Invalid Time Input Format: XX:XX");
        }
    }
}

TEST_F(FormMoves, AChoiceThatIsNotOneIsRefusedWhenDoneIsLeftByAJumpOrArrow) {
    open_class_form();
    form_key(0, FormKey::done);
    ASSERT_EQ(form_current_field(0), cls("DONE"));
    form_type(0, "NO");
    for (const FormKey key : {FormKey::up, FormKey::down, FormKey::first}) {
        form_key(0, key);
        EXPECT_EQ(form_current_field(0), cls("DONE"));
        EXPECT_EQ(form_status(0).text, "Choose SAVE, EDIT or QUIT.");
    }
    form_key(0, FormKey::clear_field);
    form_type(0, "S");
    form_key(0, FormKey::enter);
    ASSERT_EQ(module().completions.size(), 1u);
    EXPECT_EQ(module().completions[0].saved, 1);
}

TEST_F(FormMoves, TheJumpKeysFromATerminal) {
    open_rate_form(true);
    ASSERT_TRUE(tab_to(rate("TUE5")));
    struct Step {
        std::string bytes;
        bool timeout;  // the wait for the rest of an escape sequence runs out
        const char *field;
    };
    const Step steps[] = {
        {"\x04", false, "DONE"},          // Ctrl-D
        {"\x14", false, "SUN1"},          // Ctrl-T
        {"\x1b[1;5F", false, "DONE"},     // Ctrl-End
        {"\x1b[1;5H", false, "SUN1"},     // Ctrl-Home
        {"\x1b[B\x1b[B", false, "SUN3"},  // Down twice
        {"\x1b", true, "DONE"},           // ESC, and nothing after it
        {"\x1b[", true, "DONE"},          // an unfinished sequence is dropped
        {"\x1b[A", false, "SUN16"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(::testing::PrintToString(s.bytes));
        EXPECT_TRUE(form_bytes(0, s.bytes));
        if (s.timeout) {
            EXPECT_TRUE(form_bytes_pending(0));
            EXPECT_TRUE(form_bytes_timeout(0));
        }
        EXPECT_FALSE(form_bytes_pending(0)) << "left waiting";
        EXPECT_EQ(form_current_field(0), rate(s.field));
    }
    abandon_form(0);
    EXPECT_FALSE(form_bytes_timeout(0));
    EXPECT_FALSE(form_bytes_pending(0));
}

}  // namespace
}  // namespace bbshost
