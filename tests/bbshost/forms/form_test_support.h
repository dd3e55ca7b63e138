// form_test_support.h - what the form tests share: screens written as text
// (through the message file's own screen parser), a small form and a grid
// form of the tests' own, a small session table, and a module whose check
// and completion routines the test scripts.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bbs/host_session.h"
#include "bbshost/core/host_context.h"
#include "bbshost/core/screen.h"
#include "bbshost/forms/form_driver.h"

namespace bbshost::form_test {

// The screen of LINES, each run of '_' a field.
Screen screen_of(const std::vector<std::string> &lines);

// A small form: NAME _____, CODE ___, NOTE ________ and DONE ____.
inline const char *const small_template = "NAME CODE NOTE DONE(ALT=SAVE ALT=EDIT ALT=QUIT MULTICHOICE)";
Screen small_screen();

// A grid form: HEAD above the grid, four rows of five fields A..E, and DONE
// under the first column.
//
//    Grid          Head ____          HEAD over column D
//      ____ ____ ____ ____ ____       A1 B1 C1 D1 E1
//      ...                            .. to A4 B4 C4 D4 E4
//    Done: ____                       DONE under column A
//
// Template order: HEAD, A1 .. E1, .., A4 .. E4, DONE.
Screen grid_screen();
std::string grid_template();
inline constexpr int grid_rows = 4;
inline constexpr int grid_columns = 5;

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

    // Prepares and runs SCREEN with TEMPLATE_TEXT on channel 0, every answer
    // empty, PROTECT protected, with the scripted module's routines.
    void open_form(const Screen &screen, const std::string &template_text,
                   const std::vector<int> &protect = {});

    std::string take_output(int16_t channel);

    SessionRecord sessions_[4]{};
    std::map<int16_t, std::string> output_;
};

// One move of a table of moves: from the field named FROM, KEY leads to the
// field named TO.
struct MoveCase {
    const char *from;
    FormKey key;
    const char *to;
};

// "B2 Up -> B1".
std::string describe(const MoveCase &move);

// The index of the field named NAME in TEMPLATE_TEXT; -1 when none is.
int field_index(const std::string &template_text, const std::string &name);

// The answer string of ITEMS: each item and a zero byte, then one more.
std::string answer_string(const std::vector<std::string> &items);

}  // namespace bbshost::form_test
