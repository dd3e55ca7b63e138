// account_key_command.cpp - `bbshost account key add|list|delete DIR USER
// [FILE]`: the OpenSSH public keys a user logs in with over SSH
// (ssh_keys.h). add reads FILE (or standard input) as id_*.pub or
// authorized_keys lines and stores each key not stored yet; delete removes
// the keys FILE holds, or every key of the user without FILE; list shows
// each key's type, fingerprint, comment and when it was added.
#include <fmt/format.h>
#include <fmt/ostream.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "bbshost/accounts/ssh_keys.h"
#include "bbshost/cli/admin_folder.h"
#include "bbshost/cli/cli_error.h"
#include "bbshost/cli/command_table.h"
#include "bbshost/ssh/public_key_line.h"

namespace bbshost {
namespace {

struct KeyValues {
    std::string folder, user, file;
};

Account key_owner(AdminFolder &data, const std::string &user_id) {
    std::optional<Account> account = data.accounts().find(user_id);
    if (!account) throw CliError(fmt::format("account \"{}\": no such account", user_id));
    return *account;
}

// The keys of FILE ("": standard input), each line checked; a line that is
// no key stops the command with its file and line, nothing stored.
std::vector<PublicKeyLine> read_keys(const std::string &file, CliIo &io) {
    std::ifstream opened;
    if (!file.empty()) {
        opened.open(file);
        if (!opened) throw CliError(fmt::format("{}: cannot be read", file));
    }
    std::istream &in = file.empty() ? io.in : opened;
    const std::string name = file.empty() ? "standard input" : file;
    std::vector<PublicKeyLine> keys;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.size() > 16384) throw CliError(fmt::format("{}:{}: a line too long for a public key", name, number));
        try {
            if (std::optional<PublicKeyLine> key = parse_public_key_line(line)) keys.push_back(*key);
        } catch (const std::invalid_argument &e) {
            throw CliError(fmt::format("{}:{}: not an OpenSSH public key: {}", name, number, e.what()));
        }
    }
    if (keys.empty()) throw CliError(fmt::format("{}: holds no public key", name));
    return keys;
}

std::string key_type(const std::string &key) { return key.substr(0, key.find(' ')); }

void key_add(const KeyValues &v, CliIo &io) {
    const std::vector<PublicKeyLine> keys = read_keys(v.file, io);
    AdminFolder data(v.folder);
    const Account account = key_owner(data, v.user);
    for (const PublicKeyLine &key : keys) {
        const std::string fingerprint = public_key_fingerprint(key.key);
        if (add_ssh_key(data.database(), account.user_id, {key.key, key.comment, data.moment()}))
            fmt::print(io.out, "account {}: added {} key {}\n", account.user_id, key_type(key.key), fingerprint);
        else
            fmt::print(io.out, "account {}: has the {} key {} already\n", account.user_id, key_type(key.key),
                       fingerprint);
    }
}

void key_list(const KeyValues &v, CliIo &io) {
    AdminFolder data(v.folder);
    const Account account = key_owner(data, v.user);
    const std::vector<StoredSshKey> keys = ssh_keys_of(data.database(), account.user_id);
    if (keys.empty()) {
        fmt::print(io.out, "account {}: no SSH keys\n", account.user_id);
        return;
    }
    fmt::print(io.out, "{:<20} {:<52} {:<19} {}\n", "TYPE", "FINGERPRINT", "ADDED", "COMMENT");
    for (const StoredSshKey &key : keys) {
        std::string fingerprint;
        try {
            fingerprint = public_key_fingerprint(key.key);
        } catch (const std::invalid_argument &) {
            fingerprint = "(unreadable)";
        }
        fmt::print(io.out, "{:<20} {:<52} {:<19} {}\n", key_type(key.key), fingerprint, key.added, key.comment);
    }
}

void key_delete(const KeyValues &v, CliIo &io) {
    std::vector<PublicKeyLine> keys;
    if (!v.file.empty()) keys = read_keys(v.file, io);
    AdminFolder data(v.folder);
    const Account account = key_owner(data, v.user);
    if (v.file.empty()) {
        const int removed = delete_ssh_keys(data.database(), account.user_id);
        fmt::print(io.out, "account {}: deleted {} SSH key{}\n", account.user_id, removed, removed == 1 ? "" : "s");
        return;
    }
    int missing = 0;
    for (const PublicKeyLine &key : keys) {
        const std::string fingerprint = public_key_fingerprint(key.key);
        if (delete_ssh_key(data.database(), account.user_id, key.key)) {
            fmt::print(io.out, "account {}: deleted {} key {}\n", account.user_id, key_type(key.key), fingerprint);
        } else {
            ++missing;
            fmt::print(io.err, "account {}: has no {} key {}\n", account.user_id, key_type(key.key), fingerprint);
        }
    }
    if (missing > 0)
        throw CliError(fmt::format("account \"{}\": {} of the keys of {} not found", account.user_id, missing,
                                   v.file));
}

void add_key_subcommand(CLI::App &key, CommandContext &context, const char *name, const char *description,
                        const char *file_help, void (*run)(const KeyValues &, CliIo &)) {
    auto values = std::make_shared<KeyValues>();
    CLI::App *command = key.add_subcommand(name, description);
    add_folder_argument(*command, values->folder);
    command->add_option("USER", values->user, "user id")->required();
    if (file_help) command->add_option("FILE", values->file, file_help);
    command->callback([&context, values, run] {
        context.action = [&context, values, run] { run(*values, context.io); };
    });
}

}  // namespace

void add_account_key_command(CLI::App &account, CommandContext &context) {
    CLI::App *key = account.add_subcommand("key", "add, list and delete the OpenSSH public keys a user logs in with");
    key->require_subcommand(1);
    add_key_subcommand(*key, context, "add", "store the public keys of FILE (or standard input) for a user",
                       "a public key file (id_ed25519.pub, authorized_keys); default standard input", key_add);
    add_key_subcommand(*key, context, "list", "list a user's public keys", nullptr, key_list);
    add_key_subcommand(*key, context, "delete", "delete the keys FILE holds, or every key of the user",
                       "the public keys to delete; without it, all of the user's keys", key_delete);
}

}  // namespace bbshost
