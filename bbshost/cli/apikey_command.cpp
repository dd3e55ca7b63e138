// apikey_command.cpp - `bbshost apikey add|list|delete`: the web console's
// API keys for scripts (console/api_keys.h). A key is shown once, when it is
// added; host.db keeps only its digest. Adding and deleting a key each write
// a row to the audit journal. A running host sees a change at its next
// request.
#include <fmt/format.h>
#include <fmt/ostream.h>

#include <memory>
#include <stdexcept>

#include "bbshost/accounts/sql.h"
#include "bbshost/cli/admin_folder.h"
#include "bbshost/cli/cli_error.h"
#include "bbshost/cli/cli_text.h"
#include "bbshost/cli/command_table.h"
#include "bbshost/console/api_keys.h"
#include "bbshost/console/console_actions.h"

namespace bbshost {
namespace {

std::string record_of(const std::string &name) { return fmt::format("name=\"{}\"", name); }

void apikey_add(const std::filesystem::path &folder, const std::string &name, bool read_only, CliIo &io) {
    if (std::string problem = api_key_name_problem(name); !problem.empty())
        throw CliError(fmt::format("key name {}: {}", escaped(name), problem));
    AdminFolder admin(folder);
    std::string key;
    try {
        sql::WriteScope change(admin.database(), "apikey_add");
        key = add_api_key(admin.database().handle(), name, read_only, admin.moment());
        write_console_audit(admin.database(), admin.moment(), "cli", "console_api_keys", record_of(name), "insert",
                            std::nullopt, read_only ? "read_only=1" : "read_only=0");
        change.release();
    } catch (const std::invalid_argument &e) {
        throw CliError(fmt::format("{} (`bbshost apikey list {}`)", e.what(), folder.string()));
    }
    fmt::print(io.out, "added key {}{}; it is shown this once, keep it:\n{}\n", name,
               read_only ? " (read-only: GET requests only)" : "", key);
    fmt::print(io.out, "scripts send it as the header: Authorization: Bearer KEY\n");
}

void apikey_list(const std::filesystem::path &folder, CliIo &io) {
    AdminFolder admin(folder);
    const std::vector<ApiKey> keys = list_api_keys(admin.database().handle());
    if (keys.empty()) {
        fmt::print(io.out, "no API keys (add one with `bbshost apikey add {} NAME`)\n", folder.string());
        return;
    }
    fmt::print(io.out, "{:<32} {:<10} {}\n", "NAME", "ACCESS", "CREATED");
    for (const ApiKey &key : keys)
        fmt::print(io.out, "{:<32} {:<10} {}\n", key.name, key.read_only ? "read-only" : "full", key.created);
}

void apikey_delete(const std::filesystem::path &folder, const std::string &name, CliIo &io) {
    AdminFolder admin(folder);
    sql::WriteScope change(admin.database(), "apikey_delete");
    if (!delete_api_key(admin.database().handle(), name))
        throw CliError(fmt::format("no API key {} (`bbshost apikey list {}`)", escaped(name), folder.string()));
    write_console_audit(admin.database(), admin.moment(), "cli", "console_api_keys", record_of(name), "delete",
                        std::nullopt, std::nullopt);
    change.release();
    fmt::print(io.out, "deleted key {}\n", name);
}

}  // namespace

void add_apikey_command(CLI::App &apikey, CommandContext &context) {
    struct Values {
        std::string folder, name;
        bool read_only = false;
    };
    auto values = std::make_shared<Values>();
    apikey.description("add, list and delete the web console's API keys for scripts (stored hashed)");
    apikey.require_subcommand(1);
    CLI::App *add = apikey.add_subcommand("add", "add key NAME and show the key, this once");
    add_folder_argument(*add, values->folder);
    add->add_option("NAME", values->name, "the key's name: 1 to 32 of A-Z a-z 0-9 _ . -")->required();
    add->add_flag("--read-only", values->read_only, "the key may only read (GET requests)");
    add->callback([&context, values] {
        context.action = [&context, values] {
            apikey_add(values->folder, values->name, values->read_only, context.io);
        };
    });
    CLI::App *list = apikey.add_subcommand("list", "list the keys: name, access, when added");
    add_folder_argument(*list, values->folder);
    list->callback([&context, values] {
        context.action = [&context, values] { apikey_list(values->folder, context.io); };
    });
    CLI::App *remove = apikey.add_subcommand("delete", "delete key NAME; scripts using it are refused at once");
    add_folder_argument(*remove, values->folder);
    remove->add_option("NAME", values->name, "the key's name")->required();
    remove->callback([&context, values] {
        context.action = [&context, values] { apikey_delete(values->folder, values->name, context.io); };
    });
}

}  // namespace bbshost
