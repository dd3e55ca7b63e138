/* input_routine.cpp - the console's state machine (input_routine.h). */
#include "velko/console/input_routine.h"

#include "velko/console/menu_commands.h"
#include "velko/console/menus.h"
#include "velko/console/prompt_replies.h"
#include "velko/core/message_numbers.h"
#include "velko/core/module_data.h"

namespace {

/* What a sub-state reads from the line and who handles it. */
typedef enum StateInput { READ_IGNORED_CHARACTER, READ_CHARACTER, READ_NUMBER_THEN_CHARACTER } StateInput;

// The input kind decides which handler is called, and run_pass does not test the pointer: a
// READ_NUMBER_THEN_CHARACTER row needs on_reply, the other kinds need on_character.
typedef struct ConsoleState {
    int16_t substate;
    StateInput input;
    int16_t (*on_character)(int16_t character);
    int16_t (*on_reply)(int16_t character, int16_t number);
} ConsoleState;

int16_t enter_console(int16_t) {
    show_main_menu();
    return 1;
}

// Row 0 must stay the entry state, because state_of falls back to it; the order of the other rows
// does not matter.
const ConsoleState console_states[] = {
    {SUBSTATE_ENTRY, READ_IGNORED_CHARACTER, enter_console, nullptr},
    {SUBSTATE_MAIN_MENU, READ_CHARACTER, main_menu_command, nullptr},
    {SUBSTATE_RATE_MENU, READ_CHARACTER, rate_menu_command, nullptr},
    {SUBSTATE_EDIT_PROMPT, READ_NUMBER_THEN_CHARACTER, nullptr, edit_rate_reply},
    {SUBSTATE_DELETE_PROMPT, READ_NUMBER_THEN_CHARACTER, nullptr, delete_rate_reply},
    {SUBSTATE_GROUP_PROMPT, READ_NUMBER_THEN_CHARACTER, nullptr, group_reply},
};

/* A sub-state outside the table is treated as entering the module, so the
 * pass takes a word and the loop ends with the line. */
const ConsoleState &state_of(int16_t substate) {
    for (const ConsoleState &state : console_states) {
        if (state.substate == substate) return state;
    }
    return console_states[0];
}

int16_t run_pass(void) {
    // Looked up anew on each pass, so a sub-state set while handling one word decides how the next
    // word of the same line is read.
    const ConsoleState &state = state_of(current_user->substate);
    switch (state.input) {
        case READ_NUMBER_THEN_CHARACTER: {
            // The number is taken from the line before the character, although the handler
            // receives them in the opposite order.
            int16_t number = next_command_number();
            int16_t character = next_command_char();
            return state.on_reply(character, number);
        }
        case READ_CHARACTER:
            return state.on_character(next_command_char());
        case READ_IGNORED_CHARACTER:
        default:
            next_command_char();
            return state.on_character(0);
    }
}

}  // namespace

int16_t input_routine(void) {
    // Selected before the access checks because the refusal message is printed from this file.
    select_message_file(velko_message_file);
    if ((current_user->flags & SESSION_FLAG_SYSOP) == 0) {
        flush_output(current_channel);
        return 0;
    }
    if ((current_account->flags & ACCOUNT_FLAG_RATE_CONSOLE) == 0) {
        print_message(MSG_NO_CONSOLE);
        flush_output(current_channel);
        return 0;
    }
    for (;;) {
        begin_commands();
        // A 0 is tested before the remaining words are, so anything typed after a leaving command
        // is not run.
        if (run_pass() == 0) {
            end_input();
            return 0;
        }
        // Tested after the pass, not before it: an empty line still gets one pass, which is how
        // the entry state can show the main menu without any typed command.
        if (commands_done() != 0) break;
    }
    flush_output(current_channel);
    return 1;
}
