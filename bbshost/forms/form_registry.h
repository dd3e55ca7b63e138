// form_registry.h - where the engine keeps each channel's form (inside the
// forms library only). A form is shared while module routines run for it, so
// that a form abandoned or replaced meanwhile stays valid until the caller
// lets go of it.
#pragma once

#include <cstdint>
#include <memory>

#include "bbshost/forms/form_state.h"

namespace bbshost::form_registry {

struct ChannelForms {
    std::shared_ptr<FormState> form;    // prepared or running
    std::shared_ptr<FormState> ending;  // its completion is being called
};

// CHANNEL's slot, made when first asked for.
ChannelForms &slot(int16_t channel);
// CHANNEL's running form, or null.
std::shared_ptr<FormState> running(int16_t channel);
void clear();

// The channel whose input the driver is applying, or -1: its screen updates
// wait until the input is done (form_display.h).
int16_t acting_channel();
void set_acting_channel(int16_t channel);

}  // namespace bbshost::form_registry
