// form_test_support.h - what the form tests share: screens written as text
// (through the message file's own screen parser), the shipped screens, a
// small session table, and a module whose check and completion routines the
// test scripts.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bbshost/core/host_context.h"
#include "bbshost/core/screen.h"
#include "velko/host/session.h"

namespace bbshost::form_test {

// The screen of LINES, each run of '_' a field.
Screen screen_of(const std::vector<std::string> &lines);

// A small form: NAME _____, CODE ___, NOTE ________ and DONE ____.
inline const char *const small_template = "NAME CODE NOTE DONE(ALT=SAVE ALT=EDIT ALT=QUIT MULTICHOICE)";
Screen small_screen();

// The field templates of the module's three forms, built the way their
// editors describe them.
std::string rate_form_template();
std::string group_form_template();
std::string class_form_template();

// What the scripted module saw.
struct CheckCall {
    int16_t channel;
    int16_t field;
    std::string answer;
};
struct CompletionCall {
    int16_t channel;
    int16_t saved;
    std::vector<std::string> answers;  // form_answer of every field, read in the completion
    int16_t status;                    // the session status the completion saw
};

struct ScriptedModule {
    // Verdict per field; fields not named get -1. A field mapped to a
    // function lets the test change the answer or call form_notice.
    std::map<int16_t, std::function<int16_t(char *answer)>> checks;
    std::vector<CheckCall> check_calls;
    std::vector<CompletionCall> completions;
    int answers_to_read = 0;  // fields the completion reads back
    std::vector<int16_t> posted;  // channels the completion posted event 3 to
};

// The module the routines below report to.
ScriptedModule &module();
int16_t scripted_check(int16_t field, char *answer);
void scripted_completion(int16_t saved);

// Resets every form, the session table (four channels, status
// SESSION_IN_MODULE), failures, pending output and the scripted module, and
// captures what is flushed to each channel.
class FormFixture : public ::testing::Test {
protected:
    // Every service used here keeps its state in this context.
    ScopedHostContext context_;
    void SetUp() override;
    void TearDown() override;

    // Prepares and runs the small form on CHANNEL with ANSWERS (NAME=value
    // items without their zero bytes), through the C binding as a module
    // does. PROTECT lists fields to protect before form_run.
    void open_small_form(int16_t channel, const std::vector<std::string> &answers,
                         const std::vector<int> &protect = {});

    std::string take_output(int16_t channel);

    SessionRecord sessions_[4]{};
    std::map<int16_t, std::string> output_;
};

// FormFixture with the shipped message file velko.mcv open, so that
// form_room finds the module's screens 28, 29 and 30.
class ShippedScreenFixture : public FormFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Prepares and runs TEMPLATE_TEXT on screen SCREEN on channel 0 as the
    // module's editors do, every answer empty, PROTECT protected, with the
    // scripted module's routines.
    void open_shipped_form(int16_t screen, const std::string &template_text, const std::vector<int> &protect = {});
};

// The index of the field named NAME in TEMPLATE_TEXT; -1 when none is.
int field_index(const std::string &template_text, const std::string &name);

// The answer string of ITEMS: each item and a zero byte, then one more.
std::string answer_string(const std::vector<std::string> &items);

}  // namespace bbshost::form_test
