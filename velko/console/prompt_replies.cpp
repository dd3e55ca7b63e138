/* prompt_replies.cpp - the number prompts as a table (prompt_replies.h). */
#include "velko/console/prompt_replies.h"

#include "velko/console/menus.h"
#include "velko/console/rate_delete.h"
#include "velko/core/records.h"
#include "velko/forms/group_form.h"
#include "velko/forms/rate_form.h"

namespace {

/* One prompt: where 'P' leads, the range of valid numbers, what a valid
 * number does and what repeats the prompt. */
typedef struct NumberPrompt {
    // Its result becomes the reply's result, so it must return 1 to keep the user in the module.
    int16_t (*back)(void);
    // Both bounds are inclusive: 1 and 16 are each accepted at the group prompt.
    int16_t lowest;
    int16_t highest;
    void (*accept)(int16_t number);
    int16_t (*again)(void);
} NumberPrompt;

// Gives show_main_menu, which returns nothing, the signature that the back field needs.
int16_t back_to_main_menu(void) {
    show_main_menu();
    return 1;
}

// Fixes the edit mode so that the call fits the one-argument accept field.
void edit_schedule(int16_t rate) { open_rate_form(RATE_FORM_MODE_EDIT, rate); }

const NumberPrompt edit_prompt = {show_rate_menu, RATE_LOWEST, RATE_HIGHEST, edit_schedule,
                                  prompt_edit_rate};
const NumberPrompt delete_prompt = {show_rate_menu, RATE_LOWEST, RATE_HIGHEST,
                                    delete_rate_schedule, prompt_delete_rate};
const NumberPrompt group_prompt = {back_to_main_menu, 1, GROUP_COUNT, open_group_form,
                                   prompt_group};

int16_t answer_prompt(const NumberPrompt &prompt, int16_t character, int16_t number) {
    // Keeps the low byte only, so a sign-extended character compares by its unsigned value: -1
    // becomes 255.
    unsigned char letter = static_cast<unsigned char>(character & 0xFF);
    // Letters go before the number, so "5 X" leaves without acting on the 5. Only capitals match;
    // any other character falls through to the range test.
    if (letter == 'P') return prompt.back();
    if (letter == 'X') return 0;
    if (number >= prompt.lowest && number <= prompt.highest) {
        prompt.accept(number);
        return 1;
    }
    // Prints the prompt and sets its sub-state again, so 32501 at the edit prompt simply asks once
    // more.
    return prompt.again();
}

}  // namespace

int16_t edit_rate_reply(int16_t character, int16_t number) {
    return answer_prompt(edit_prompt, character, number);
}

int16_t delete_rate_reply(int16_t character, int16_t number) {
    return answer_prompt(delete_prompt, character, number);
}

int16_t group_reply(int16_t character, int16_t number) {
    return answer_prompt(group_prompt, character, number);
}
