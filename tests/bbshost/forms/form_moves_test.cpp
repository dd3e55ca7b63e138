// form_moves_test.cpp - moving through a grid form on the real engine: Up
// and Down through the columns of the grid (past protected fields, round the
// screen, keeping the column across the closing choice), Tab and Shift-Tab in
// template order, and the jumps to the closing choice and to the first field,
// each running the check of the field left. The grid is the tests' own
// (form_test_support.h): HEAD above column D, rows 1 to 4 of columns A to E,
// DONE under column A.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbshost/core/host_core.h"
#include "bbshost/forms/form_binding.h"
#include "bbshost/forms/form_driver.h"
#include "bbshost/forms/form_engine.h"
#include "form_test_support.h"

namespace bbshost {
namespace {

using form_test::describe;
using form_test::module;
using form_test::MoveCase;

class FormMoves : public form_test::FormFixture {
protected:
    // HEAD_LOCKED protects HEAD, as a form whose first field is fixed.
    void open_grid(bool head_locked, const std::vector<const char *> &protect = {}) {
        std::vector<int> fields;
        if (head_locked) fields.push_back(0);
        for (const char *name : protect) fields.push_back(grid(name));
        open_form(form_test::grid_screen(), text_, fields);
    }

    int grid(const std::string &name) const { return form_test::field_index(text_, name); }

    // Tabs to FIELD; false when the form never gets there.
    bool tab_to(int field) {
        for (int i = 0; i < 100 && form_current_field(0) != field; ++i) form_key(0, FormKey::next);
        return form_current_field(0) == field;
    }

    const std::string text_ = form_test::grid_template();
};

TEST_F(FormMoves, UpAndDownFollowTheColumnsOfTheGrid) {
    struct Case {
        bool head_locked;
        std::vector<const char *> protect;
        MoveCase move;
    };
    constexpr FormKey up = FormKey::up, down = FormKey::down;
    const Case cases[] = {
        {false, {}, {"B2", up, "B1"}},
        {false, {}, {"B2", down, "B3"}},
        {true, {}, {"B2", up, "B1"}},
        {false, {}, {"A1", down, "A2"}},
        // Above the grid there is only HEAD: Up from its top row goes there,
        // whatever the column.
        {false, {}, {"A1", up, "HEAD"}},
        {false, {}, {"E1", up, "HEAD"}},
        {false, {}, {"HEAD", down, "D1"}},  // the column under HEAD
        // HEAD locked: Up from the top row goes round the screen, to DONE
        // under column A and to the foot of every other column.
        {true, {}, {"A1", up, "DONE"}},
        {true, {}, {"C1", up, "C4"}},
        {false, {}, {"HEAD", up, "D4"}},
        // The last row leads down to DONE; DONE leads up into column A and
        // round to the top of it.
        {false, {}, {"E4", down, "DONE"}},
        {false, {}, {"C4", down, "DONE"}},
        {false, {}, {"A4", down, "DONE"}},
        {false, {}, {"DONE", up, "A4"}},
        {false, {}, {"DONE", down, "A1"}},
        {true, {}, {"DONE", down, "A1"}},
        // A protected field in the column is jumped over.
        {false, {"B3"}, {"B4", up, "B2"}},
        {false, {"B3"}, {"B2", down, "B4"}},
        {false, {"B3", "B2"}, {"B4", up, "B1"}},
        // Tab and Shift-Tab keep the template order.
        {false, {}, {"B2", FormKey::next, "C2"}},
        {false, {}, {"B2", FormKey::previous, "A2"}},
        {false, {}, {"E1", FormKey::next, "A2"}},
        {true, {}, {"A1", FormKey::previous, "DONE"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(describe(c.move) + (c.head_locked ? " (HEAD locked)" : "") +
                     (c.protect.empty() ? "" : " (protected: " + std::string(c.protect[0]) + "...)"));
        clear_all_forms();
        module() = {};
        open_grid(c.head_locked, c.protect);
        ASSERT_TRUE(tab_to(grid(c.move.from)));
        form_key(0, c.move.key);
        EXPECT_EQ(form_current_field(0), grid(c.move.to));
        if (std::string(c.move.from) != "DONE") {  // an empty choice is left unchecked
            ASSERT_FALSE(module().check_calls.empty());
            EXPECT_EQ(module().check_calls.back().field, grid(c.move.from));
        }
    }
}

TEST_F(FormMoves, ARunOfUpAndDownKeepsItsColumnAcrossTheClosingChoice) {
    struct Case {
        const char *what;
        const char *start;
        std::vector<FormInput> keys;
        std::vector<const char *> fields;  // after each key
    };
    const FormInput up{FormKey::up}, down{FormKey::down}, space{FormKey::character, ' '};
    const Case cases[] = {
        {"down to DONE and back up", "E4", {down, up}, {"DONE", "E4"}},
        {"down round the screen stays in the column", "E4", {down, down, up, down}, {"DONE", "E1", "HEAD", "E1"}},
        {"and on up the column", "C4", {down, up, up}, {"DONE", "C4", "C3"}},
        {"Ctrl-D forgets the column", "C3", {down, {FormKey::done}, up}, {"C4", "DONE", "A4"}},
        {"Tab forgets the column", "E3", {down, {FormKey::next}, up}, {"E4", "DONE", "A4"}},
        {"EDIT forgets the column", "E4", {down, space, space, {FormKey::enter}, down},
         {"DONE", "DONE", "DONE", "HEAD", "D1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clear_all_forms();
        open_grid(false);
        ASSERT_TRUE(tab_to(grid(c.start)));
        ASSERT_EQ(c.keys.size(), c.fields.size());
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            form_input(0, c.keys[i]);
            EXPECT_EQ(form_current_field(0), grid(c.fields[i])) << "key " << i + 1;
        }
    }
}

TEST_F(FormMoves, JumpsGoToTheClosingChoiceAndTheFirstFieldAfterTheCheck) {
    struct Case {
        const char *what;
        bool head_locked;
        const char *from;
        FormKey key;
        bool refuse;     // the check of the field left refuses
        const char *to;  // where the user is afterwards
        bool checked;    // the check of the field left ran
    };
    const Case cases[] = {
        {"Ctrl-D from the grid", false, "B2", FormKey::done, false, "DONE", true},
        {"Ctrl-D refused: the user stays", false, "B2", FormKey::done, true, "B2", true},
        {"Ctrl-T to HEAD", false, "B2", FormKey::first, false, "HEAD", true},
        {"Ctrl-T with HEAD locked", true, "B2", FormKey::first, false, "A1", true},
        {"Ctrl-T refused", true, "B2", FormKey::first, true, "B2", true},
        {"Up refused", false, "B2", FormKey::up, true, "B2", true},
        {"Down refused", false, "B2", FormKey::down, true, "B2", true},
        {"Ctrl-D at DONE: nowhere to go, nothing checked", false, "DONE", FormKey::done, false, "DONE", false},
        {"Ctrl-T at the first field", true, "A1", FormKey::first, false, "A1", false},
        {"Ctrl-T from an empty DONE: nothing chosen, nothing checked", false, "DONE", FormKey::first, false,
         "HEAD", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clear_all_forms();
        module() = {};
        const int from = grid(c.from);
        if (c.refuse)
            module().checks[static_cast<int16_t>(from)] = [](char *) -> int16_t {
                std::strcpy(form_error_text, "Not a grid value.");
                return FORM_CHECK_REFUSE;
            };
        open_grid(c.head_locked);
        ASSERT_TRUE(tab_to(from));
        const std::size_t checks_before = module().check_calls.size();
        form_key(0, c.key);
        EXPECT_EQ(form_current_field(0), grid(c.to));
        ASSERT_EQ(module().check_calls.size(), checks_before + (c.checked ? 1 : 0));
        if (c.checked) {
            EXPECT_EQ(module().check_calls.back().field, from);
        }
        EXPECT_EQ(form_status(0).kind, c.refuse ? FormStatusKind::refusal : FormStatusKind::none);
        if (c.refuse) {
            EXPECT_EQ(form_status(0).text, "Not a grid value.");
        }
    }
}

TEST_F(FormMoves, AChoiceThatIsNotOneIsRefusedWhenDoneIsLeftByAJumpOrArrow) {
    open_grid(false);
    form_key(0, FormKey::done);
    ASSERT_EQ(form_current_field(0), grid("DONE"));
    form_type(0, "NO");
    for (const FormKey key : {FormKey::up, FormKey::down, FormKey::first}) {
        form_key(0, key);
        EXPECT_EQ(form_current_field(0), grid("DONE"));
        EXPECT_EQ(form_status(0).text, "Choose SAVE, EDIT or QUIT.");
    }
    form_key(0, FormKey::clear_field);
    form_type(0, "S");
    form_key(0, FormKey::enter);
    ASSERT_EQ(module().completions.size(), 1u);
    EXPECT_EQ(module().completions[0].saved, 1);
}

TEST_F(FormMoves, TheJumpKeysFromATerminal) {
    open_grid(true);
    ASSERT_TRUE(tab_to(grid("B2")));
    struct Step {
        std::string bytes;
        bool timeout;  // the wait for the rest of an escape sequence runs out
        const char *field;
    };
    const Step steps[] = {
        {"\x04", false, "DONE"},         // Ctrl-D
        {"\x14", false, "A1"},           // Ctrl-T
        {"\x1b[1;5F", false, "DONE"},    // Ctrl-End
        {"\x1b[1;5H", false, "A1"},      // Ctrl-Home
        {"\x1b[B\x1b[B", false, "A3"},   // Down twice
        {"\x1b", true, "DONE"},          // ESC, and nothing after it
        {"\x1b[", true, "DONE"},         // an unfinished sequence is dropped
        {"\x1b[A", false, "A4"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(::testing::PrintToString(s.bytes));
        EXPECT_TRUE(form_bytes(0, s.bytes));
        if (s.timeout) {
            EXPECT_TRUE(form_bytes_pending(0));
            EXPECT_TRUE(form_bytes_timeout(0));
        }
        EXPECT_FALSE(form_bytes_pending(0)) << "left waiting";
        EXPECT_EQ(form_current_field(0), grid(s.field));
    }
    abandon_form(0);
    EXPECT_FALSE(form_bytes_timeout(0));
    EXPECT_FALSE(form_bytes_pending(0));
}

TEST_F(FormMoves, UpAndDownStayWhenNoOtherRowHasAnOpenField) {
    const Screen screen = form_test::screen_of({" A: ___   B: ___   Done: ____", "", " Notes on another row."});
    const char *const text = "A B DONE(ALT=SAVE ALT=EDIT ALT=QUIT MULTICHOICE)";
    const int16_t size = form_room_with_screen(&screen, 41, text, 1);
    ASSERT_GT(size, 0);
    form_run(form_test::scripted_check, form_test::scripted_completion);
    for (const FormKey key : {FormKey::up, FormKey::down}) {
        form_key(0, key);
        EXPECT_EQ(form_current_field(0), 0);
    }
    EXPECT_TRUE(module().check_calls.empty());  // the user never left A
    form_key(0, FormKey::done);
    EXPECT_EQ(form_current_field(0), 2);
}

}  // namespace
}  // namespace bbshost
