// network_command.cpp - `bbshost network init|join|status DIR`: a board
// network's database, from the data folder of one of its hosts (its
// [network] section names the database and the host).
//
//   init    creates the network tables in the database, or brings them to
//           this program's version, and adds this host to its hosts
//   join    moves this host's classes, accounts, ledger and audit journal
//           from host.db into the network, once, all or nothing
//   status  the hosts, their heartbeats, their unfolded journal tails
#include <fmt/format.h>

#include <memory>

#include "bbshost/cli/admin_folder.h"
#include "bbshost/cli/cli_error.h"
#include "bbshost/cli/command_table.h"
#include "bbshost/cli/program_files.h"
#include "bbshost/config/config_file.h"
#include "bbshost/network/network_connect.h"
#include "bbshost/network/network_hosts.h"
#include "bbshost/network/network_join.h"
#include "bbshost/network/network_schema.h"

namespace bbshost {
namespace {

// FOLDER's [network] section; refused when there is none.
NetworkConfig network_of(const std::string &folder) {
    HostConfig config;
    try {
        config = read_host_config(folder, default_module_folder());
    } catch (const ConfigError &e) {
        throw CliError(e.what());
    }
    if (!config.network.enabled())
        throw CliError(fmt::format("{}/{}: no [network] section; give the database and this host's host_id there",
                                   folder, CONFIG_FILE_NAME));
    return config.network;
}

void network_init(const std::string &folder, CliIo &io) {
    const NetworkConfig network = network_of(folder);
    PgConnection connection = connect_network(network);
    const int before = migrate_network_schema(connection);
    register_network_host(connection, network.host_id, network.board);
    if (before == kNetworkSchemaVersion)
        io.out << fmt::format("network tables up to date (version {}); host \"{}\" is on the network\n",
                              kNetworkSchemaVersion, network.host_id);
    else
        io.out << fmt::format("network tables at version {} (were {}); host \"{}\" is on the network\n",
                              kNetworkSchemaVersion, before, network.host_id);
}

void network_join(const std::string &folder, CliIo &io) {
    const NetworkConfig network = network_of(folder);
    PgConnection connection = connect_network(network);
    AdminFolder admin(folder);
    const JoinCounts counts =
        join_network(connection, admin.database().handle(), admin.classes().list(), network.host_id, network.board);
    io.out << fmt::format("host \"{}\" joined the network: {} account{}, {} new class{}, {} ledger row{}, {} audit "
                          "row{} moved\n",
                          network.host_id, counts.accounts, counts.accounts == 1 ? "" : "s", counts.classes,
                          counts.classes == 1 ? "" : "es", counts.ledger_rows, counts.ledger_rows == 1 ? "" : "s",
                          counts.audit_rows, counts.audit_rows == 1 ? "" : "s");
}

void network_status(const std::string &folder, CliIo &io) {
    const NetworkConfig network = network_of(folder);
    PgConnection connection = connect_network(network);
    check_network_schema(connection);
    io.out << fmt::format("{:<16} {:<24} {:<19} {:>8} {:>12} {:>10} {:>8}\n", "HOST", "BOARD", "HEARTBEAT (UTC)",
                          "AGE (s)", "FOLDED", "UNFOLDED", "CALLERS");
    for (const NetworkHostStatus &host : network_hosts(connection))
        io.out << fmt::format("{:<16} {:<24} {:<19} {:>8} {:>12} {:>10} {:>8}{}\n", host.host_id, host.board,
                              host.heartbeat.empty() ? "never" : host.heartbeat,
                              host.heartbeat_age < 0 ? std::string("-") : std::to_string(host.heartbeat_age),
                              host.last_folded, host.unfolded(), host.sessions,
                              host.host_id == network.host_id ? "  (this host)" : "");
}

}  // namespace

void add_network_command(CLI::App &command, CommandContext &context) {
    command.description("a board network's shared accounts database (PostgreSQL)");
    command.require_subcommand(1);
    struct Row {
        const char *name;
        const char *description;
        void (*run)(const std::string &, CliIo &);
    };
    static constexpr Row kRows[] = {
        {"init", "create the network tables or bring them up to date, and add this host", network_init},
        {"join", "move this host's accounts, ledger and audit journal into the network, once", network_join},
        {"status", "show the network's hosts, their heartbeats and unfolded journal tails", network_status},
    };
    for (const Row &row : kRows) {
        CLI::App *sub = command.add_subcommand(row.name, row.description);
        auto folder = std::make_shared<std::string>();
        add_folder_argument(*sub, *folder);
        sub->callback([&context, folder, run = row.run] {
            context.action = [&context, folder, run] { run(*folder, context.io); };
        });
    }
}

}  // namespace bbshost
