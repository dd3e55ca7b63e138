// form_engine.cpp - the life of each channel's form: preparing, loading,
// running, ending and abandoning it, and calling module routines for it
// (form_engine.h).
#include "bbshost/forms/form_engine.h"

#include "bbshost/core/host_context.h"
#include "bbshost/forms/answer_area.h"
#include "bbshost/forms/form_display.h"
#include "bbshost/forms/form_lifecycle.h"
#include "bbshost/forms/form_registry.h"

namespace bbshost {
namespace {

// Keeps one form slot per channel and takes the form in it through prepared, running and ended.
// prepare_form fills the slot, run_form starts what it holds, and finish_form, abandon_form or
// discard_prepared_form empties it; loading and running are refused unless the form is still only
// prepared. Two things outside the form change along with it: form_fields points at a form's
// header once it is prepared and whenever a routine runs for it, and the session status reads
// SESSION_IN_FORM while it runs.
struct FormEngineState final : ServiceState {
    RoutineInvoker invoker;
    uint64_t serial = 0;
};

FormEngineState &engine_state() { return host_context().get<FormEngineState>(Service::form_engine); }

// Without a table, or with CHANNEL outside it, current_user stands in, but only for the current
// channel. Null is an ordinary result, and the callers then leave the status alone.
SessionRecord *session_record(int16_t channel) {
    if (session_table != nullptr && channel >= 0 && channel < channel_count)
        return &session_table[channel];
    if (channel == current_channel) return current_user;
    return nullptr;
}

void default_invoke(int16_t channel, const std::function<void()> &routine) {
    const int16_t old_channel = current_channel;
    SessionRecord *const old_user = current_user;
    current_channel = channel;
    if (session_table != nullptr && channel >= 0 && channel < channel_count)
        current_user = &session_table[channel];
    routine();
    current_channel = old_channel;
    current_user = old_user;
}

// Puts the session status back from SESSION_IN_FORM to what it was before
// the form ran.
void restore_session_status(FormState &form) {
    if (!form.status_saved) return;
    form.status_saved = false;
    SessionRecord *session = session_record(form.channel);
    // A status that something else set while the form ran is kept; only SESSION_IN_FORM is
    // replaced.
    if (session != nullptr && session->status == SESSION_IN_FORM) session->status = form.saved_status;
}

void let_go_of_fields(const FormState &form) {
    // The pointer may by now belong to another channel's form, so it is cleared only when it
    // points at this one.
    if (form_fields == &form.header) form_fields = nullptr;
}

}  // namespace

void set_routine_invoker(RoutineInvoker invoker) { engine_state().invoker = std::move(invoker); }

void invoke_for_form(FormState &form, const std::function<void()> &routine) {
    FormEngineState &es = engine_state();
    // The lambda holds references to the caller's form and routine, so an invoker has to run it
    // before it returns, not store it. form_fields is set inside it, after whatever the invoker
    // sets up first.
    auto call = [&form, &routine] {
        form_fields = &form.header;
        routine();
    };
    if (es.invoker)
        es.invoker(form.channel, call);
    else
        default_invoke(form.channel, call);
}

FormState *prepare_form(int16_t channel, FormDefinition definition) {
    form_registry::ChannelForms &slot = form_registry::slot(channel);
    if (slot.form && slot.form->phase == FormPhase::running) return nullptr;
    if (slot.form) let_go_of_fields(*slot.form);

    auto form = std::make_shared<FormState>();
    form->channel = channel;
    form->serial = ++engine_state().serial;
    form->definition = std::move(definition);
    const std::size_t count = form->definition.fields.size();
    form->answers.assign(count, std::string());
    form->descriptors.assign(count, FormFieldDescriptor{});
    for (std::size_t i = 0; i < count; ++i) {
        const FormFieldDef &field = form->definition.fields[i];
        FormFieldDescriptor &d = form->descriptors[i];
        d.row = static_cast<int16_t>(field.row);
        d.column = static_cast<int16_t>(field.column);
        d.width = static_cast<int16_t>(field.width);
        // One more than the width, like the buffer check_field hands to a check: a field of width
        // 8 has size 9, with room for the terminating zero.
        d.size = static_cast<int16_t>(field.width + 1);
        d.kind = field.multichoice ? FORM_FIELD_MULTICHOICE : FORM_FIELD_TEXT;
        d.flags = 0;
    }
    form->header.count = static_cast<int16_t>(count);
    // No field is current until run_form calls enter_field.
    form->header.current = -1;
    // This points into the vector's own storage, so descriptors must not be resized while the form
    // lives.
    form->header.fields = form->descriptors.data();
    form->dirty_fields.assign(count, false);

    slot.form = form;
    form_fields = &form->header;
    return form.get();
}

bool load_form_answers(int16_t channel, const char *area, std::size_t size) {
    form_registry::ChannelForms &slot = form_registry::slot(channel);
    // Answers can be loaded only between prepare_form and run_form; a running form keeps what the
    // user has typed.
    if (!slot.form || slot.form->phase != FormPhase::prepared) return false;
    load_answer_area(slot.form->definition, area, size, slot.form->answers);
    return true;
}

bool mark_form_background(int16_t channel) {
    form_registry::ChannelForms &slot = form_registry::slot(channel);
    if (!slot.form) return false;
    slot.form->background = true;
    if (slot.form->phase == FormPhase::running) {
        // A form that already runs has had its first paint, so it is marked unpainted and sent
        // again. One that is only prepared just keeps the flag until run_form.
        slot.form->painted = false;
        send_form_update(*slot.form);
    }
    return true;
}

bool run_form(int16_t channel, FORM_CHECK check, FORM_COMPLETION completion) {
    form_registry::ChannelForms &slot = form_registry::slot(channel);
    if (!slot.form || slot.form->phase != FormPhase::prepared) return false;
    FormState &form = *slot.form;
    form.phase = FormPhase::running;
    form.check = check;
    form.completion = completion;
    // With no session record status_saved stays false, and restore_session_status later does
    // nothing.
    if (SessionRecord *session = session_record(channel)) {
        form.saved_status = session->status;
        form.status_saved = true;
        session->status = SESSION_IN_FORM;
    }
    form.status = {};
    form.painted = false;
    // The field is entered before the update is sent, so the first paint already has a current
    // field. A form without fields gets -1 here and runs with none.
    enter_field(form, first_open_field(form));
    send_form_update(form);
    return true;
}

void enter_field(FormState &form, int field) {
    if (form.valid_field(form.current)) mark_field_dirty(form, form.current);
    form.current = form.valid_field(field) ? field : -1;
    form.header.current = static_cast<int16_t>(form.current);
    form.cursor = 0;
    form.replace_on_type = false;
    form.vertical_anchor = -1;
    form.choice_typed.clear();
    if (form.valid_field(form.current)) mark_field_dirty(form, form.current);
    form.status_dirty = true;
}

// FORM must be a pointer the caller holds itself, as in leave_field and quit_form. A reference to
// the slot's own pointer would turn null at the reset below, while the form is still needed.
void finish_form(const std::shared_ptr<FormState> &form, int16_t saved) {
    form_registry::ChannelForms &slot = form_registry::slot(form->channel);
    form->phase = FormPhase::ended;
    // This comes before the completion, so a form the completion starts saves the real earlier
    // status and not SESSION_IN_FORM.
    restore_session_status(*form);
    // With the slot empty, the completion can prepare and run another form on the same channel.
    if (slot.form == form) slot.form.reset();
    send_form_close(form->channel);
    if (form->completion != nullptr) {
        // While the completion runs, form_answer reads this form; afterwards
        // (also when the routine call throws) the channel forgets it.
        struct EndingGuard {
            int16_t channel;
            // Usually null. When a form ends inside another completion on this channel, the outer
            // form becomes the ending one again afterwards.
            std::shared_ptr<FormState> outer;
            ~EndingGuard() { form_registry::slot(channel).ending = std::move(outer); }
        } guard{form->channel, slot.ending};
        form_registry::slot(form->channel).ending = form;
        const FORM_COMPLETION completion = form->completion;
        invoke_for_form(*form, [completion, saved] { completion(saved); });
    }
    // If the completion prepared a new form, form_fields points at that one and stays.
    let_go_of_fields(*form);
}

bool discard_prepared_form(int16_t channel) {
    form_registry::ChannelForms &slot = form_registry::slot(channel);
    if (!slot.form || slot.form->phase != FormPhase::prepared) return false;
    let_go_of_fields(*slot.form);
    slot.form.reset();
    return true;
}

bool abandon_form(int16_t channel) {
    form_registry::ChannelForms &slot = form_registry::slot(channel);
    if (!slot.form) return false;
    // This copy keeps the form alive for the steps below. A leave_field whose check led here holds
    // its own copy and sees the ended phase when the check returns.
    const std::shared_ptr<FormState> form = std::move(slot.form);
    slot.form.reset();
    form->phase = FormPhase::ended;
    restore_session_status(*form);
    let_go_of_fields(*form);
    return true;
}

void clear_all_forms() {
    form_registry::clear();
    form_registry::set_acting_channel(-1);
    form_fields = nullptr;
}

const FormState *form_state(int16_t channel) { return mutable_form_state(channel); }

FormState *mutable_form_state(int16_t channel) {
    form_registry::ChannelForms &slot = form_registry::slot(channel);
    // The ending form goes first, even when its completion has already put a new form in the slot.
    if (slot.ending) return slot.ending.get();
    return slot.form.get();
}

bool form_running(int16_t channel) { return form_registry::running(channel) != nullptr; }

void mark_field_dirty(FormState &form, int field) {
    if (form.valid_field(field)) form.dirty_fields[static_cast<std::size_t>(field)] = true;
}

}  // namespace bbshost
