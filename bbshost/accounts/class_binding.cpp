// class_binding.cpp - find_class and set_user_class, the module's class
// services, on the host's class file (host_class_file) and the installed
// account store.
#include <fmt/format.h>

#include <cstdio>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "bbshost/accounts/account_store.h"
#include "bbshost/accounts/class_book.h"
#include "bbshost/accounts/host_accounts.h"
#include "bbshost/core/host_context.h"
#include "bbshost/core/host_core.h"
#include "bbshost/records/known_files.h"
#include "bbshost/records/record_binding.h"
#include "bbshost/records/record_file.h"
#include "bbs/host_record_files.h"
#include "bbs/host_session.h"

namespace bbshost {
namespace {

// find_class answers from a copy of the whole class file, read again whenever
// the file's change stamp (RecordFile::change_stamp) moves: a class that
// `bbshost class` adds or changes from another process moves the stamp and
// is seen at the next lookup, and the tick, which asks for the class of every
// caller it charges, reads the file only when it changed.
//
// When the file cannot be read - another process holds it (a backup, an open
// `sqlite3` session), or a read fails - the copy answers as the file was when
// it was last read: a class flag is never guessed from a failed read, so a
// post-paid caller is charged as post-paid while the lock lasts. The console
// log says once when the copy starts answering for the file and once when the
// file can be read again.
//
// While this process has written the file in a transaction not yet seen to
// end (the stamp is unsettled), a lookup reads the record itself and the
// copy is left as it is: those writes may yet be rolled back.
struct KeptClasses final : ServiceState {
    std::map<std::string, HostClassRecord> copy;  // the file as last read, by class name
    bool have_copy = false;
    RecordFile::ChangeStamp stamp;  // the file's stamp when the copy was read
    // One record per class name ever found: find_class hands out a pointer
    // to it, valid until the host stops, filled with each answer.
    std::map<std::string, HostClassRecord> handed;
    bool unreadable = false;  // the last lookup answered from the copy for want of the file
};

KeptClasses &kept() { return host_context().get<KeptClasses>(Service::kept_classes); }

std::string bounded(const char *text, size_t size) { return std::string(text, strnlen(text, size)); }

// Every record of FILE, by class name.
std::map<std::string, HostClassRecord> read_all(RecordFile &file) {
    std::map<std::string, HostClassRecord> all;
    char key[CLASS_NAME_SIZE] = {};
    HostClassRecord record;
    if (!file.get(&record, key, 0, GetOperation::GreaterOrEqual)) return all;
    do {
        all[bounded(record.class_name, sizeof record.class_name)] = record;
    } while (file.next() && file.get_at(&record, file.position(), 0));
    return all;
}

// Brings the copy up to date with FILE when its stamp moved; returns the
// stamp. Throws RecordError when the file cannot be read.
RecordFile::ChangeStamp refresh_copy(RecordFile &file) {
    KeptClasses &kc = kept();
    const RecordFile::ChangeStamp stamp = file.change_stamp();
    if (stamp.unsettled || (kc.have_copy && stamp == kc.stamp)) return stamp;
    std::map<std::string, HostClassRecord> all = read_all(file);
    kc.copy = std::move(all);
    kc.have_copy = true;
    kc.stamp = stamp;
    for (auto &[name, record] : kc.handed)
        if (auto it = kc.copy.find(name); it != kc.copy.end()) record = it->second;
    return stamp;
}

// The answer for NAME: a pointer to its handed-out record holding RECORD.
HostClassRecord *hand_out(const std::string &name, const HostClassRecord &record) {
    HostClassRecord &slot = kept().handed[name];
    slot = record;
    return &slot;
}

// The class record named exactly NAME (at most 15 characters), or null.
HostClassRecord *lookup_class(const char *name) {
    KeptClasses &kc = kept();
    if (!name) return nullptr;
    size_t length = strnlen(name, CLASS_NAME_SIZE);
    if (length == 0 || length >= CLASS_NAME_SIZE) return nullptr;
    RecordFile *file = record_file_of(host_class_file);
    if (!file) return nullptr;
    const std::string wanted(name, length);
    try {
        if (refresh_copy(*file).unsettled) {
            char key[CLASS_NAME_SIZE] = {};
            std::memcpy(key, name, length);
            HostClassRecord record;
            return file->get(&record, key, 0, GetOperation::Equal) ? hand_out(wanted, record) : nullptr;
        }
        if (kc.unreadable) {
            kc.unreadable = false;
            host_log(fmt::format("find_class: {} can be read again", HOST_CLASS_FILE));
        }
    } catch (const std::exception &error) {
        if (!kc.have_copy) {
            host_log(fmt::format("find_class: class {}: {} (no copy of the class file is kept)", wanted,
                                 error.what()));
            return nullptr;
        }
        if (!kc.unreadable) {
            kc.unreadable = true;
            host_log(fmt::format("find_class: {}; classes are answered as the file was when last read",
                                 error.what()));
        }
    }
    auto it = kc.copy.find(wanted);
    return it == kc.copy.end() ? nullptr : hand_out(wanted, it->second);
}

// The channel whose session uses ACCOUNT, or -1.
int channel_of(const AccountRecord *account) {
    for (int16_t c = 0; c < channel_count; ++c)
        if (account_of_channel(c) == account) return c;
    return -1;
}

}  // namespace

std::string keep_host_classes() {
    RecordFile *file = record_file_of(host_class_file);
    if (!file) return fmt::format("{} is not open", HOST_CLASS_FILE);
    try {
        refresh_copy(*file);
    } catch (const std::exception &error) {
        return error.what();
    }
    // A write of this process not yet settled leaves the copy unread.
    return kept().have_copy ? std::string() : fmt::format("{} has writes not yet committed", HOST_CLASS_FILE);
}

}  // namespace bbshost

using namespace bbshost;

extern "C" HostClassRecord *find_class(const char *name) {
    if (trace_on()) trace_call("find_class", name ? bounded(name, CLASS_NAME_SIZE) : "(null)");
    return lookup_class(name);
}

extern "C" int16_t set_user_class(AccountRecord *account, int16_t session_only,
                                  const char *class_name, int16_t note, int16_t account_word) {
    trace_call("set_user_class",
               fmt::format("{} {} {} {}", session_only,
                           class_name ? bounded(class_name, CLASS_NAME_SIZE) : "(null)", note,
                           account_word));
    if (!account) return 0;
    const HostClassRecord *found = lookup_class(class_name);
    if (!found) return 0;

    std::string old_class = bounded(account->class_name, sizeof account->class_name);
    std::string new_class = bounded(found->class_name, sizeof found->class_name);
    std::string user_id = bounded(account->user_id, sizeof account->user_id);
    std::memset(account->class_name, 0, sizeof account->class_name);
    new_class.copy(account->class_name, sizeof account->class_name - 1);
    account->account_word = account_word;

    const char *lasting = "for this stay";
    if (session_only == 0) {
        lasting = "stored";
        AccountStore *store = installed_account_store();
        try {
            if (!store || !store->set_class(user_id, new_class, account_word))
                lasting = "this stay only: no stored account";
        } catch (const std::exception &error) {
            host_log(fmt::format("set_user_class: user {}: {}", user_id, error.what()));
            lasting = "this stay only: storing failed";
        }
    }
    if (note == 1) {
        int channel = channel_of(account);
        host_log(fmt::format("class change: channel {} user {}: {} -> {} ({})",
                   channel >= 0 ? fmt::format("{}", channel) : std::string("-"), user_id,
                   old_class, new_class, lasting));
    }
    return 1;
}
