// test_host.cpp - the test host of test_host.h.
#include "bbshost/runtime/test_host.h"

#include <fmt/format.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <fstream>

#include "bbshost/accounts/account_schema.h"
#include "bbshost/accounts/account_store.h"
#include "bbshost/accounts/class_book.h"
#include "bbshost/clock/host_clock.h"
#include "bbshost/core/host_core.h"
#include "bbshost/messages/module_description.h"
#include "bbshost/modules/module_files.h"
#include "bbshost/records/database.h"
#include "bbshost/records/known_files.h"
#include "bbshost/records/record_file.h"
#include "bbshost/sessions/channel_output.h"
#include "bbshost/sessions/channels.h"

#ifndef BBSHOST_SOURCE_DATA
#define BBSHOST_SOURCE_DATA "data"
#endif

namespace bbshost {
namespace {

std::filesystem::path make_temp_name() {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = (std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / "bbshost-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw HostError("cannot make a temporary folder for the test host");
    std::filesystem::remove(pattern);  // make_test_data_folder makes it again
    return pattern;
}

}  // namespace

void make_test_data_folder(const std::filesystem::path &folder, const std::filesystem::path &source_data,
                           const std::vector<TestClass> &classes) {
    if (std::filesystem::exists(folder)) throw HostError(fmt::format("{} exists already", folder.string()));
    std::filesystem::create_directories(folder);
    // Every module SOURCE_DATA describes, as `bbshost init` adds it: its
    // description and message file copied, the record files it declares made.
    for (const std::string &module : described_modules(source_data)) {
        const ModuleDescription description = parse_module_description(source_data / (module + ".MDF"));
        std::filesystem::copy_file(source_data / (module + ".MDF"), folder / (module + ".MDF"));
        if (std::filesystem::exists(source_data / description.message_file))
            std::filesystem::copy_file(source_data / description.message_file, folder / description.message_file);
        std::vector<std::filesystem::path> made;
        create_declared_files(folder, description, made);
    }
    for (const KnownFile &file : known_files()) create_known_file(folder, file);
    Database db(folder, Database::Create::IfMissing);
    create_account_schema(db.handle());
    RecordFile class_file(db, folder / std::string(HOST_CLASS_FILE), HOST_CLASS_RECORD_SIZE);
    ClassBook book(class_file);
    for (const TestClass &c : classes) book.add(c.name, c.name + " class", c.post_paid);
}

TestHost::TestHost(TestHostOptions options) : keep_folder_(options.keep_folder) {
    folder_ = make_temp_name();
    try {
        make_test_data_folder(folder_, options.source_data.empty() ? BBSHOST_SOURCE_DATA : options.source_data,
                              options.classes);
        for (const auto &[name, contents] : options.files) std::ofstream(folder_ / name, std::ios::binary) << contents;
        HostConfig config;
        config.data_folder = folder_;
        config.channels = options.channels;
        config.clock.mode = ClockMode::manual;
        config.clock.start = options.start;
        config.clock.zone = options.zone;
        config.clock.seconds_per_read = options.seconds_per_read;
        config.holidays = options.holidays;
        config.charging = options.charging;
        clear_static_modules();
        for (const auto &[name, init] : options.modules) {
            register_static_module(name, init);
            config.modules.push_back(name);
        }
        for (const std::string &name : options.plugins) config.modules.push_back(name);
        config.module_dir = options.module_dir;
        clear_trace();
        set_trace(options.trace);
        host_ = std::make_unique<Host>(std::move(config));
    } catch (...) {
        set_trace(false);
        if (!keep_folder_) std::filesystem::remove_all(folder_);
        throw;
    }
}

TestHost::~TestHost() {
    host_.reset();
    clear_static_modules();
    clear_output_routing();
    set_trace(false);
    clear_trace();
    host_clock().use_wall();
    if (!keep_folder_) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

LogonOutcome TestHost::log_on(int16_t channel, const TestUser &user) {
    if (!host_->accounts().find(user.user_id)) {
        NewAccount account;
        account.user_id = user.user_id;
        account.class_name = user.class_name;
        account.password = "test-password-" + user.user_id;
        account.sysop = user.sysop;
        account.rate_console = user.rate_console;
        account.balance = user.credits;
        host_->accounts().add(account, format_moment(host_clock().time_of_day()));
    }
    UserLogon logon;
    logon.user_id = user.user_id;
    logon.class_name = user.class_name;
    logon.sysop = user.sysop;
    logon.rate_console = user.rate_console;
    logon.account_word = user.account_word;
    return host_->log_on(channel, logon);
}

int16_t TestHost::enter_module(int16_t channel, const std::string &name, std::string_view rest) {
    if (name.empty()) return host_->enter_module(channel, int16_t(1), rest);
    return host_->enter_module(channel, name, rest);
}

int16_t TestHost::send_line(int16_t channel, std::string_view line) { return host_->module_line(channel, line); }

void TestHost::log_off(int16_t channel) { host_->log_off(channel); }

void TestHost::advance(int64_t seconds) { host_->loop().advance_seconds(seconds); }

std::string TestHost::take_output(int16_t channel) { return take_captured_output(channel); }

std::string TestHost::pending(int16_t channel) { return pending_output(channel); }

SessionRecord &TestHost::session(int16_t channel) { return session_of(channel); }
AccountRecord &TestHost::account(int16_t channel) { return account_record_of(channel); }

int64_t TestHost::balance(const std::string &user_id) {
    auto account = host_->accounts().find(user_id);
    return account ? account->balance : -1;
}

void TestHost::trace(bool on) { set_trace(on); }

std::vector<std::string> TestHost::take_trace() {
    std::vector<std::string> log = trace_log();
    clear_trace();
    return log;
}

void TestHost::shutdown() { host_->shutdown(); }

}  // namespace bbshost
