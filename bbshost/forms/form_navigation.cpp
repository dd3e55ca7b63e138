// form_navigation.cpp - the user leaving a field: the module's check and its
// verdict, moving to the next or previous open field, up or down the screen,
// to the closing choice or the first field, acting on a choice; the host's
// own verdict and form notices (form_engine.h).
#include "bbshost/forms/form_engine.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "bbshost/forms/form_display.h"
#include "bbshost/forms/form_lifecycle.h"
#include "bbshost/forms/form_registry.h"
#include "bbshost/forms/form_spatial.h"

namespace bbshost {
namespace {

constexpr int16_t verdict_accept = -1;
constexpr int16_t verdict_accept_quietly = -2;
constexpr int16_t verdict_refuse = -3;

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

bool same_choice(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

bool offers(const FormFieldDef &field, std::string_view choice) {
    return std::any_of(field.choices.begin(), field.choices.end(),
                       [&](const std::string &c) { return same_choice(c, choice); });
}

bool can_end(const FormFieldDef &field) {
    return field.multichoice && (offers(field, "SAVE") || offers(field, "QUIT"));
}

// "Choose A.", "Choose A or B.", "Choose A, B or C."
std::string choose_text(const std::vector<std::string> &choices) {
    std::string text = "Choose ";
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (i > 0) text += i + 1 == choices.size() ? " or " : ", ";
        text += choices[i];
    }
    return text + ".";
}

void set_error_text(std::string_view text) {
    std::memset(form_error_text, 0, sizeof form_error_text);
    const std::size_t n = std::min(text.size(), sizeof form_error_text - 1);
    std::memcpy(form_error_text, text.data(), n);
}

std::string error_text() { return std::string(form_error_text, strnlen(form_error_text, sizeof form_error_text)); }

// Runs the module's check on FIELD and keeps the answer as the check left it.
// Returns the verdict, other values replaced by the host's own.
int16_t check_field(FormState &form, int field) {
    const std::size_t width = static_cast<std::size_t>(form.definition.fields[field].width);
    std::vector<char> buffer(width + 1, '\0');
    std::string &answer = form.answers[static_cast<std::size_t>(field)];
    std::memcpy(buffer.data(), answer.data(), std::min(answer.size(), width));
    std::memset(form_error_text, 0, sizeof form_error_text);

    int16_t verdict = verdict_accept;
    if (form.check != nullptr) {
        const FORM_CHECK check = form.check;
        char *text = buffer.data();
        invoke_for_form(form, [&verdict, check, field, text] {
            verdict = check(static_cast<int16_t>(field), text);
        });
    }
    const std::string left(buffer.data(), strnlen(buffer.data(), width));
    if (left != answer) {
        answer = left;
        mark_field_dirty(form, field);
    }
    if (form.check == nullptr ||
        (verdict != verdict_accept && verdict != verdict_accept_quietly && verdict != verdict_refuse))
        verdict = default_verdict(form, field, answer.c_str());
    return verdict;
}

// The open field after (STEP 1) or before (STEP -1) FROM, going round the
// end; FROM itself when no other field is open.
int step_field(const FormState &form, int from, int step) {
    const int count = form.field_count();
    for (int k = 1; k <= count; ++k) {
        const int candidate = ((from + step * k) % count + count) % count;
        if (field_open(form, candidate)) return candidate;
    }
    return from;
}

// Moves that go to one place whatever the template order: they do nothing
// when that place is the field the user is in.
bool jumps(FieldMove move) {
    return move == FieldMove::up || move == FieldMove::down || move == FieldMove::done ||
           move == FieldMove::first;
}

// The field MOVE leads to from FROM (ANCHOR: the columns Up and Down aim
// at); FROM when it leads nowhere else.
int destination(const FormState &form, int from, int anchor, FieldMove move) {
    switch (move) {
    case FieldMove::previous: return step_field(form, from, -1);
    case FieldMove::up: return vertical_neighbour(form, from, anchor, VerticalMove::up);
    case FieldMove::down: return vertical_neighbour(form, from, anchor, VerticalMove::down);
    case FieldMove::done: {
        const int closing = closing_field(form);
        return closing < 0 ? from : closing;
    }
    case FieldMove::first: {
        const int first = first_open_field(form);
        return field_open(form, first) ? first : from;
    }
    case FieldMove::next:
    case FieldMove::enter: break;
    }
    return step_field(form, from, 1);
}

// Puts the user into FIELD; ANCHOR (or -1) is kept for the next Up or Down.
void go_to(FormState &form, int field, int anchor) {
    enter_field(form, field);
    form.vertical_anchor = anchor;
}

void refuse(FormState &form) {
    std::string text = error_text();
    if (text.empty()) text = "That answer is not accepted.";
    form.status = {FormStatusKind::refusal, std::move(text)};
    form.status_dirty = true;
    // The answer stays to be seen and mended; typing anew replaces it.
    form.cursor = 0;
    form.replace_on_type = true;
}

}  // namespace

bool field_open(const FormState &form, int field) {
    if (!form.valid_field(field)) return false;
    if (!form.is_protected(field)) return true;
    for (int i = 0; i < form.field_count(); ++i)
        if (!form.is_protected(i)) return false;
    for (int i = form.field_count() - 1; i >= 0; --i)
        if (can_end(form.definition.fields[static_cast<std::size_t>(i)])) return i == field;
    return false;
}

int first_open_field(const FormState &form) {
    for (int i = 0; i < form.field_count(); ++i)
        if (field_open(form, i)) return i;
    return form.field_count() > 0 ? 0 : -1;
}

int closing_field(const FormState &form) {
    for (int i = form.field_count() - 1; i >= 0; --i)
        if (can_end(form.definition.fields[static_cast<std::size_t>(i)]) && field_open(form, i)) return i;
    return -1;
}

std::string chosen_value(const FormState &form, int field, std::string_view answer) {
    if (!form.is_multichoice(field)) return {};
    const std::string_view word = trimmed(answer);
    for (const std::string &choice : form.definition.fields[static_cast<std::size_t>(field)].choices)
        if (same_choice(choice, word)) return choice;
    return {};
}

int16_t default_verdict(const FormState &form, int field, const char *answer) {
    if (!form.is_multichoice(field)) return verdict_accept;
    const std::string_view text = answer == nullptr ? std::string_view() : std::string_view(answer);
    if (!chosen_value(form, field, text).empty()) return verdict_accept;
    set_error_text(choose_text(form.definition.fields[static_cast<std::size_t>(field)].choices));
    return verdict_refuse;
}

bool leave_field(int16_t channel, FieldMove move) {
    const std::shared_ptr<FormState> form = form_registry::running(channel);
    if (!form) return false;
    const int field = form->current;
    if (!form->valid_field(field)) return true;
    const bool vertical = move == FieldMove::up || move == FieldMove::down;
    const int anchor = vertical && form->valid_field(form->vertical_anchor) ? form->vertical_anchor : field;
    if (jumps(move) && destination(*form, field, anchor, move) == field)
        return true;  // nowhere else to go: the user has not left the field

    form->status = {};
    form->status_dirty = true;

    const bool choice_field = form->is_multichoice(field);
    if (choice_field && move != FieldMove::enter && form->answers[static_cast<std::size_t>(field)].empty()) {
        go_to(*form, destination(*form, field, anchor, move), vertical ? anchor : -1);
        return true;  // nothing chosen yet: nothing to check
    }

    const int16_t verdict = check_field(*form, field);
    if (form->phase != FormPhase::running || form_registry::running(channel) != form)
        return true;  // the form ended or was abandoned while the check ran
    if (verdict == verdict_refuse) {
        refuse(*form);
        return true;
    }

    if (move == FieldMove::enter && choice_field) {
        const std::string chosen = chosen_value(*form, field, form->answers[static_cast<std::size_t>(field)]);
        if (same_choice(chosen, "SAVE") || same_choice(chosen, "QUIT")) {
            finish_form(form, same_choice(chosen, "SAVE") ? 1 : 0);
            return true;
        }
        if (same_choice(chosen, "EDIT")) {
            form->answers[static_cast<std::size_t>(field)].clear();
            mark_field_dirty(*form, field);
            enter_field(*form, first_open_field(*form));
            return true;
        }
    }
    // Where to go is asked again: the check may have protected fields.
    go_to(*form, destination(*form, field, anchor, move), vertical ? anchor : -1);
    return true;
}

bool quit_form(int16_t channel) {
    const std::shared_ptr<FormState> form = form_registry::running(channel);
    if (!form) return false;
    finish_form(form, 0);
    return true;
}

bool show_form_notice(int16_t channel, bool bell) {
    FormState *form = mutable_form_state(channel);
    if (form == nullptr) return false;
    form->status = {FormStatusKind::notice, error_text()};
    form->status_dirty = true;
    if (bell) form->bell = true;
    if (form->phase == FormPhase::running) send_form_update(*form);
    return true;
}

}  // namespace bbshost
