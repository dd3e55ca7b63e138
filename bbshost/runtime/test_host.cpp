// test_host.cpp - the test host of test_host.h.
#include "bbshost/runtime/test_host.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <fstream>

#include "bbshost/accounts/account_schema.h"
#include "bbshost/accounts/account_store.h"
#include "bbshost/journal/journal_service.h"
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

#ifndef TEST_HOST_SOURCE_DATA
// Builds a throwaway host for a test and drives its channels. make_test_data_folder fills a new
// folder with module files, record files, the database and user classes; the TestHost constructor
// then turns its options into a HostConfig and starts a Host on that folder, so the folder has to
// be complete first. Methods that touch channels, accounts, the clock or the trace enter this
// host's context, which is what lets several hosts share one test. Output is read after settle, so
// that a commit still running has finished its routine.
#define TEST_HOST_SOURCE_DATA "data"
#endif

namespace bbshost {
namespace {

// Copies NAME from FROM to TO when FROM has it; true when it did.
bool copy_if_there(const std::filesystem::path &from, const std::filesystem::path &to, const std::string &name) {
    // An empty NAME is tested first because FROM / "" would name the folder itself. The target
    // must not exist yet: copy_file without options throws instead of overwriting.
    if (name.empty() || !std::filesystem::exists(from / name)) return false;
    std::filesystem::copy_file(from / name, to / name);
    return true;
}

}  // namespace

std::filesystem::path source_tree_data_folder() { return TEST_HOST_SOURCE_DATA; }

void make_test_data_folder(const std::filesystem::path &folder, const std::filesystem::path &source_data,
                           const std::vector<std::string> &modules, const std::vector<TestClass> &classes) {
    if (std::filesystem::exists(folder)) throw HostError(fmt::format("{} exists already", folder.string()));
    std::filesystem::create_directories(folder);
    // Each module SOURCE_DATA describes, as `bbshost init` adds it: its
    // description and message file copied, the record files it declares made.
    for (const std::string &module : modules) {
        const std::string name = module + ".MDF";
        // A module without a description is passed over whole, so no message file is copied and no
        // record files are made for it.
        if (!copy_if_there(source_data, folder, name)) continue;
        const ModuleDescription description = parse_module_description(folder / name);
        // The result is ignored: a description that names no message file, or one that SOURCE_DATA
        // lacks, is no error here.
        copy_if_there(source_data, folder, description.message_file);
        std::vector<std::filesystem::path> made;
        create_declared_files(folder, description, made);
    }
    for (const KnownFile &file : known_files()) create_known_file(folder, file);
    // Declared before class_file and book, so it is destroyed after them; all three are gone when
    // the function returns, before the constructor starts a Host on the same folder.
    Database db(folder, Database::Create::IfMissing);
    create_account_schema(db.handle());
    RecordFile class_file(db, folder / std::string(HOST_CLASS_FILE), HOST_CLASS_RECORD_SIZE);
    ClassBook book(class_file);
    // The second argument is derived from the name: "USER" gives "USER class".
    for (const TestClass &c : classes) book.add(c.name, c.name + " class", c.post_paid);
}

TestHost::TestHost(TestHostOptions options) : root_("bbshost-test"), folder_(root_ / "data") {
    // Done before anything below can throw, so the folder of a start-up that fails is kept for
    // inspection too.
    if (options.keep_folder) root_.keep();
    HostConfig config;
    // Linked modules enter config.modules ahead of the plug-ins, and that list gives the start
    // order. A plug-in gets no entry in linked_modules.
    for (const auto &[name, init] : options.modules) {
        config.linked_modules[name] = init;
        config.modules.push_back(name);
    }
    for (const std::string &name : options.plugins) config.modules.push_back(name);
    make_test_data_folder(folder_, options.source_data.empty() ? source_tree_data_folder() : options.source_data,
                          config.modules, options.classes);
    // Written after the folder is made, so a file of the same name copied from the source data is
    // replaced. A description supplied here comes too late for make_test_data_folder to create the
    // record files it declares.
    for (const auto &[name, contents] : options.files) std::ofstream(folder_ / name, std::ios::binary) << contents;
    config.data_folder = folder_;
    config.channels = options.channels;
    config.clock.mode = ClockMode::manual;
    config.clock.start = options.start;
    config.clock.zone = options.zone;
    config.background_commits = options.background_commits;
    config.clock.seconds_per_read = options.seconds_per_read;
    config.holidays = options.holidays;
    config.charging = options.charging;
    config.module_dir = options.module_dir;
    config.trace = options.trace;
    host_ = std::make_unique<Host>(std::move(config));
    // The start-up trace is kept for the first take.
    if (options.trace) trace_ = std::make_unique<TraceCapture>(host_->context(), TraceCapture::Start::keeping);
}

TestHost::~TestHost() {
    // The capture's destructor enters the host's context to switch the trace off, so it must go
    // before the host that owns that context.
    trace_.reset();
    host_.reset();
}

LogonOutcome TestHost::log_on(int16_t channel, const TestUser &user) {
    const ContextScope scope(host_->context());
    // An existing account is left as it is: logging USER1 on again with credits = 500 does not
    // change its balance. The class and flags in the logon below are still taken from USER each
    // time.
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
    const ContextScope scope(host_->context());
    // With no name given, the module is chosen by number, 1 being the first.
    if (name.empty()) return host_->enter_module(channel, int16_t(1), rest);
    return host_->enter_module(channel, name, rest);
}

int16_t TestHost::send_line(int16_t channel, std::string_view line) { return host_->module_line(channel, line); }

void TestHost::log_off(int16_t channel) { host_->log_off(channel); }

void TestHost::advance(int64_t seconds) {
    const ContextScope scope(host_->context());
    host_->loop().advance_seconds(seconds);
    // What the ticks charged is folded into host.db, for readers of it.
    fold_charges_now(FOLD_NOW_WAIT_MS);
}

void TestHost::settle() {
    const ContextScope scope(host_->context());
    host_->database().settle();
    fold_charges_now(FOLD_NOW_WAIT_MS);
}

std::string TestHost::take_output(int16_t channel) {
    settle();  // a routine whose commit still runs has its output sent first
    const ContextScope scope(host_->context());
    return take_captured_output(channel);
}

std::string TestHost::pending(int16_t channel) {
    settle();
    const ContextScope scope(host_->context());
    // Returned by value, so the pending text stays in place for a later flush.
    return pending_output(channel);
}

SessionRecord &TestHost::session(int16_t channel) {
    const ContextScope scope(host_->context());
    // A reference to the host's own record: what a test writes through it changes the live
    // session.
    return session_of(channel);
}
AccountRecord &TestHost::account(int16_t channel) {
    const ContextScope scope(host_->context());
    return account_record_of(channel);
}

int64_t TestHost::balance(const std::string &user_id) {
    const ContextScope scope(host_->context());
    auto account = host_->accounts().find(user_id);
    return account ? account->balance : -1;
}

void TestHost::trace(bool on) {
    // The first trace(true) starts an empty capture, and trace(false) before that does nothing.
    // Later calls just pause or resume the same capture, so lines not yet taken survive.
    if (!trace_) {
        if (on) trace_ = std::make_unique<TraceCapture>(host_->context());
        return;
    }
    trace_->pause(!on);
}

std::vector<std::string> TestHost::take_trace() { return trace_ ? trace_->take() : std::vector<std::string>{}; }

void TestHost::shutdown() { host_->shutdown(); }

}  // namespace bbshost
