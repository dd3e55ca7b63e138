// host_context.cpp - the host context of host_context.h and the one pointer
// to the current one.
#include "bbshost/core/host_context.h"

#include <stdexcept>

namespace bbshost {
namespace {

// The context the module's binding reaches: the one pointer of host state
// that is not inside a context.
HostContext *g_current = nullptr;

}  // namespace

HostContext::~HostContext() {
    HostContext *previous = g_current;
    switch_host_context(this);
    close_down_to(Service::core);
    switch_host_context(previous == this ? nullptr : previous);
}

void HostContext::close_down_to(Service first) {
    const std::size_t lowest = static_cast<std::size_t>(first);
    // A state's destructor may use a service listed before it, which may make
    // that one on first use: sweep until every slot from FIRST on is empty.
    for (bool any = true; any;) {
        any = false;
        for (std::size_t i = slots_.size(); i-- > lowest;) {
            if (!slots_[i]) continue;
            any = true;
            slots_[i]->close();
            if (!slots_[i]) continue;  // closing it closed it
            if (current()) slots_[i]->leave();
            std::unique_ptr<ServiceState> state = std::move(slots_[i]);
            state.reset();
        }
    }
}

bool HostContext::current() const { return g_current == this; }

void HostContext::enter() {
    for (auto &state : slots_)
        if (state) state->enter();
}

void HostContext::leave() {
    for (std::size_t i = slots_.size(); i-- > 0;)
        if (slots_[i]) slots_[i]->leave();
}

HostContext &host_context() {
    if (!g_current) throw std::logic_error("a host service was used with no host running");
    return *g_current;
}

HostContext *current_host_context() { return g_current; }

void switch_host_context(HostContext *to) {
    if (g_current == to) return;
    if (g_current) g_current->leave();
    g_current = to;
    if (to) to->enter();
}

ContextScope::ContextScope(HostContext &context) : previous_(g_current), switched_(g_current != &context) {
    if (switched_) switch_host_context(&context);
}

ContextScope::~ContextScope() {
    if (switched_) switch_host_context(previous_);
}

}  // namespace bbshost
