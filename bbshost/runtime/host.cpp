// host.cpp - start-up, running and shutdown of the Host (host.h).
#include "bbshost/runtime/host.h"

#include <fmt/format.h>

#include <csignal>

#include "bbshost/accounts/account_logon.h"
#include "bbshost/accounts/account_schema.h"
#include "bbshost/accounts/account_store.h"
#include "bbshost/accounts/class_book.h"
#include "bbshost/accounts/host_accounts.h"
#include "bbshost/audit/audit_journal.h"
#include "bbshost/charging/credit_warnings.h"
#include "bbshost/clock/time_zone.h"
#include "bbshost/core/host_core.h"
#include "bbshost/forms/form_binding.h"
#include "bbshost/forms/form_engine.h"
#include "bbshost/messages/message_service.h"
#include "bbshost/messages/module_description.h"
#include "bbshost/modules/module_files.h"
#include "bbshost/modules/module_registry.h"
#include "bbshost/modules/routine_call.h"
#include "bbshost/records/database.h"
#include "bbshost/records/known_files.h"
#include "bbshost/records/record_binding.h"
#include "bbshost/records/sync_count.h"
#include "bbshost/runtime/startup_checks.h"
#include "bbshost/sessions/channel_events.h"
#include "bbshost/sessions/channel_output.h"
#include "bbshost/sessions/channels.h"
#include "bbshost/tools/module_tools_service.h"

namespace bbshost {
namespace {

// Brings the host's services up one on another inside a HostContext, and takes them down in the
// opposite order. The constructor runs start(), which turns a problem it finds into a HostError;
// shutdown() instead logs what goes wrong and carries on closing. Between the two, run() turns the
// event loop, and the calls for users forward to free functions that work on the current context,
// so each enters a ContextScope first. The context owns the services, while the hooks set here
// look them up again when they fire.
std::string joined(const std::vector<std::string> &lines) {
    std::string text;
    for (const std::string &line : lines) text += "\n  " + line;
    return text;
}

// The low-credit watcher of CONTEXT with the marks MINUTES: none for an empty
// list; the one there is keeps its callers' state when the marks change.
void set_credit_warnings(HostContext &context, const std::vector<int> &minutes) {
    CreditWarnings *warnings = context.held<CreditWarnings>(Service::credit_warnings);
    if (minutes.empty()) {
        if (auto *held = context.find<Held<CreditWarnings>>(Service::credit_warnings)) held->object.reset();
    } else if (warnings) {
        warnings->set_marks(minutes);
    } else {
        context.hold(Service::credit_warnings,
                     std::make_unique<CreditWarnings>(*context.held<Database>(Service::database),
                                                      *context.held<AccountStore>(Service::account_store), minutes));
    }
}

}  // namespace

// The ranges may come in any order, since the table grows to the highest end seen so far. Ranges
// of 2 channels from 0 in group 1 and 3 channels from 2 in group 4 give 1, 1, 4, 4, 4. A channel
// that no range covers would read as group 0, and a negative first channel would wrap in the
// size_t casts, hence the need for a validated configuration.
std::vector<int16_t> channel_groups_of(const HostConfig &config) {
    std::vector<int16_t> groups;
    for (const ChannelRange &r : effective_channel_ranges(config)) {
        if (groups.size() < size_t(r.first) + size_t(r.count)) groups.resize(size_t(r.first) + size_t(r.count), 0);
        for (int16_t i = 0; i < r.count; ++i) groups[size_t(r.first) + size_t(i)] = r.group;
    }
    return groups;
}

Host::Host(HostConfig config) : context_(std::make_unique<HostContext>()), config_(std::move(config)) {
    // The new host is the current one until another is entered. When
    // start-up fails, destroying the context undoes what was done.
    switch_host_context(context_.get());
    try {
        // A throw from here means ~Host never runs, so shutdown() is not called and only the
        // members' destructors clean up.
        start();
    } catch (HostError &e) {
        // The trace is copied while the context still exists; the plain throw below passes on this
        // same object with the trace in it.
        if (trace_on()) e.trace = trace_log();
        throw;
    }
}

Host::~Host() { shutdown(); }

EventLoop &Host::loop() { return *context_->held<EventLoop>(Service::loop); }
Database &Host::database() { return *context_->held<Database>(Service::database); }
AccountStore &Host::accounts() { return *context_->held<AccountStore>(Service::account_store); }
ClassBook &Host::classes() { return *context_->held<ClassBook>(Service::host_classes); }

void Host::start() {
    if (auto faults = validate_host_config(config_); !faults.empty())
        throw HostError("the host configuration is not usable:" + joined(faults));
    if (!std::filesystem::is_directory(config_.data_folder))
        throw HostError(fmt::format("data folder {} does not exist; create it with `bbshost init {}`",
                                    config_.data_folder.string(), config_.data_folder.string()));
    if (auto faults = check_data_folder(config_); !faults.empty())
        throw HostError("the data folder cannot be used:" + joined(faults));
    set_data_folder(config_.data_folder);
    set_trace(config_.trace);
    clear_host_failures();
    const FailureCollection collecting;  // start-up failures end in the HostError

    HostClock &clock = host_clock();
    clock.set_zone(TimeZone(config_.clock.zone));
    clock.set_holidays(config_.holidays);
    switch (config_.clock.mode) {
    case ClockMode::wall: clock.use_wall(); break;
    case ClockMode::settable: clock.use_settable(*parse_moment(config_.clock.start), config_.clock.speed); break;
    case ClockMode::manual: clock.use_manual(*parse_moment(config_.clock.start)); break;
    }
    clock.set_seconds_per_read(config_.clock.seconds_per_read);

    set_log_time_source([] { return format_moment(host_clock().time_of_day()); });
    setup_channels(channel_groups_of(config_));
    install_output_routing();
    // Form checks and completions run through the one routine-call wrapper;
    // a user who goes while a form runs has the form abandoned.
    set_routine_invoker([](int16_t channel, const std::function<void()> &routine) {
        call_for_channel(channel, routine);
    });
    set_form_abandon_hook([](int16_t channel) { abandon_form(channel); });
    HostContext &context = *context_;
    set_host_loop(&context.hold(Service::loop, std::make_unique<EventLoop>(clock)));

    // The disk syncs are counted by thread (sync_figures): a connection
    // opened from here on goes through the counting VFS.
    install_sync_count();
    Database *database = nullptr;
    try {
        database = &context.hold(Service::database,
                                 std::make_unique<Database>(config_.data_folder, Database::Create::Never,
                                                           config_.background_commits
                                                               ? Database::Threads::owner_and_committer
                                                               : Database::Threads::owner));
        check_account_schema(database->handle());
    } catch (const std::exception &e) {
        throw HostError(fmt::format("cannot open the host database in {}: {}", config_.data_folder.string(), e.what()));
    }
    set_active_database(database);
    try {
        install_host_journal(*database, context);
    } catch (const std::exception &e) {
        throw HostError(fmt::format("cannot set up the audit journal in {}: {}", config_.data_folder.string(), e.what()));
    }
    AccountStore &accounts = context.hold(Service::account_store, std::make_unique<AccountStore>(*database));
    set_account_store(&accounts);
    set_credit_warnings(context, config_.charging.warn_minutes);
    // The watcher is looked up at each logon: while there is none (no marks),
    // the hook does nothing.
    set_logon_hook([](int16_t channel) {
        if (CreditWarnings *warnings = host_context().held<CreditWarnings>(Service::credit_warnings))
            warnings->logged_on(channel);
    });

    if (!open_host_class_file())
        throw HostError("cannot open the host's class file:" + joined(host_failures()));
    RecordFile *class_file = record_file_of(host_class_file);
    if (!class_file) throw HostError("cannot open the host's class file");
    if (const std::string why = keep_host_classes(); !why.empty())
        throw HostError("cannot read the host's class file: " + why);
    context.hold(Service::host_classes, std::make_unique<ClassBook>(*class_file));
    if (const RecordFileLayout *layout = known_file_layout(HOST_CLASS_FILE)) keep_view(*class_file, *layout);

    start_modules();

    // Every file is attached now: super-journals of commits cut short by a
    // kill that no journal names any more are litter.
    for (const std::string &name : database->remove_orphan_super_journals())
        host_log(fmt::format("removed the stale super-journal {}", name));
    // From here on the event loop runs: it never waits for a lock another
    // process holds (routine_call.h, charge_backlog.h).
    database->set_busy_wait(0);
    if (config_.background_commits) {
        // The commit thread wakes the loop when a commit has ended; the loop
        // then ends its routine (the console log, the listeners, the output).
        // A wake that comes after its commit was settled (by the next use of
        // the files) leaves the commit handed over since running. Either
        // way, what waited for the commit goes on: it need not have been a
        // routine's, whose own end would have seen to that.
        EventLoop *loop = &this->loop();
        database->start_background_commits([loop] {
            loop->post([] {
                Database *db = active_database();
                if (!db) return;
                db->settle_ended();
                commit_ended_on_thread();
            });
        });
    }
    loop_syncs_at_start_ = syncs_on_this_thread();
}

Host::SyncFigures Host::sync_figures() {
    SyncFigures figures;
    figures.on_loop = syncs_on_this_thread() - loop_syncs_at_start_;
    if (const Database *db = context_->held<Database>(Service::database)) {
        figures.on_commit_thread = db->commit_thread_syncs();
        figures.commit_waits = db->commit_waits().count;
        figures.commit_wait_us = db->commit_waits().total_us;
    }
    return figures;
}

void Host::start_modules() {
    // Owned by the context, so a plug-in's code stays loaded until the services close, which is
    // after shut_down_modules() has called into it.
    std::vector<Plugin> &plugins = context_->hold(Service::plugins, std::make_unique<std::vector<Plugin>>());
    for (const std::string &name : config_.modules) {
        const auto linked = config_.linked_modules.find(name);
        // A null routine in linked_modules counts as no entry: HELLO is then loaded from HELLO.so
        // in module_dir like any module not linked in.
        InitRoutine init = linked == config_.linked_modules.end() ? nullptr : linked->second;
        if (!init) {
            const std::filesystem::path path = config_.module_dir / (name + ".so");
            try {
                plugins.emplace_back(path, name);
            } catch (const ModuleError &e) {
                throw HostError(e.what());
            }
            init = plugins.back().init();
        }
        try {
            // Modules start in the order configured, and the first that fails ends start-up; those
            // after it are not tried.
            start_module(name, init);
        } catch (const ModuleError &e) {
            throw HostError(e.what());
        }
    }
}

int Host::run() {
    const ContextScope scope(*context_);
    EventLoop &loop = this->loop();
    // A caller who drops the connection while the host writes must not stop
    // the host: writes then fail with EPIPE instead.
    std::signal(SIGPIPE, SIG_IGN);
    loop.stop_on_signals({SIGINT, SIGTERM});
    loop.on_signal(SIGHUP, [this] { reload(); });
    // Serving starts here: what start-up wrote after the host was made (a
    // web console's table in a new folder, say) is not counted as serving.
    loop_syncs_at_start_ = syncs_on_this_thread();
    loop.run_until_stopped();
    const int signal = loop.last_signal();
    shutdown();
    return signal;
}

// The hooks are walked once, so one added after shutdown() is never called.
void Host::on_shutdown(std::function<void()> hook) { shutdown_hooks_.push_back(std::move(hook)); }

void Host::set_config_source(std::string name, std::function<HostConfig()> read) {
    config_name_ = std::move(name);
    read_config_ = std::move(read);
}

void Host::reload() {
    const ContextScope scope(*context_);
    if (!read_config_) {
        host_log("SIGHUP: this host has no configuration file to read again");
        return;
    }
    const std::string stays = fmt::format("{} not re-read; the running configuration stays", config_name_);
    try {
        const HostConfig next = read_config_();
        host_log(changes_line(config_name_, reconfigure(next)));
    } catch (const std::exception &e) {
        host_log(fmt::format("{}: {}", stays, e.what()));
    }
}

ConfigChanges Host::reconfigure(const HostConfig &next) {
    const ContextScope scope(*context_);
    if (auto faults = validate_host_config(next); !faults.empty()) {
        std::string text;
        for (const std::string &fault : faults) text += (text.empty() ? " " : "; ") + fault;
        throw HostError("the configuration is not usable:" + text);
    }
    const ConfigChanges changes = config_changes(config_, next);
    if (changes.applied.empty() || shut_down_) return changes;
    // Between routines: the low-credit watcher's state is that of the
    // routines on file.
    if (Database *db = active_database()) db->settle();
    config_ = with_live_parts(config_, next);
    host_clock().set_holidays(config_.holidays);
    set_credit_warnings(*context_, config_.charging.warn_minutes);
    for (const auto &hook : reconfigure_hooks_) hook(config_);
    return changes;
}

void Host::on_reconfigure(std::function<void(const HostConfig &)> hook) {
    reconfigure_hooks_.push_back(std::move(hook));
}

void Host::shutdown() {
    if (shut_down_) return;
    shut_down_ = true;
    const ContextScope scope(*context_);
    // A commit still running ends first, and its routine with it; what
    // shutdown writes commits on this thread.
    if (Database *db = active_database(); db && db->background_commits()) {
        db->stop_background_commits();
        const SyncFigures syncs = sync_figures();
        host_log(fmt::format("disk syncs while serving: {} on the event loop, {} on the commit thread; the "
                             "loop waited {} time(s) for a running commit, {:.1f} ms in all",
                             syncs.on_loop, syncs.on_commit_thread, syncs.commit_waits,
                             double(syncs.commit_wait_us) / 1000.0));
    }
    for (auto it = shutdown_hooks_.rbegin(); it != shutdown_hooks_.rend(); ++it) {
        try {
            (*it)();
        } catch (const std::exception &e) {
            host_log(fmt::format("at shutdown: {}", e.what()));
        }
    }
    try {
        for (int16_t c = 0; c < channel_count; ++c) end_session(c);
        shut_down_modules();
    } catch (const std::exception &e) {
        host_log(fmt::format("at shutdown: {}", e.what()));
    }
    // Every service closes, the last started first (host_context.h); the
    // console log, the clock and the output captured stay until the Host goes.
    context_->close_down_to(Service::channels);
}

namespace {

void check_free_for_logon(int16_t channel) {
    // Tested first, so that session_of() is asked only about a channel that exists. A session
    // whose status is still below SESSION_MENU counts as free.
    if (!valid_channel(channel)) throw HostError(fmt::format("log on: there is no channel {}", channel));
    if (session_of(channel).status >= SESSION_MENU)
        throw HostError(fmt::format("log on: channel {} has a user already", channel));
}

}  // namespace

LogonOutcome Host::log_on(int16_t channel, const UserLogon &user) {
    const ContextScope scope(*context_);
    check_free_for_logon(channel);
    return log_on_user(channel, user);
}

LogonOutcome Host::log_on(int16_t channel, const Account &account) {
    const ContextScope scope(*context_);
    check_free_for_logon(channel);
    return log_on_user(channel, user_logon_of(account), LogonCheck::balance);
}

int16_t Host::enter_module(int16_t channel, const std::string &name, std::string_view rest) {
    const ContextScope scope(*context_);
    const int16_t number = module_number(name);
    // A module number of 0 means the name was not found and becomes the -1 that callers test for.
    // Otherwise the int16_t argument selects the overload below, whose second ContextScope enters
    // the same context again.
    return number == 0 ? int16_t(-1) : enter_module(channel, number, rest);
}

int16_t Host::enter_module(int16_t channel, int16_t number, std::string_view rest) {
    const ContextScope scope(*context_);
    // The qualification is needed: a plain enter_module would find this member and call itself
    // without end. module_line below does the same.
    return bbshost::enter_module(channel, number, rest);
}

int16_t Host::module_line(int16_t channel, std::string_view line) {
    const ContextScope scope(*context_);
    return bbshost::module_line(channel, line);
}

void Host::log_off(int16_t channel) {
    const ContextScope scope(*context_);
    end_session(channel);
    // Follows end_session() so that whatever that call queued goes out before log_off returns.
    deliver_queued();
}

}  // namespace bbshost
