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
#include "bbshost/records/record_binding.h"
#include "bbshost/records/record_file.h"
#include "bbs/host_record_files.h"
#include "bbs/host_session.h"

namespace bbshost {
namespace {

// One record per class name ever found: find_class hands out a pointer to it,
// valid until the host stops and refreshed whenever the class file changes.
//
// The tick asks for the class of every caller it charges, so the answers are
// kept: a name's record (or that there is none) is read from the file once
// and used again while the file's change stamp (RecordFile::change_stamp)
// stays the same - a class that `bbshost class` adds or changes from another
// process moves the stamp and is read again at the next lookup.
struct KeptClass {
    HostClassRecord record{};
    std::uint64_t generation = 0;  // valid when equal to KeptClasses::generation
    bool exists = false;
};
struct KeptClasses final : ServiceState {
    std::map<std::string, KeptClass> found;
    std::uint64_t generation = 1;
    RecordFile::ChangeStamp stamp;
};

KeptClasses &kept() { return host_context().get<KeptClasses>(Service::kept_classes); }

// Names found to have no class are kept too, but only so many: a name comes
// from the module, and a long run of different unknown names must not grow
// the table without end.
constexpr size_t kMaxKeptNames = 1024;

std::string bounded(const char *text, size_t size) { return std::string(text, strnlen(text, size)); }

// The class record named exactly NAME (at most 15 characters), or null.
HostClassRecord *lookup_class(const char *name) {
    KeptClasses &kc = kept();
    if (!name) return nullptr;
    size_t length = strnlen(name, CLASS_NAME_SIZE);
    if (length == 0 || length >= CLASS_NAME_SIZE) return nullptr;
    RecordFile *file = record_file_of(host_class_file);
    if (!file) return nullptr;
    char key[CLASS_NAME_SIZE] = {};
    std::memcpy(key, name, length);
    HostClassRecord record;
    bool found = false;
    bool keep = false;
    try {
        RecordFile::ChangeStamp stamp = file->change_stamp();
        if (stamp != kc.stamp || stamp.unsettled) {
            ++kc.generation;
            kc.stamp = stamp;
        }
        keep = !stamp.unsettled;
        auto kept = kc.found.find(std::string(key, length));
        if (keep && kept != kc.found.end() && kept->second.generation == kc.generation)
            return kept->second.exists ? &kept->second.record : nullptr;
        found = file->get(&record, key, 0, GetOperation::Equal);
    } catch (const std::exception &error) {
        host_log(fmt::format("find_class: {}", error.what()));
        return nullptr;
    }
    auto slot = kc.found.find(std::string(key, length));
    if (slot == kc.found.end()) {
        if (!found && (!keep || kc.found.size() >= kMaxKeptNames)) return nullptr;
        slot = kc.found.emplace(std::string(key, length), KeptClass{}).first;
    }
    KeptClass &kept = slot->second;
    if (found) kept.record = record;
    kept.exists = found;
    kept.generation = keep ? kc.generation : 0;
    return found ? &kept.record : nullptr;
}

// The channel whose session uses ACCOUNT, or -1.
int channel_of(const AccountRecord *account) {
    for (int16_t c = 0; c < channel_count; ++c)
        if (account_of_channel(c) == account) return c;
    return -1;
}

}  // namespace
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
