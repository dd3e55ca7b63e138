// network_connect.h - the connection of a host, or of a command on its data
// folder, to the board network's database its [network] section names. The
// password comes from the password file or the environment (libpq's
// PGPASSWORD), never from the connection string, and is never logged.
#pragma once

#include <chrono>
#include <string>

#include "bbshost/network/pg_connection.h"
#include "bbshost/runtime/host_config.h"

namespace bbshost {

// Why CONNINFO cannot name the network database ("" when it can): libpq
// cannot read it, or it carries a password (which belongs in the password
// file or the environment, not in a configuration file others may read).
std::string network_conninfo_problem(const std::string &conninfo);

// Connects to NETWORK's database within TIMEOUT. Throws PgError naming what
// failed: the connection string (not its text), the password file (by name),
// or the server's answer.
PgConnection connect_network(const NetworkConfig &network,
                             std::chrono::seconds timeout = std::chrono::seconds(10));

}  // namespace bbshost
