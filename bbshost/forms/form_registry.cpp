// form_registry.cpp - each channel's form slot (form_registry.h).
#include "bbshost/forms/form_registry.h"

#include <map>

namespace bbshost::form_registry {
namespace {

std::map<int16_t, ChannelForms> g_slots;
int16_t g_acting = -1;

}  // namespace

ChannelForms &slot(int16_t channel) { return g_slots[channel]; }

std::shared_ptr<FormState> running(int16_t channel) {
    auto it = g_slots.find(channel);
    if (it == g_slots.end() || !it->second.form || it->second.form->phase != FormPhase::running)
        return nullptr;
    return it->second.form;
}

void clear() { g_slots.clear(); }

int16_t acting_channel() { return g_acting; }
void set_acting_channel(int16_t channel) { g_acting = channel; }

}  // namespace bbshost::form_registry
