// form_registry.cpp - each channel's form slot (form_registry.h).
#include "bbshost/forms/form_registry.h"

#include <map>

#include "bbshost/core/host_context.h"

namespace bbshost::form_registry {
namespace {

// Maps channel numbers to forms within the host context's service state. slot() inserts an empty
// entry when there is none, while running() only looks one up and adds nothing.
struct FormSlots final : ServiceState {
    std::map<int16_t, ChannelForms> slots;
    int16_t acting = -1;
};

FormSlots &slots_state() { return host_context().get<FormSlots>(Service::form_registry); }

}  // namespace

ChannelForms &slot(int16_t channel) { return slots_state().slots[channel]; }

std::shared_ptr<FormState> running(int16_t channel) {
    FormSlots &fs = slots_state();
    auto it = fs.slots.find(channel);
    if (it == fs.slots.end() || !it->second.form || it->second.form->phase != FormPhase::running)
        return nullptr;
    // The copy is another owner, so the form outlives a replaced slot.
    return it->second.form;
}

// References obtained from slot() dangle after this; the acting channel is kept.
void clear() { slots_state().slots.clear(); }

int16_t acting_channel() { return slots_state().acting; }
void set_acting_channel(int16_t channel) { slots_state().acting = channel; }

}  // namespace bbshost::form_registry
