// form_engine_test.cpp - a form running on the real engine, driven by
// keystrokes as a terminal would: where it opens, how protected fields are
// passed over, the check's verdicts, notices, the closing choice, reading
// answers, several channels at once, and a user who disconnects.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

#include "bbshost/core/host_core.h"
#include "bbshost/forms/form_binding.h"
#include "bbshost/forms/form_driver.h"
#include "bbshost/forms/form_engine.h"
#include "form_test_support.h"

namespace bbshost {
namespace {

using form_test::module;

// Gives the tests the fixture's sessions and its helpers for opening forms and pressing keys. What
// the module's check and completion do is scripted through module(), which also records each call
// they get.
class FormEngine : public form_test::FormFixture {
protected:
    // A copy: the packed session record's fields are not aligned.
    int16_t status_of(int channel) const { return sessions_[channel].status; }
};

// Fields of the small form.
constexpr int NAME = 0, CODE = 1, NOTE = 2, DONE = 3;

// The opening field is the first one in template order without protection. It must show both in
// the engine's own state and in form_fields->current, which module code reads.
TEST_F(FormEngine, OpensOnTheFirstFieldThatIsNotProtected) {
    struct Case {
        std::vector<int> protect;
        int opens_on;
    };
    const Case cases[] = {{{}, NAME}, {{NAME}, CODE}, {{NAME, CODE}, NOTE}, {{NAME, CODE, NOTE}, DONE},
                          {{NAME, CODE, NOTE, DONE}, DONE}};  // never locked in: the choice stays open
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.protect));
        // The form of the case before is still running on channel 0, and preparing another over a
        // running form is refused, so it has to go first.
        clear_all_forms();
        open_small_form(0, {}, c.protect);
        EXPECT_EQ(form_current_field(0), c.opens_on);
        EXPECT_EQ(form_fields->current, c.opens_on);
    }
}

// Mode 1 prepares the form for the current channel and returns its answer area size, here 45. From
// then on form_fields points at the descriptors, where a module can set flags before it calls
// form_run.
TEST_F(FormEngine, PreparingPointsFormFieldsAtDescriptorsOfTheLayout) {
    const Screen screen = form_test::small_screen();
    ASSERT_EQ(form_room_with_screen(&screen, 40, form_test::small_template, 1), 45);
    ASSERT_NE(form_fields, nullptr);
    ASSERT_EQ(form_fields->count, 4);
    const FormFieldDescriptor &code = form_fields->fields[CODE];
    EXPECT_EQ(code.row, 0);
    EXPECT_EQ(code.column, 21);
    EXPECT_EQ(code.width, 3);
    // The size is the width of 3 plus one byte for the terminating zero.
    EXPECT_EQ(code.size, 4);
    EXPECT_EQ(code.kind, FORM_FIELD_TEXT);
    EXPECT_EQ(form_fields->fields[DONE].kind, FORM_FIELD_MULTICHOICE);
    for (int f = 0; f < 4; ++f) EXPECT_EQ(form_fields->fields[f].flags, 0);
    EXPECT_FALSE(form_running(0));  // prepared, not running
}

// Each step starts from the field the step before reached, so their order matters. With CODE
// protected the way round is NAME, NOTE, DONE, in both directions.
TEST_F(FormEngine, MovingPassesOverProtectedFieldsAndGoesRound) {
    open_small_form(0, {}, {CODE});
    struct Step {
        FormKey key;
        int field;
    };
    const Step steps[] = {
        {FormKey::next, NOTE},     {FormKey::next, DONE},  {FormKey::next, NAME},  // round the end
        {FormKey::previous, DONE}, {FormKey::previous, NOTE}, {FormKey::enter, DONE},
        {FormKey::first, NAME},    {FormKey::done, DONE},
        // Up and Down go by the screen: NAME and CODE share the top row.
        {FormKey::up, NOTE},       {FormKey::up, NAME},    {FormKey::up, DONE},    // round the top
        {FormKey::down, NAME},     {FormKey::down, NOTE},
    };
    for (const Step &s : steps) {
        form_key(0, s.key);
        EXPECT_EQ(form_current_field(0), s.field);
    }
    // A field that is passed over must not have its check run either, since the user had no chance
    // to answer it.
    for (const form_test::CheckCall &call : module().check_calls) EXPECT_NE(call.field, CODE);
}

// The status is set to in-module first, so that the value found after the form has ended is known
// to be the one it had before.
TEST_F(FormEngine, TheSessionIsInTheFormWhileItRunsAndBackAfterwards) {
    sessions_[0].status = SESSION_IN_MODULE;
    open_small_form(0, {});
    EXPECT_EQ(status_of(0), SESSION_IN_FORM);
    // The number of answers the scripted completion reads back from the form; none are needed
    // here.
    module().answers_to_read = 0;
    form_key(0, FormKey::previous);  // to DONE
    ASSERT_TRUE(form_choose(0, "QUIT"));
    EXPECT_EQ(status_of(0), SESSION_IN_MODULE);
    ASSERT_EQ(module().completions.size(), 1u);
    EXPECT_EQ(module().completions[0].status, SESSION_IN_MODULE);  // already back for the completion
}

// The check reports through its return value and form_error_text. On -1 and -2 the user moves on
// to NOTE; on -3 the user stays on CODE with a refusal showing, which gets a standard text if the
// check left none. Other values hand the decision to the host's default check, which accepts a
// text field.
TEST_F(FormEngine, TheChecksVerdictDecidesWhetherTheUserMovesOn) {
    struct Case {
        const char *what;
        int16_t verdict;
        const char *error_text;
        int field_after;
        FormStatusKind status;
        std::string status_text;
    };
    const Case cases[] = {
        {"-1 accepts", -1, "", NOTE, FormStatusKind::none, ""},
        {"-2 accepts", -2, "", NOTE, FormStatusKind::none, ""},
        {"-3 refuses and shows the reason", -3, "Code must be 3 digits.", CODE, FormStatusKind::refusal,
         "Code must be 3 digits."},
        {"-3 without a reason still refuses", -3, "", CODE, FormStatusKind::refusal,
         "That answer is not accepted."},
        {"another value is the host's verdict: a text field is accepted", 7, "", NOTE,
         FormStatusKind::none, ""},
        {"0 is the host's verdict too", 0, "", NOTE, FormStatusKind::none, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clear_all_forms();
        // Drops the checks and recorded calls of the case before, so that check_calls.back() below
        // can come from this case alone.
        module() = {};
        // The reason is written before the verdict is returned, because the engine looks at
        // form_error_text once the check is back. An empty text is copied too, which clears
        // whatever stood there.
        module().checks[CODE] = [&c](char *) {
            std::strcpy(form_error_text, c.error_text);
            return c.verdict;
        };
        open_small_form(0, {"CODE=12"});
        // The form opens on NAME, so the first key just gets to CODE. CODE's check runs when the
        // second key tries to leave it.
        form_key(0, FormKey::next);  // NAME -> CODE
        form_key(0, FormKey::next);  // leave CODE
        EXPECT_EQ(form_current_field(0), c.field_after);
        EXPECT_EQ(form_status(0).kind, c.status);
        EXPECT_EQ(form_status(0).text, c.status_text);
        ASSERT_FALSE(module().check_calls.empty());
        EXPECT_EQ(module().check_calls.back().field, CODE);
        EXPECT_EQ(module().check_calls.back().answer, "12");
    }
}

// The check is run again on each attempt to leave, so a refusal does not lock the field. "A" has
// one character and is refused; "Al" has two and passes.
TEST_F(FormEngine, ARefusalLastsUntilTheNextKeyAndTheFieldCanThenBeLeft) {
    module().checks[NAME] = [](char *answer) -> int16_t {
        if (std::strlen(answer) >= 2) return -1;
        std::strcpy(form_error_text, "Name too short.");
        return -3;
    };
    open_small_form(0, {"NAME=A"});
    form_key(0, FormKey::next);
    EXPECT_EQ(form_current_field(0), NAME);
    const std::string shown = take_output(0);
    EXPECT_NE(shown.find("Name too short."), std::string::npos);
    // Typing overwrites at the cursor, which starts at 0. Without End the "l" would replace the
    // "A", and the answer would still be too short.
    form_key(0, FormKey::end);
    form_type(0, "l");
    EXPECT_EQ(form_status(0).kind, FormStatusKind::none);
    form_key(0, FormKey::next);
    EXPECT_EQ(form_current_field(0), CODE);
    EXPECT_EQ(form_field_answer(0, NAME), "Al");
}

// The check gets a buffer it may write to, and what it leaves there becomes the field's answer.
// The recorded call shows "ann" as passed in; the field and the completion then both see "ANN".
TEST_F(FormEngine, WhatTheCheckLeavesInTheAnswerIsKept) {
    module().checks[NAME] = [](char *answer) -> int16_t {
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which a plain char can hold. The text is changed in place and keeps its length.
        for (char *p = answer; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
        return -1;
    };
    module().answers_to_read = 1;
    open_small_form(0, {"NAME=ann"});
    form_key(0, FormKey::next);
    EXPECT_EQ(module().check_calls.at(0).answer, "ann");
    EXPECT_EQ(form_field_answer(0, NAME), "ANN");
    form_key(0, FormKey::previous);
    // Leaving NAME a second time runs the check again, now on "ANN", which upper-casing leaves as
    // it is.
    form_key(0, FormKey::previous);  // back to NAME, then round to DONE
    ASSERT_EQ(form_current_field(0), DONE);
    ASSERT_TRUE(form_choose(0, "SAVE"));
    ASSERT_EQ(module().completions.size(), 1u);
    EXPECT_EQ(module().completions[0].answers.at(0), "ANN");
}

// A notice differs from a refusal in that the verdict still counts: -2 lets the user on to NOTE
// while the text stays on the status line until the next key.
TEST_F(FormEngine, NoticeSevenRingsTheBellAndShowsTheTextWithoutRefusing) {
    module().checks[CODE] = [](char *) -> int16_t {
        std::strcpy(form_error_text, "You will OVERWRITE the existing entry.");
        form_notice(7);
        return -2;
    };
    open_small_form(0, {"CODE=5"});
    form_key(0, FormKey::next);
    // Throws away what was sent so far, so that the bell and the text found below must come from
    // the key that leaves CODE.
    take_output(0);
    form_key(0, FormKey::next);
    EXPECT_EQ(form_current_field(0), NOTE);
    EXPECT_EQ(form_status(0).kind, FormStatusKind::notice);
    EXPECT_EQ(form_status(0).text, "You will OVERWRITE the existing entry.");
    const std::string shown = take_output(0);
    EXPECT_NE(shown.find('\a'), std::string::npos);
    EXPECT_NE(shown.find("You will OVERWRITE the existing entry."), std::string::npos);
    form_type(0, "x");  // the notice goes with the next key, and rings no more
    EXPECT_EQ(form_status(0).kind, FormStatusKind::none);
    EXPECT_EQ(take_output(0).find('\a'), std::string::npos);
}

// SAVE and QUIT both end the form and call the completion, with 1 and 0 as its argument. EDIT
// calls nothing and returns to the first open field. Text that is no choice keeps the user at DONE
// with the list of choices.
TEST_F(FormEngine, TheClosingChoiceSavesQuitsOrGoesBackToTheFields) {
    struct Case {
        std::string typed;  // at DONE, then Enter
        int completions;
        int16_t saved;
        bool running;
        int field_after;
        std::string status;
    };
    const Case cases[] = {
        {"SAVE", 1, 1, false, -1, ""},
        {"save", 1, 1, false, -1, ""},
        {"QuIt", 1, 0, false, -1, ""},
        {"EDIT", 0, 0, true, CODE, ""},  // the first open field: NAME is protected
        {"edit", 0, 0, true, CODE, ""},
        {"s", 1, 1, false, -1, ""},      // a choice's first letter picks it
        {"Q", 1, 0, false, -1, ""},
        {"e", 0, 0, true, CODE, ""},
        {"SAV", 1, 1, false, -1, ""},    // typed on as far as it goes: still SAVE
        {"sq", 1, 0, false, -1, ""},     // no choice starts "SQ": Q alone picks QUIT
        {"sx", 1, 1, false, -1, ""},     // no choice starts with X: SAVE stays
        {"XYZ", 0, 0, true, DONE, "Choose SAVE, EDIT or QUIT."},  // text that is no choice
        {"", 0, 0, true, DONE, "Choose SAVE, EDIT or QUIT."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        clear_all_forms();
        module() = {};
        open_small_form(0, {}, {NAME});
        // With NAME protected the form opens on CODE, the first open field, so one step back goes
        // round to DONE.
        form_key(0, FormKey::previous);  // round to DONE
        ASSERT_EQ(form_current_field(0), DONE);
        form_type(0, c.typed);
        form_key(0, FormKey::enter);
        // Must stop the test on a mismatch, as the lines below read completions[0].
        ASSERT_EQ(static_cast<int>(module().completions.size()), c.completions);
        if (c.completions == 1) {
            EXPECT_EQ(module().completions[0].saved, c.saved);
            EXPECT_EQ(module().completions[0].channel, 0);
        }
        EXPECT_EQ(form_running(0), c.running);
        // A channel without a running form reports field -1, which is also what the cases with a
        // completion carry.
        EXPECT_EQ(form_current_field(0), c.running ? c.field_after : -1);
        EXPECT_EQ(form_status(0).text, c.status);
    }
}

// Space goes from the empty field to SAVE, then EDIT, then QUIT, and round to SAVE. The choice is
// cleared when EDIT is taken, so DONE is empty when the user comes back to it.
TEST_F(FormEngine, EditClearsTheChoiceAndSpaceStepsThroughTheChoices) {
    open_small_form(0, {});
    form_key(0, FormKey::previous);
    form_type(0, " ");
    EXPECT_EQ(form_field_answer(0, DONE), "SAVE");
    form_type(0, "  ");
    EXPECT_EQ(form_field_answer(0, DONE), "QUIT");
    form_type(0, " ");
    EXPECT_EQ(form_field_answer(0, DONE), "SAVE");
    form_type(0, " ");
    form_key(0, FormKey::enter);  // EDIT
    EXPECT_EQ(form_current_field(0), NAME);
    EXPECT_EQ(form_field_answer(0, DONE), "");
}

// The choice may differ in case and have blanks around it, but must otherwise match in full:
// "SAVED" is refused. Null counts as no choice. Text fields and numbers outside the form, such as
// 99 and -1, are accepted.
TEST_F(FormEngine, TheHostsDefaultCheckAcceptsAChoiceInAnyCase) {
    open_small_form(0, {});
    struct Case {
        int16_t field;
        const char *answer;
        int16_t verdict;
    };
    const Case cases[] = {
        {DONE, "SAVE", -1}, {DONE, "save", -1}, {DONE, "Edit", -1}, {DONE, " quit ", -1},
        {DONE, "SAVED", -3}, {DONE, "", -3},    {DONE, nullptr, -3}, {NAME, "", -1},
        {NAME, "anything", -1}, {99, "x", -1},  {-1, "x", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer ? c.answer : "(null)");
        // Clears the reason of the case before, so that an accepted answer can be seen to leave no
        // text.
        std::memset(form_error_text, 0, sizeof form_error_text);
        EXPECT_EQ(form_default_check(c.field, c.answer), c.verdict);
        EXPECT_STREQ(form_error_text, c.verdict == -3 ? "Choose SAVE, EDIT or QUIT." : "");
    }
}

// The size is that of the destination, terminating zero included: "Maria" needs 6, and with 5 it
// becomes "Mari". A field number outside the form gives an empty string, while a size of 0 or less
// writes nothing at all.
TEST_F(FormEngine, FormAnswerCopiesAtMostSizeLessOneCharacters) {
    open_small_form(0, {"NAME=Maria", "NOTE=12345678"});
    struct Case {
        int16_t field;
        int16_t size;
        std::string expected;  // what the destination holds; "untouched" for no write
    };
    const Case cases[] = {
        {NAME, 64, "Maria"}, {NAME, 6, "Maria"}, {NAME, 5, "Mari"}, {NAME, 1, ""},
        {NOTE, 9, "12345678"}, {NOTE, 4, "123"}, {CODE, 10, ""},  {DONE, 10, ""},
        {4, 10, ""},           {-1, 10, ""},     {NAME, 0, "untouched"}, {NAME, -5, "untouched"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.field << " " << c.size);
        char destination[80];
        // A marker that tells the two outcomes apart: an empty answer replaces it with "", no
        // write leaves it standing.
        std::strcpy(destination, "untouched");
        form_answer(c.field, destination, c.size);
        EXPECT_STREQ(destination, c.expected.c_str());
    }
}

// Keys are given to the two forms in turn, and each must keep its own answers, cursor and field.
// Ending the form on channel 2 must leave the one on channel 1 running with its session still in
// the form.
TEST_F(FormEngine, SeveralChannelsEachRunTheirOwnForm) {
    module().answers_to_read = 3;
    open_small_form(1, {"NAME=one"});
    open_small_form(2, {"NAME=two"});
    EXPECT_TRUE(form_running(1));
    EXPECT_TRUE(form_running(2));
    form_key(1, FormKey::end);
    form_type(1, "!");
    form_key(2, FormKey::next);
    EXPECT_EQ(form_field_answer(1, NAME), "one!");
    EXPECT_EQ(form_field_answer(2, NAME), "two");
    EXPECT_EQ(form_current_field(1), NAME);
    EXPECT_EQ(form_current_field(2), CODE);
    ASSERT_FALSE(module().check_calls.empty());
    // Channel 1 has only moved its cursor and typed, which leaves no field, so the last check must
    // belong to channel 2.
    EXPECT_EQ(module().check_calls.back().channel, 2);

    form_key(2, FormKey::previous);
    form_key(2, FormKey::previous);  // round to DONE
    current_channel = 0;             // another user's routine ran last
    ASSERT_TRUE(form_choose(2, "save"));
    ASSERT_EQ(module().completions.size(), 1u);
    EXPECT_EQ(module().completions[0].channel, 2);
    EXPECT_EQ(module().completions[0].answers, (std::vector<std::string>{"two", "", ""}));
    EXPECT_EQ(current_channel, 0);  // the default invoker puts it back
    EXPECT_FALSE(form_running(2));
    EXPECT_TRUE(form_running(1));
    EXPECT_EQ(status_of(1), SESSION_IN_FORM);
    EXPECT_EQ(status_of(2), SESSION_IN_MODULE);
}

// Abandoning is not the same as choosing QUIT: no completion runs, nothing is posted, and later
// input for the channel is turned down. A second call returns false because there is no form left
// to end.
TEST_F(FormEngine, AUserWhoDisconnectsEndsTheFormWithNothingWrittenOrPosted) {
    open_small_form(1, {"NAME=gone"});
    open_small_form(2, {"NAME=stays"});
    form_type(1, "x");
    // Takes the output of the typed "x", so that anything found after the form is abandoned would
    // be new.
    take_output(1);
    EXPECT_TRUE(abandon_form(1));
    EXPECT_FALSE(form_running(1));
    EXPECT_TRUE(module().completions.empty());
    EXPECT_TRUE(module().posted.empty());
    EXPECT_EQ(status_of(1), SESSION_IN_MODULE);  // the runtime takes it from here
    EXPECT_FALSE(form_input(1, {FormKey::character, 'y'}));
    EXPECT_FALSE(form_bytes(1, "SAVE\r"));
    EXPECT_EQ(take_output(1), "");
    EXPECT_TRUE(pending_output(1).empty());
    EXPECT_FALSE(abandon_form(1));

    EXPECT_TRUE(form_running(2));  // the other user goes on
    form_key(2, FormKey::previous);
    ASSERT_TRUE(form_choose(2, "QUIT"));
    ASSERT_EQ(module().completions.size(), 1u);
    EXPECT_EQ(module().completions[0].channel, 2);
    // QUIT on channel 2 does post, and that is the single entry: the abandoned form on channel 1
    // added none.
    EXPECT_EQ(module().posted, (std::vector<int16_t>{2}));
}

// Checks and completions both have to go through the invoker, which is where a host sets up the
// channel around module code. This one does the least that is needed: note the channel, switch to
// it, run the routine, switch back.
TEST_F(FormEngine, ModuleRoutinesRunThroughTheInstalledInvoker) {
    std::vector<int16_t> invoked;
    set_routine_invoker([&invoked](int16_t channel, const std::function<void()> &routine) {
        invoked.push_back(channel);
        const int16_t before = current_channel;
        current_channel = channel;
        routine();
        current_channel = before;
    });
    const FormFields *seen = nullptr;
    module().checks[NAME] = [&seen](char *) -> int16_t {
        // Records the global as module code sees it during the call, not as it stands before or
        // after.
        seen = form_fields;
        return -1;
    };
    open_small_form(3, {});
    // Must be taken before the next form is opened, since opening one moves form_fields to that
    // form.
    const FormFields *own = form_fields;
    open_small_form(1, {});  // form_fields now points at channel 1's form
    form_key(3, FormKey::next);
    // The last form opened was channel 1's, so this holds only if the engine points form_fields
    // back at channel 3's form before calling the check.
    EXPECT_EQ(seen, own);  // the check sees its own form's fields
    form_key(3, FormKey::previous);
    form_key(3, FormKey::previous);
    form_choose(3, "SAVE");
    // Checks on leaving NAME, CODE, NAME and DONE, then the completion.
    EXPECT_EQ(invoked, (std::vector<int16_t>{3, 3, 3, 3, 3}));
    ASSERT_EQ(module().completions.size(), 1u);
    EXPECT_EQ(module().completions[0].channel, 3);
}

// Where the exception strikes decides what is left. From DONE's check it leaves the form running,
// so the user can try again; from the completion it finds the form already taken down and the
// session back in the module.
TEST_F(FormEngine, ARoutineCallThatThrowsLeavesNoFormBehind) {
    open_small_form(0, {});
    form_key(0, FormKey::previous);
    ASSERT_EQ(form_current_field(0), DONE);
    set_routine_invoker([](int16_t, const std::function<void()> &) {
        throw std::runtime_error("transaction failed");
    });
    EXPECT_THROW(form_choose(0, "SAVE"), std::runtime_error);  // the check's call throws
    EXPECT_TRUE(form_running(0));                                // the user stays at DONE
    EXPECT_EQ(form_current_field(0), DONE);
    // The count lives in the closure, hence mutable. Call 1 is DONE's check and runs as usual;
    // call 2 is the completion and throws.
    set_routine_invoker([calls = 0](int16_t, const std::function<void()> &routine) mutable {
        if (++calls == 2) throw std::runtime_error("transaction failed");  // the completion's
        routine();
    });
    // Enter alone is enough, because SAVE is still in the field from the attempt that failed.
    EXPECT_THROW(form_key(0, FormKey::enter), std::runtime_error);
    EXPECT_FALSE(form_running(0));
    EXPECT_EQ(form_state(0), nullptr);
    EXPECT_EQ(status_of(0), SESSION_IN_MODULE);
}

// Opens the small form on the current channel with NAME and COMPLETION.
void open_with(const std::string &name, FORM_COMPLETION completion) {
    // The order is fixed: preparing gives the size and the layout, the answers are put in the
    // reserved space, form_load reads them into the prepared form, and form_run starts it. The
    // caller must have reserved the space beforehand; "NAME=again" with its two zero bytes takes
    // 12 of the 45.
    const Screen screen = form_test::small_screen();
    const int16_t size = form_room_with_screen(&screen, 40, form_test::small_template, 1);
    const std::string text = form_test::answer_string({"NAME=" + name});
    std::memcpy(form_answers, text.data(), text.size());
    form_load(form_area, size, form_answers);
    form_run(form_test::scripted_check, completion);
}

// A completion that opens the form again at once, as a module may.
void reopen_completion(int16_t saved) {
    // The answers of the ended form are read first, before open_with prepares a new form and
    // overwrites form_answers.
    form_test::scripted_completion(saved);
    open_with("again", form_test::scripted_completion);
}

// The new form starts while the engine is still inside the call that ended the old one. Whatever
// the engine does after the completion must leave the new form alone: it stays running, its screen
// is painted and the session remains in the form.
TEST_F(FormEngine, ACompletionMayOpenTheNextFormOnTheSameChannel) {
    module().answers_to_read = 1;
    // The full answer area of the small form, which open_with writes to but does not reserve.
    reserve_form_space(45);
    open_with("first", reopen_completion);
    form_key(0, FormKey::previous);
    take_output(0);
    ASSERT_TRUE(form_choose(0, "SAVE"));
    // Opening a form out of turn is recorded as a host failure and does not throw, so the list is
    // looked at here.
    ASSERT_TRUE(host_failures().empty()) << host_failures().front();
    ASSERT_EQ(module().completions.size(), 1u);
    EXPECT_EQ(module().completions[0].answers[0], "first");  // read from the form that ended
    EXPECT_TRUE(form_running(0));
    EXPECT_EQ(form_field_answer(0, NAME), "again");
    EXPECT_EQ(form_current_field(0), NAME);
    EXPECT_EQ(status_of(0), SESSION_IN_FORM);
    const std::string shown = take_output(0);
    EXPECT_NE(shown.find("again"), std::string::npos);  // the new form was painted
    form_key(0, FormKey::previous);
    ASSERT_TRUE(form_choose(0, "QUIT"));
    // The second form was opened with the plain completion, so it ends without opening a third.
    EXPECT_EQ(module().completions.size(), 2u);
}

TEST_F(FormEngine, AfterARefusalTypingReplacesTheAnswerAndEditingKeysKeepIt) {
    struct Case {
        const char *what;
        std::string typed_after;  // characters typed after the refusal
        std::vector<FormKey> keys_first;
        std::string answer;
    };
    const Case cases[] = {
        {"a new answer replaces the refused one", "GUEST", {}, "GUEST"},
        {"a longer one too, up to the width", "NORMALCLASS", {}, "NORMALCL"},
        {"End keeps the answer and types after it", "X", {FormKey::end}, "NOSUCHX"},
        {"Delete keeps the rest of it", "", {FormKey::delete_char}, "OSUCH"},
        {"Right then typing overwrites from there", "U", {FormKey::right}, "NUSUCH"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clear_all_forms();
        module() = {};
        module().checks[NOTE] = [](char *answer) -> int16_t {
            if (std::strcmp(answer, "NOSUCH") != 0) return -1;
            std::strcpy(form_error_text, "No such class.");
            return -3;
        };
        open_small_form(0, {});
        form_key(0, FormKey::next);  // NAME -> CODE
        form_key(0, FormKey::next);  // CODE -> NOTE
        for (char ch : std::string("NOSUCH")) form_input(0, FormInput{FormKey::character, ch});
        form_key(0, FormKey::next);
        ASSERT_EQ(form_current_field(0), NOTE);
        ASSERT_EQ(form_status(0).kind, FormStatusKind::refusal);
        EXPECT_EQ(form_field_answer(0, NOTE), "NOSUCH");  // kept, to be seen
        EXPECT_EQ(form_cursor(0), 0);
        for (FormKey key : c.keys_first) form_input(0, FormInput{key});
        for (char ch : c.typed_after) form_input(0, FormInput{FormKey::character, ch});
        EXPECT_EQ(form_field_answer(0, NOTE), c.answer);
    }
}

// The answer starts as "Ann" with the cursor at 0, in a field 5 wide. At the full width further
// characters are dropped: insert mode makes "12Ann" from 1 and 2, then refuses the 3 and leaves
// the cursor at 2.
TEST_F(FormEngine, EditingKeysWorkInsideTheFieldsWidth) {
    struct Case {
        const char *what;
        std::vector<FormInput> keys;
        std::string answer;
        int cursor;
    };
    const FormInput bs{FormKey::backspace}, del{FormKey::delete_char}, left{FormKey::left},
        right{FormKey::right}, home{FormKey::home}, end{FormKey::end}, ins{FormKey::toggle_insert},
        clear{FormKey::clear_field};
    auto ch = [](char c) { return FormInput{FormKey::character, c}; };
    const Case cases[] = {
        {"typing overwrites from the start", {ch('B'), ch('o')}, "Bon", 2},
        {"typing past the end appends up to the width", {end, ch('i'), ch('e'), ch('!')}, "Annie", 5},
        {"insert mode inserts", {ins, ch('J')}, "JAnn", 1},
        {"insert mode refuses past the width", {ins, ch('1'), ch('2'), ch('3')}, "12Ann", 2},
        {"backspace erases before the cursor", {end, bs}, "An", 2},
        {"backspace at the start does nothing", {bs}, "Ann", 0},
        {"delete erases at the cursor", {right, del}, "An", 1},
        {"left and right stay inside the answer", {left, right, right, right, right, right}, "Ann", 3},
        {"home and end", {end, home}, "Ann", 0},
        {"clear erases all", {end, clear}, "", 0},
        {"control characters are not typed", {ch('\x1b'), ch('\n'), ch('\x7f'), ch('\x80')}, "Ann", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new form also starts in overwrite mode again, so insert mode switched on in one case
        // does not reach the next.
        clear_all_forms();
        open_small_form(0, {"NAME=Ann"});
        for (const FormInput &k : c.keys) form_input(0, k);
        EXPECT_EQ(form_field_answer(0, NAME), c.answer);
        EXPECT_EQ(form_cursor(0), c.cursor);
    }
}

// The keys arrive as raw bytes, split where a connection might split them. Tab leads from NAME to
// CODE, and Down from the top row to NOTE. The sequence begun after "hi" must be kept until "Z"
// completes it as Shift-Tab, which goes back to CODE.
TEST_F(FormEngine, BytesFromATerminalDriveTheForm) {
    module().answers_to_read = 3;
    open_small_form(0, {});
    form_bytes(0, "Ann\t42\x1b[B");  // Down arrow, in one piece
    form_bytes(0, "hi\x1b[");       // an escape sequence cut in two
    form_bytes(0, "Z");             // Shift-Tab
    EXPECT_EQ(form_current_field(0), CODE);
    // The carriage return ends the form, so the line feed behind it finds none running. The
    // answers can be read by the completion although the choice was QUIT.
    form_bytes(0, "\x1b[Aquit\r\n");  // Up from the top row: round the screen to DONE
    ASSERT_EQ(module().completions.size(), 1u);
    EXPECT_EQ(module().completions[0].saved, 0);
    EXPECT_EQ(module().completions[0].answers, (std::vector<std::string>{"Ann", "42", "hi"}));
}

// The first carriage return ends the form in the middle of the piece. If the rest were still given
// to it, the second one could cause another completion.
TEST_F(FormEngine, BytesAfterTheFormHasEndedAreNotUsedByIt) {
    open_small_form(0, {});
    form_key(0, FormKey::previous);
    form_bytes(0, "SAVE\rmore typing\r");
    EXPECT_EQ(module().completions.size(), 1u);
    EXPECT_FALSE(form_running(0));
}

// A wrong call neither throws nor starts a form: it records one failure naming the service and,
// where it matters, the channel, mode or screen.
TEST_F(FormEngine, ServicesCalledOutOfOrderFailClearlyAndHarmlessly) {
    const Screen screen = form_test::small_screen();
    struct Case {
        const char *what;
        std::function<void()> call;
        std::string failure;
    };
    const Case cases[] = {
        {"form_run without a prepared form", [] { form_run(form_test::scripted_check, nullptr); },
         "form_run: no form prepared on channel 0"},
        {"form_load without a prepared form",
         [] {
             // The literal's written zero ends the item and the implied one ends the area, so
             // sizeof gives 6 + 2 = 8 bytes.
             const char answers[] = "NAME=x\0";
             form_load(nullptr, sizeof answers, answers);
         },
         "form_load: no form prepared on channel 0"},
        {"form_background without a form", [] { form_background(); }, "form_background: no form on channel 0"},
        {"form_room with no screen", [] { form_room_with_screen(nullptr, 28, "A DONE(ALT=SAVE MULTICHOICE)", 1); },
         "form_room mode 1: screen 28 is not in the current message file"},
        {"form_room with a bad mode", [&screen] { form_room_with_screen(&screen, 40, form_test::small_template, 2); },
         "form_room mode 2: the mode must be 0 (size) or 1 (prepare)"},
        {"form_room with a bad template", [&screen] { form_room_with_screen(&screen, 40, "A B C D(", 0); },
         "form_room mode 0: screen 40: field template, position 8:"},
        {"form_room with too few fields", [&screen] { form_room_with_screen(&screen, 40, "DONE(ALT=QUIT MULTICHOICE)", 0); },
         "form_room mode 0: screen 40: it has 4 fields but the template names 1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Failures pile up from call to call; clearing them lets the count of 1 below speak for
        // this case.
        clear_host_failures();
        c.call();
        ASSERT_EQ(host_failures().size(), 1u);
        // Compares the beginning alone, as a message may go on with details, such as the fault
        // found in the template.
        EXPECT_EQ(host_failures()[0].rfind(c.failure, 0), 0u) << host_failures()[0];
        EXPECT_FALSE(form_running(0));
    }
}

// The second preparation fails, since the template names 2 fields for a screen of 4, and it must
// also drop the form prepared before. Otherwise form_run would start that older form. form_fields
// stays usable all the same, because module code writes to it without looking at the result.
TEST_F(FormEngine, AFailedPreparationLeavesASpareDescriptorAndNoStaleForm) {
    const Screen screen = form_test::small_screen();
    ASSERT_GT(form_room_with_screen(&screen, 40, form_test::small_template, 1), 0);
    EXPECT_EQ(form_room_with_screen(&screen, 40, "A DONE(ALT=SAVE MULTICHOICE)", 1), 0);
    ASSERT_NE(form_fields, nullptr);
    form_fields->fields[0].flags |= FORM_FIELD_PROTECTED;  // what a module that locks its first field does next
    clear_host_failures();
    form_run(form_test::scripted_check, form_test::scripted_completion);
    EXPECT_FALSE(form_running(0));
    EXPECT_EQ(host_failures().size(), 1u);
}

// The refusal comes back as size 0 with a recorded failure, and the running form keeps its place
// and its answers.
TEST_F(FormEngine, PreparingAgainWhileAFormRunsLeavesTheRunningFormAlone) {
    open_small_form(0, {"NAME=busy"});
    const Screen screen = form_test::small_screen();
    EXPECT_EQ(form_room_with_screen(&screen, 40, form_test::small_template, 1), 0);
    ASSERT_EQ(host_failures().size(), 1u);
    EXPECT_NE(host_failures()[0].find("a form already runs on channel 0"), std::string::npos);
    EXPECT_TRUE(form_running(0));
    EXPECT_EQ(form_field_answer(0, NAME), "busy");
}

// The prelude clears the error text and the prepared form together, so that neither reaches the
// next routine. A form_run after it has nothing to start.
TEST_F(FormEngine, PreludeForgetsAFormPreparedButNotRun) {
    const Screen screen = form_test::small_screen();
    form_room_with_screen(&screen, 40, form_test::small_template, 1);
    std::strcpy(form_error_text, "old");
    form_prelude();
    EXPECT_STREQ(form_error_text, "");
    EXPECT_EQ(form_state(0), nullptr);
    form_run(form_test::scripted_check, nullptr);
    EXPECT_FALSE(form_running(0));
}

TEST_F(FormEngine, FormLoadNeverReadsPastTheReservedArea) {
    const Screen screen = form_test::small_screen();
    reserve_form_space(45);
    form_room_with_screen(&screen, 40, form_test::small_template, 1);
    std::memset(form_answers, 'A', 45);  // no zero byte anywhere
    // Copies 8 bytes, the terminating zero included. That is then the only zero in the area: the
    // 37 bytes after it are all "A", and a reader looking for the next zero would run on past the
    // end.
    std::memcpy(form_answers, "NAME=ok", 8);
    form_load(form_area, 1000, form_answers);  // a size larger than the area
    // The form runs without a check or a completion; both may be null.
    form_run(nullptr, nullptr);
    EXPECT_EQ(form_field_answer(0, NAME), "ok");
    EXPECT_EQ(reserved_form_space_size(), 45u);
}

}  // namespace
}  // namespace bbshost
