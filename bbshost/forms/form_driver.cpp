// form_driver.cpp - keystrokes on a running form and questions about it
// (form_driver.h).
#include "bbshost/forms/form_driver.h"

#include <algorithm>
#include <map>

#include "bbshost/forms/form_display.h"
#include "bbshost/forms/form_engine.h"
#include "bbshost/forms/form_keys.h"
#include "bbshost/forms/form_registry.h"

namespace bbshost {
namespace {

struct ChannelDecoder {
    uint64_t serial = 0;  // the form the decoder's state belongs to
    FormKeyDecoder decoder;
};

std::map<int16_t, ChannelDecoder> g_decoders;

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
    switch (input.key) {
    case FormKey::character:
        if (!open || !printable(input.character)) return true;
        if (input.character == ' ' && form.is_multichoice(form.current))
            next_choice(form);
        else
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

}  // namespace

bool form_input(int16_t channel, FormInput input) {
    const std::shared_ptr<FormState> form = form_registry::running(channel);
    if (!form) return false;
    FormActionScope scope(channel);
    if (!form->valid_field(form->current)) return true;
    if (form->status.kind != FormStatusKind::none) {  // a message lasts until the next key
        form->status = {};
        form->status_dirty = true;
    }
    switch (input.key) {
    case FormKey::next:
    case FormKey::down: leave_field(channel, FieldMove::next); break;
    case FormKey::previous:
    case FormKey::up: leave_field(channel, FieldMove::previous); break;
    case FormKey::enter: leave_field(channel, FieldMove::enter); break;
    case FormKey::redraw: form->painted = false; break;
    default: edit(*form, input); break;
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
        g_decoders.erase(channel);
        return false;
    }
    ChannelDecoder &entry = g_decoders[channel];
    if (entry.serial != form->serial) {
        entry.serial = form->serial;
        entry.decoder.reset();
    }
    for (const FormInput &input : entry.decoder.feed(bytes)) {
        const std::shared_ptr<FormState> now = form_registry::running(channel);
        if (now != form) break;  // the form ended: what follows is not for it
        form_input(channel, input);
    }
    return true;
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
