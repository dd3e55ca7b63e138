// host_context.h - the one owner of a host's state.
//
// Every host service keeps its state in a ServiceState of the host context,
// in the slot named for it below; no service keeps state of its own at file
// scope. The Host owns one context; a test of a single service makes one
// (ScopedHostContext). Closing the context is the host's shutdown: the slots
// are closed and destroyed from the last to the first, so each service
// outlives every service listed after it (the routine calls outlive no one,
// the console log outlives everyone). Host::shutdown closes them down to the
// channels; the rest (console log, clock, captured output) goes with the
// context.
//
// The module's C binding has no context argument: it reaches the current
// context, the one made current by switch_host_context or the innermost live
// ContextScope. The Host makes its own current when it starts and enters it
// again for every call into it, so a module routine always runs with its
// host's context current. Two hosts can live side by side in one process;
// whichever is entered is the one the module sees.
//
// The binding also exports data the module reads directly (the session
// table, the current user, the form area; bbs/host_session.h). They belong
// to the current context: leaving a context saves them into its services and
// entering one publishes that context's values (ServiceState::enter/leave).
#pragma once

#include <array>
#include <cstddef>
#include <memory>

namespace bbshost {

// The slots, in the order the services depend on each other: a service may
// use any service listed before it, also while it is destroyed.
enum class Service : std::size_t {
    core,              // data folder, failures, trace, pending output, console log time
    clock,             // the host clock
    output,            // output routing and capture
    channels,          // the session table, groups and account records
    command_words,     // the command lines being split into words
    events,            // queued channel events and disconnect requests
    plugins,           // the loaded plug-in modules (the Host's)
    loop,              // the event loop (the Host's)
    host_loop,         // the loop that timers and retries run on
    form_terminals,    // each channel's terminal as the forms see it
    form_registry,     // the module's registered forms
    form_engine,       // the form running on each channel
    form_driver,       // keystroke drivers of full-screen forms
    form_binding,      // the form area the module fills
    user_flow,         // held events and the hooks of the user's way through
    database,          // the host database (the Host's)
    active_database,   // the database routine transactions run on
    account_store,     // the accounts (the Host's)
    record_files,      // the module's open record files
    message_files,     // the module's open message files and titles
    descriptions,      // the module descriptions read
    announced_prices,  // the price announced for each channel group
    price_plans,       // the price plans announced for each channel, and what is told of them
    host_classes,      // the host's class file (the Host's)
    kept_classes,      // class lookups kept between routine calls
    charges,           // the charge service: kept charges, last charges
    credit_warnings,   // the low-credit watcher (the Host's)
    modules,           // the started modules and their routines
    module_tools,      // the tools the modules offer (tariff, check) and the report asked for
    routine_calls,     // routine calls waiting for the database
    count
};

class ServiceState {
public:
    virtual ~ServiceState() = default;
    // The context closes: the last work of the service, while every service
    // (this one too) can still be reached. Then the state is destroyed.
    virtual void close() {}
    // The context becomes current: publish what the binding exports.
    virtual void enter() {}
    // The context stops being current (or the state is about to be
    // destroyed): take back what the module may have changed in the
    // binding's exported data, and clear that data.
    virtual void leave() {}
};

// A ServiceState that just owns an object (the Host's loop, database, ...).
template <class T>
struct Held final : ServiceState {
    std::unique_ptr<T> object;
};

class HostContext {
public:
    HostContext() = default;
    // Destroys the services, last slot first (see above), with this context
    // current meanwhile; then the context current before is current again
    // (none, when that was this one).
    ~HostContext();
    HostContext(const HostContext &) = delete;
    HostContext &operator=(const HostContext &) = delete;

    // The state in SLOT, made (default-constructed) on first use. Every use
    // of a slot names the same State type.
    template <class State>
    State &get(Service slot) {
        std::unique_ptr<ServiceState> &state = slots_[static_cast<std::size_t>(slot)];
        if (!state) {
            state = std::make_unique<State>();
            if (current()) state->enter();
        }
        return static_cast<State &>(*state);
    }
    // The state in SLOT, or null when there is none yet.
    template <class State>
    State *find(Service slot) {
        return static_cast<State *>(slots_[static_cast<std::size_t>(slot)].get());
    }

    // Puts OBJECT into SLOT (a Held<T>) and answers it.
    template <class T>
    T &hold(Service slot, std::unique_ptr<T> object) {
        Held<T> &held = get<Held<T>>(slot);
        held.object = std::move(object);
        return *held.object;
    }
    // The object held in SLOT, or null.
    template <class T>
    T *held(Service slot) {
        Held<T> *h = find<Held<T>>(slot);
        return h ? h->object.get() : nullptr;
    }

    // Closes and destroys the services from the last slot down to FIRST
    // (all of them: Service::core), in the order of the destructor.
    void close_down_to(Service first);

    bool current() const;

private:
    friend void switch_host_context(HostContext *to);
    void enter();
    void leave();

    std::array<std::unique_ptr<ServiceState>, static_cast<std::size_t>(Service::count)> slots_{};
};

// The current context; throws std::logic_error when there is none (a host
// service used with no host running).
HostContext &host_context();
// The current context, or null.
HostContext *current_host_context();
// Makes TO current (null: none), leaving the current one.
void switch_host_context(HostContext *to);

// Makes CONTEXT current while it lives, then the one current before again.
class ContextScope {
public:
    explicit ContextScope(HostContext &context);
    ~ContextScope();
    ContextScope(const ContextScope &) = delete;
    ContextScope &operator=(const ContextScope &) = delete;

private:
    HostContext *previous_;
    bool switched_;
};

// A context of its own, current while it lives: for using a few services
// without a whole host (tests, benchmarks).
class ScopedHostContext {
public:
    ScopedHostContext() : scope_(context_) {}
    HostContext &context() { return context_; }

private:
    HostContext context_;
    ContextScope scope_;
};

}  // namespace bbshost
