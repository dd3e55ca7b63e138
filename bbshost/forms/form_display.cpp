// form_display.cpp - sending a form's screen to its channel (form_display.h).
#include "bbshost/forms/form_display.h"

#include <fmt/format.h>

#include <algorithm>

#include "bbshost/core/host_core.h"
#include "bbshost/forms/form_registry.h"
#include "bbshost/forms/form_render.h"
#include "bbshost/forms/form_terminal.h"

namespace bbshost {
namespace {

void send(int16_t channel, const std::string &bytes) {
    if (bytes.empty()) return;
    pending_output(channel) += bytes;
    flush_pending_output(channel);
}

}  // namespace

void send_form_update(FormState &form) {
    if (form.phase != FormPhase::running) return;
    if (form_registry::acting_channel() == form.channel) return;
    if (channel_form_fit(form.channel) != FormFit::fits) {
        // Nothing is drawn on a terminal that cannot show the form; once it
        // can, the whole screen is painted.
        form.painted = false;
        tell_form_unfit(form, false);
        return;
    }
    const std::string bytes = form.painted ? render_update(form) : render_full(form);
    form.painted = true;
    std::fill(form.dirty_fields.begin(), form.dirty_fields.end(), false);
    form.status_dirty = false;
    form.bell = false;
    send(form.channel, bytes);
}

void send_form_close(int16_t channel) { send(channel, render_close()); }

FormActionScope::FormActionScope(int16_t channel)
    : channel_(channel), outer_(form_registry::acting_channel()) {
    form_registry::set_acting_channel(channel);
}

FormActionScope::~FormActionScope() {
    form_registry::set_acting_channel(outer_);
    if (outer_ == channel_) return;
    try {
        if (const auto form = form_registry::running(channel_)) send_form_update(*form);
    } catch (const std::exception &e) {
        // A destructor must not throw: the front end's failure to send is
        // recorded, and the next update paints the whole screen.
        if (const auto form = form_registry::running(channel_)) form->painted = false;
        host_fail(fmt::format("form screen of channel {}: {}", channel_, e.what()));
    }
}

}  // namespace bbshost
