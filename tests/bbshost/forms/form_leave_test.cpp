// form_leave_test.cpp - leaving a form without saving (Esc Esc, Ctrl-X) from
// any field, whatever its answer, and a form on a terminal that cannot show
// it: nothing drawn, the front end told, painted whole once the window is
// large enough.
#include <gtest/gtest.h>

#include <cstring>

#include "bbshost/forms/form_driver.h"
#include "bbshost/forms/form_engine.h"
#include "bbshost/forms/form_keys.h"
#include "bbshost/forms/form_terminal.h"
#include "form_test_support.h"

namespace bbshost {
namespace {

using form_test::module;

constexpr int NAME = 0, CODE = 1, NOTE = 2, DONE = 3;

class FormLeave : public form_test::FormFixture {
protected:
    void TearDown() override {
        for (int16_t channel = 0; channel < 4; ++channel) detach_form_terminal(channel);
        FormFixture::TearDown();
    }

    struct Told {
        int16_t channel;
        FormFit fit;
        FormTerminal terminal;
    };
    void attach(int16_t channel, FormTerminal terminal) {
        attach_form_terminal(channel, terminal, [this](int16_t c, FormFit fit, const FormTerminal &t) {
            told_.push_back({c, fit, t});
        });
    }
    std::vector<Told> told_;
};

// Feeds BYTES to a decoder for the form on CHANNEL as a terminal reader
// would, the wait for a sequence's end running out after them when TIMEOUT.
void press(int16_t channel, std::string_view bytes, bool timeout) {
    form_bytes(channel, bytes);
    if (timeout && form_bytes_pending(channel)) form_bytes_timeout(channel);
}

TEST_F(FormLeave, EscEscAndCtrlXQuitFromAnyFieldWithoutTheCheck) {
    struct Case {
        const char *name;
        std::string bytes;
        bool timeout;
    };
    const Case ways[] = {
        {"Ctrl-X", "\x18", false},
        {"Esc Esc at once", "\x1b\x1b", true},
        {"Esc Esc, then a key", "\x1b\x1bx", false},
    };
    for (const Case &way : ways) {
        for (const int field : {NAME, CODE, NOTE, DONE}) {
            SCOPED_TRACE(std::string(way.name) + " at field " + std::to_string(field));
            clear_all_forms();
            module() = {};
            // Every field refuses whatever it holds: only leaving without
            // a check gets out.
            for (const int f : {NAME, CODE, NOTE, DONE})
                module().checks[static_cast<int16_t>(f)] = [](char *) -> int16_t {
                    std::strcpy(form_error_text, "Refused.");
                    return -3;
                };
            open_small_form(0, {"NAME=ann", "CODE=12"});
            // Straight to the field: nothing checked on the way.
            FormState *form = mutable_form_state(0);
            ASSERT_NE(form, nullptr);
            form->current = field;
            form_type(0, "9");
            press(0, way.bytes, way.timeout);
            EXPECT_FALSE(form_running(0));
            EXPECT_TRUE(module().check_calls.empty());
            ASSERT_EQ(module().completions.size(), 1u);
            EXPECT_EQ(module().completions[0].saved, 0);
            EXPECT_EQ(sessions_[0].status, SESSION_IN_MODULE);
        }
    }
}

TEST_F(FormLeave, ALoneEscapeGoesToDoneAndASecondOneRightAfterLeaves) {
    module().checks[CODE] = [](char *) -> int16_t {
        std::strcpy(form_error_text, "Code must be 3 digits.");
        return -3;
    };
    open_small_form(0, {});
    form_key(0, FormKey::next);  // to CODE
    press(0, "\x1b", true);      // Esc: the check refuses, the user stays
    EXPECT_EQ(form_current_field(0), CODE);
    EXPECT_EQ(form_status(0).text, "Code must be 3 digits.");
    press(0, "\x1b", true);  // Esc again, no key between: out without saving
    EXPECT_FALSE(form_running(0));
    ASSERT_EQ(module().completions.size(), 1u);
    EXPECT_EQ(module().completions[0].saved, 0);
}

TEST_F(FormLeave, AKeyBetweenTwoEscapesKeepsTheForm) {
    open_small_form(0, {});
    press(0, "\x1b", true);  // to DONE
    ASSERT_EQ(form_current_field(0), DONE);
    press(0, " ", false);     // SAVE shown
    press(0, "\x1b", true);  // Esc at DONE: nowhere else to go
    EXPECT_TRUE(form_running(0));
    EXPECT_TRUE(module().completions.empty());
    // Alt with an arrow (ESC ESC [ A) is the arrow, not a way out.
    press(0, "\x1b\x1b[A", false);
    EXPECT_TRUE(form_running(0));
}

TEST_F(FormLeave, ATerminalWithoutAnsiIsSentNothingOfTheForm) {
    attach(0, {false, 80, 24});
    open_small_form(0, {});
    EXPECT_TRUE(form_running(0));
    EXPECT_EQ(take_output(0), "");
    ASSERT_EQ(told_.size(), 1u);
    EXPECT_EQ(told_[0].channel, 0);
    EXPECT_EQ(told_[0].fit, FormFit::not_ansi);
    // Keys change nothing the user cannot see; quitting works.
    form_type(0, "abc");
    EXPECT_EQ(form_field_answer(0, NAME), "");
    EXPECT_TRUE(quit_form(0));
    ASSERT_EQ(module().completions.size(), 1u);
    EXPECT_EQ(module().completions[0].saved, 0);
    EXPECT_TRUE(module().check_calls.empty());
}

TEST_F(FormLeave, ASmallWindowIsToldOnceAndAResizePaintsTheForm) {
    struct Case {
        FormTerminal terminal;
        FormFit fit;
    };
    const Case sizes[] = {
        {{true, 80, 24}, FormFit::fits},  {{true, 132, 50}, FormFit::fits}, {{true, 0, 0}, FormFit::fits},
        {{true, 80, 23}, FormFit::too_small}, {{true, 79, 24}, FormFit::too_small},
        {{true, 40, 0}, FormFit::too_small}, {{false, 80, 24}, FormFit::not_ansi},
    };
    for (const Case &c : sizes) EXPECT_EQ(form_fit(c.terminal), c.fit) << c.terminal.columns << "x" << c.terminal.rows;

    attach(1, {true, 80, 23});
    open_small_form(1, {"NAME=ann"});
    EXPECT_EQ(take_output(1), "");  // not drawn into a window it would wrap in
    ASSERT_EQ(told_.size(), 1u);
    EXPECT_EQ(told_[0].fit, FormFit::too_small);
    EXPECT_EQ(told_[0].terminal.rows, 23);
    form_key(1, FormKey::next);
    EXPECT_EQ(form_current_field(1), NAME);  // keys wait for a window that shows them
    EXPECT_EQ(told_.size(), 1u);
    form_key(1, FormKey::redraw);  // Ctrl-L asks again
    EXPECT_EQ(told_.size(), 2u);

    set_form_terminal(1, {true, 80, 24});
    const std::string painted = take_output(1);
    EXPECT_NE(painted.find("\x1b[2J"), std::string::npos);  // the whole screen
    EXPECT_NE(painted.find("ann"), std::string::npos);
    form_key(1, FormKey::next);
    EXPECT_EQ(form_current_field(1), CODE);
    take_output(1);

    set_form_terminal(1, {true, 80, 24});  // the same size again: nothing to do
    EXPECT_EQ(take_output(1), "");
    set_form_terminal(1, {true, 100, 40});  // larger: painted again whole
    EXPECT_NE(take_output(1).find("\x1b[2J"), std::string::npos);

    set_form_terminal(1, {true, 60, 24});  // too small again: told once more
    EXPECT_EQ(take_output(1), "");
    ASSERT_EQ(told_.size(), 3u);
    EXPECT_EQ(told_[2].terminal.columns, 60);
    set_form_terminal(1, {true, 59, 24});
    EXPECT_EQ(told_.size(), 3u);  // still too small: not told twice

    detach_form_terminal(1);
    EXPECT_EQ(channel_form_fit(1), FormFit::fits);
}

TEST(FormKeysLeave, QuitKeys) {
    struct Case {
        std::string bytes;
        std::vector<FormInput> fed;      // what feed gives
        std::vector<FormInput> timeout;  // then what timeout gives
    };
    const FormInput quit{FormKey::quit, 0};
    const Case cases[] = {
        {"\x18", {quit}, {}},
        {"\x1b\x1b", {}, {quit}},
        {"\x1b\x1b\x1b", {}, {quit}},                       // a third ESC changes nothing
        {"\x1b\x1bq", {quit, {FormKey::character, 'q'}}, {}},
        {"\x1b\x1b[A", {{FormKey::up, 0}}, {}},              // Alt-Up in the rxvt way
        {"\x1b\x1bOB", {{FormKey::down, 0}}, {}},
        {"\x1b[A\x1b", {{FormKey::up, 0}}, {{FormKey::done, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        FormKeyDecoder decoder;
        EXPECT_EQ(decoder.feed(c.bytes), c.fed);
        EXPECT_EQ(decoder.timeout(), c.timeout);
    }
    // Two lone escapes in a row, however slow, are quit; a key between them
    // starts over.
    FormKeyDecoder decoder;
    decoder.feed("\x1b");
    EXPECT_EQ(decoder.timeout(), (std::vector<FormInput>{{FormKey::done, 0}}));
    decoder.feed("\x1b");
    EXPECT_EQ(decoder.timeout(), (std::vector<FormInput>{quit}));
    decoder.feed("\x1b");
    EXPECT_EQ(decoder.timeout(), (std::vector<FormInput>{{FormKey::done, 0}}));
    decoder.feed(" \x1b");
    EXPECT_EQ(decoder.timeout(), (std::vector<FormInput>{{FormKey::done, 0}}));
}

}  // namespace
}  // namespace bbshost
