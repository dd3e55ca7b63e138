// host.cpp - start-up, running and shutdown of the Host (host.h).
#include "bbshost/runtime/host.h"

#include <fmt/format.h>

#include <csignal>
#include <cstdio>

#include "bbshost/accounts/account_logon.h"
#include "bbshost/accounts/account_schema.h"
#include "bbshost/accounts/account_store.h"
#include "bbshost/accounts/class_book.h"
#include "bbshost/accounts/host_accounts.h"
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
#include "bbshost/runtime/startup_checks.h"
#include "bbshost/sessions/channel_events.h"
#include "bbshost/sessions/channel_output.h"
#include "bbshost/sessions/channels.h"
#include "bbshost/tools/module_tools_service.h"

namespace bbshost {
namespace {

Host *g_host = nullptr;

std::string joined(const std::vector<std::string> &lines) {
    std::string text;
    for (const std::string &line : lines) text += "\n  " + line;
    return text;
}

}  // namespace

struct Host::Plugins {
    std::vector<Plugin> loaded;
};

std::vector<int16_t> channel_groups_of(const HostConfig &config) {
    std::vector<int16_t> groups;
    for (const ChannelRange &r : effective_channel_ranges(config)) {
        if (groups.size() < size_t(r.first) + size_t(r.count)) groups.resize(size_t(r.first) + size_t(r.count), 0);
        for (int16_t i = 0; i < r.count; ++i) groups[size_t(r.first) + size_t(i)] = r.group;
    }
    return groups;
}

Host::Host(HostConfig config) : config_(std::move(config)), plugins_(std::make_unique<Plugins>()) {
    if (g_host) throw HostError("a host is already running in this process");
    g_host = this;
    try {
        start();
    } catch (...) {
        close_everything();
        g_host = nullptr;
        throw;
    }
}

Host::~Host() {
    shutdown();
    if (g_host == this) g_host = nullptr;
}

void Host::start() {
    if (auto faults = validate_host_config(config_); !faults.empty())
        throw HostError("the host configuration is not usable:" + joined(faults));
    if (!std::filesystem::is_directory(config_.data_folder))
        throw HostError(fmt::format("data folder {} does not exist; create it with `bbshost init {}`",
                                    config_.data_folder.string(), config_.data_folder.string()));
    if (auto faults = check_data_folder(config_); !faults.empty())
        throw HostError("the data folder cannot be used:" + joined(faults));
    set_data_folder(config_.data_folder);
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
    loop_ = std::make_unique<EventLoop>(clock);
    set_host_loop(loop_.get());

    try {
        database_ = std::make_unique<Database>(config_.data_folder, Database::Create::Never);
        check_account_schema(database_->handle());
    } catch (const std::exception &e) {
        throw HostError(fmt::format("cannot open the host database in {}: {}", config_.data_folder.string(), e.what()));
    }
    set_active_database(database_.get());
    accounts_ = std::make_unique<AccountStore>(*database_);
    set_account_store(accounts_.get());
    if (!config_.charging.warn_minutes.empty()) {
        warnings_ = std::make_unique<CreditWarnings>(*database_, *accounts_, config_.charging.warn_minutes);
        set_logon_hook([warnings = warnings_.get()](int16_t channel) { warnings->logged_on(channel); });
    }

    if (!open_host_class_file())
        throw HostError("cannot open the host's class file:" + joined(host_failures()));
    RecordFile *class_file = record_file_of(host_class_file);
    if (!class_file) throw HostError("cannot open the host's class file");
    classes_ = std::make_unique<ClassBook>(*class_file);
    if (const RecordFileLayout *layout = known_file_layout(HOST_CLASS_FILE)) keep_view(*class_file, *layout);

    start_modules();

    // Every file is attached now: super-journals of commits cut short by a
    // kill that no journal names any more are litter.
    for (const std::string &name : database_->remove_orphan_super_journals())
        host_log(fmt::format("removed the stale super-journal {}", name));
    // From here on the event loop runs: it never waits for a lock another
    // process holds (routine_call.h, charge_backlog.h).
    database_->set_busy_wait(0);
}

void Host::start_modules() {
    for (const std::string &name : config_.modules) {
        InitRoutine init = static_module_init(name);
        if (!init) {
            const std::filesystem::path path = config_.module_dir / (name + ".so");
            try {
                plugins_->loaded.emplace_back(path, name);
            } catch (const ModuleError &e) {
                throw HostError(e.what());
            }
            init = plugins_->loaded.back().init();
        }
        try {
            start_module(name, init);
        } catch (const ModuleError &e) {
            throw HostError(e.what());
        }
    }
}

int Host::run() {
    // A caller who drops the connection while the host writes must not stop
    // the host: writes then fail with EPIPE instead.
    std::signal(SIGPIPE, SIG_IGN);
    loop_->stop_on_signals({SIGINT, SIGTERM});
    loop_->run_until_stopped();
    const int signal = loop_->last_signal();
    shutdown();
    return signal;
}

void Host::on_shutdown(std::function<void()> hook) { shutdown_hooks_.push_back(std::move(hook)); }

void Host::shutdown() {
    if (shut_down_) return;
    shut_down_ = true;
    for (auto it = shutdown_hooks_.rbegin(); it != shutdown_hooks_.rend(); ++it) {
        try {
            (*it)();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "bbshost: at shutdown: %s\n", e.what());
        }
    }
    try {
        for (int16_t c = 0; c < channel_count; ++c) end_session(c);
        shut_down_modules();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bbshost: at shutdown: %s\n", e.what());
    }
    close_everything();
}

void Host::close_everything() noexcept {
    host_clock().set_seconds_per_read(0);
    host_clock().set_holidays({});
    host_clock().set_zone(TimeZone());
    clear_waiting_routine_calls();
    forget_module_tools();
    forget_modules();
    set_logon_hook(nullptr);
    warnings_.reset();
    set_account_store(nullptr);
    classes_.reset();
    try {
        close_all_record_files();
        close_all_message_files();
        clear_module_descriptions();
    } catch (...) {
    }
    accounts_.reset();
    set_active_database(nullptr);
    database_.reset();
    clear_channel_queues();
    reset_user_flow();
    set_routine_invoker(nullptr);
    clear_all_forms();
    release_form_space();
    clear_pending_output();
    set_host_loop(nullptr);
    loop_.reset();
    plugins_->loaded.clear();
    clear_channels();
}

namespace {

void check_free_for_logon(int16_t channel) {
    if (!valid_channel(channel)) throw HostError(fmt::format("log on: there is no channel {}", channel));
    if (session_of(channel).status >= SESSION_MENU)
        throw HostError(fmt::format("log on: channel {} has a user already", channel));
}

}  // namespace

LogonOutcome Host::log_on(int16_t channel, const UserLogon &user) {
    check_free_for_logon(channel);
    return log_on_user(channel, user);
}

LogonOutcome Host::log_on(int16_t channel, const Account &account) {
    check_free_for_logon(channel);
    return log_on_user(channel, user_logon_of(account), LogonCheck::balance);
}

int16_t Host::enter_module(int16_t channel, const std::string &name, std::string_view rest) {
    const int16_t number = module_number(name);
    return number == 0 ? int16_t(-1) : enter_module(channel, number, rest);
}

int16_t Host::enter_module(int16_t channel, int16_t number, std::string_view rest) {
    return bbshost::enter_module(channel, number, rest);
}

int16_t Host::module_line(int16_t channel, std::string_view line) { return bbshost::module_line(channel, line); }

void Host::log_off(int16_t channel) {
    end_session(channel);
    deliver_queued();
}

}  // namespace bbshost
