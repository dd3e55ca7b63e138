// form_driver.cpp - keystrokes on a running form and questions about it
// (form_driver.h).
#include "bbshost/forms/form_driver.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "bbshost/core/host_context.h"
#include "bbshost/forms/form_display.h"
#include "bbshost/forms/form_engine.h"
#include "bbshost/forms/form_keys.h"
#include "bbshost/forms/form_registry.h"
#include "bbshost/forms/form_terminal.h"

namespace bbshost {
namespace {

struct ChannelDecoder {
    uint64_t serial = 0;  // the form the decoder's state belongs to
    FormKeyDecoder decoder;
};

struct KeyDecoders final : ServiceState {
    std::map<int16_t, ChannelDecoder> decoders;
};

KeyDecoders &decoders_state() { return host_context().get<KeyDecoders>(Service::form_driver); }

bool printable(char c) { return c >= 0x20 && c <= 0x7e; }

std::string &current_answer(FormState &form) {
    return form.answers[static_cast<std::size_t>(form.current)];
}

int current_width(const FormState &form) {
    return form.definition.fields[static_cast<std::size_t>(form.current)].width;
}

// A blank at a MULTICHOICE field puts in the choice after the one shown.
void next_choice(FormState &form) {
    const std::vector<std::string> &choices =
        form.definition.fields[static_cast<std::size_t>(form.current)].choices;
    const std::string shown = chosen_value(form, form.current, current_answer(form));
    auto it = std::find(choices.begin(), choices.end(), shown);
    const std::size_t next = it == choices.end() ? 0 : static_cast<std::size_t>(it - choices.begin() + 1) % choices.size();
    current_answer(form) = choices[next].substr(0, static_cast<std::size_t>(current_width(form)));
    form.cursor = static_cast<int>(current_answer(form).size());
}

bool starts_with(std::string_view text, std::string_view prefix) {
    if (prefix.size() > text.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// A letter or digit at a MULTICHOICE field picks the first choice that
// starts with what has been typed there (S: SAVE; S, A, V: still SAVE), or,
// when nothing does, with this letter alone. Returns false when C is for
// the answer as text: no choice starts with it and nothing is chosen yet, or
// the field holds text that names no choice.
bool pick_choice(FormState &form, char c) {
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    std::string &answer = current_answer(form);
    if (!answer.empty() && chosen_value(form, form.current, answer).empty()) return false;
    const std::vector<std::string> &choices =
        form.definition.fields[static_cast<std::size_t>(form.current)].choices;
    const auto first_with = [&choices](std::string_view prefix) -> const std::string * {
        for (const std::string &choice : choices)
            if (starts_with(choice, prefix)) return &choice;
        return nullptr;
    };
    std::string typed = form.choice_typed + c;
    const std::string *choice = first_with(typed);
    if (choice == nullptr) {
        typed.assign(1, c);
        choice = first_with(typed);
    }
    if (choice == nullptr) {
        if (answer.empty()) return false;
        form.bell = true;  // no choice starts so: the one chosen stays
        return true;
    }
    form.choice_typed = typed;
    answer = choice->substr(0, static_cast<std::size_t>(current_width(form)));
    form.cursor = static_cast<int>(answer.size());
    mark_field_dirty(form, form.current);
    return true;
}

void put_character(FormState &form, char c) {
    std::string &answer = current_answer(form);
    const std::size_t width = static_cast<std::size_t>(current_width(form));
    const std::size_t at = static_cast<std::size_t>(form.cursor);
    if (!form.insert_mode && at < answer.size()) {
        answer[at] = c;
    } else if (answer.size() < width) {
        answer.insert(at, 1, c);
    } else {
        form.bell = true;  // the field is full
        return;
    }
    form.cursor = std::min(form.cursor + 1, static_cast<int>(width));
}

// Applies an editing key to the current field. Returns false for keys that
// are not editing keys.
bool edit(FormState &form, const FormInput &input) {
    std::string &answer = current_answer(form);
    const int length = static_cast<int>(answer.size());
    form.cursor = std::clamp(form.cursor, 0, length);
    const bool open = field_open(form, form.current);
    const bool replace = std::exchange(form.replace_on_type, false);
    switch (input.key) {
    case FormKey::character:
        if (!open || !printable(input.character)) return true;
        if (replace) {
            answer.clear();
            form.cursor = 0;
        }
        if (form.is_multichoice(form.current)) {
            if (input.character == ' ') {
                form.choice_typed.clear();
                next_choice(form);
                break;
            }
            if (pick_choice(form, input.character)) return true;
        }
        form.choice_typed.clear();
        put_character(form, input.character);
        break;
    case FormKey::backspace:
        if (!open || form.cursor == 0) return true;
        answer.erase(static_cast<std::size_t>(form.cursor - 1), 1);
        --form.cursor;
        break;
    case FormKey::delete_char:
        if (!open || form.cursor >= length) return true;
        answer.erase(static_cast<std::size_t>(form.cursor), 1);
        break;
    case FormKey::clear_field:
        if (!open) return true;
        answer.clear();
        form.cursor = 0;
        break;
    case FormKey::left: form.cursor = std::max(form.cursor - 1, 0); return true;
    case FormKey::right: form.cursor = std::min(form.cursor + 1, length); return true;
    case FormKey::home: form.cursor = 0; return true;
    case FormKey::end: form.cursor = length; return true;
    case FormKey::toggle_insert: form.insert_mode = !form.insert_mode; return true;
    default: return false;
    }
    mark_field_dirty(form, form.current);
    return true;
}

// The keys that leave the field, and where they go.
struct MoveKey {
    FormKey key;
    FieldMove move;
};

constexpr std::array<MoveKey, 7> move_keys{{
    {FormKey::next, FieldMove::next},
    {FormKey::previous, FieldMove::previous},
    {FormKey::enter, FieldMove::enter},
    {FormKey::up, FieldMove::up},
    {FormKey::down, FieldMove::down},
    {FormKey::done, FieldMove::done},
    {FormKey::first, FieldMove::first},
}};

std::optional<FieldMove> move_of(FormKey key) {
    for (const MoveKey &k : move_keys)
        if (k.key == key) return k.move;
    return std::nullopt;
}

// CHANNEL's decoder for FORM, started afresh for each new form.
FormKeyDecoder &decoder_for(int16_t channel, const FormState &form) {
    ChannelDecoder &entry = decoders_state().decoders[channel];
    if (entry.serial != form.serial) {
        entry.serial = form.serial;
        entry.decoder.reset();
    }
    return entry.decoder;
}

// Applies INPUTS to FORM, stopping when it is no longer the running form.
void apply(int16_t channel, const std::shared_ptr<FormState> &form, const std::vector<FormInput> &inputs) {
    for (const FormInput &input : inputs) {
        if (form_registry::running(channel) != form) break;  // the form ended: what follows is not for it
        form_input(channel, input);
    }
}

}  // namespace

bool form_input(int16_t channel, FormInput input) {
    const std::shared_ptr<FormState> form = form_registry::running(channel);
    if (!form) return false;
    if (input.key == FormKey::quit) {
        FormActionScope scope(channel);
        quit_form(channel);
        return true;
    }
    if (channel_form_fit(channel) != FormFit::fits) {
        // Not drawn: keys would change what the user cannot see. The redraw
        // key asks again why.
        if (input.key == FormKey::redraw) tell_form_unfit(*form, true);
        return true;
    }
    FormActionScope scope(channel);
    if (!form->valid_field(form->current)) return true;
    if (form->status.kind != FormStatusKind::none) {  // a message lasts until the next key
        form->status = {};
        form->status_dirty = true;
    }
    if (input.key != FormKey::character) form->choice_typed.clear();
    switch (input.key) {
    case FormKey::redraw: form->painted = false; break;
    default:
        if (const std::optional<FieldMove> move = move_of(input.key))
            leave_field(channel, *move);
        else
            edit(*form, input);
        break;
    }
    return true;
}

bool form_key(int16_t channel, FormKey key) { return form_input(channel, {key, 0}); }

bool form_type(int16_t channel, std::string_view text) {
    for (const char c : text)
        if (!form_input(channel, {FormKey::character, c})) return false;
    return true;
}

bool form_choose(int16_t channel, std::string_view choice) {
    const std::shared_ptr<FormState> form = form_registry::running(channel);
    if (!form || !form->is_multichoice(form->current)) return false;
    FormActionScope scope(channel);
    std::string text;
    for (const char c : choice.substr(0, std::min(choice.size(), static_cast<std::size_t>(current_width(*form)))))
        if (printable(c)) text += c;
    current_answer(*form) = text;
    form->cursor = static_cast<int>(text.size());
    mark_field_dirty(*form, form->current);
    leave_field(channel, FieldMove::enter);
    return true;
}

bool form_bytes(int16_t channel, std::string_view bytes) {
    const std::shared_ptr<FormState> form = form_registry::running(channel);
    if (!form) {
        decoders_state().decoders.erase(channel);
        return false;
    }
    apply(channel, form, decoder_for(channel, *form).feed(bytes));
    return true;
}

bool form_bytes_timeout(int16_t channel) {
    const std::shared_ptr<FormState> form = form_registry::running(channel);
    if (!form) {
        decoders_state().decoders.erase(channel);
        return false;
    }
    apply(channel, form, decoder_for(channel, *form).timeout());
    return true;
}

bool form_bytes_pending(int16_t channel) {
    const std::shared_ptr<FormState> form = form_registry::running(channel);
    return form && decoder_for(channel, *form).pending();
}

int form_current_field(int16_t channel) {
    const auto form = form_registry::running(channel);
    return form ? form->current : -1;
}

int form_cursor(int16_t channel) {
    const auto form = form_registry::running(channel);
    return form ? form->cursor : 0;
}

std::string form_field_answer(int16_t channel, int field) {
    const FormState *form = form_state(channel);
    if (form == nullptr || !form->valid_field(field)) return {};
    return form->answers[static_cast<std::size_t>(field)];
}

FormStatusLine form_status(int16_t channel) {
    const FormState *form = form_state(channel);
    return form == nullptr ? FormStatusLine{} : form->status;
}

}  // namespace bbshost
