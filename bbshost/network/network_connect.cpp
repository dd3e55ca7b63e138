// network_connect.cpp - connecting to the network database (network_connect.h).
#include "bbshost/network/network_connect.h"

#include <fmt/format.h>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

namespace bbshost {
namespace {

// The password file's first line (without its line end).
std::string read_password_file(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw PgError(fmt::format("{}: cannot read the network password file", file.string()), false);
    std::string password;
    std::getline(in, password);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.empty()) throw PgError(fmt::format("{}: the network password file is empty", file.string()), false);
    return password;
}

}  // namespace

std::string network_conninfo_problem(const std::string &conninfo) {
    char *error = nullptr;
    std::unique_ptr<PQconninfoOption, void (*)(PQconninfoOption *)> options(PQconninfoParse(conninfo.c_str(), &error),
                                                                           &PQconninfoFree);
    if (!options) {
        std::string why = error ? error : "out of memory";
        PQfreemem(error);
        while (!why.empty() && why.back() == '\n') why.pop_back();
        return fmt::format("[network] database: not a PostgreSQL connection string: {}", why);
    }
    for (const PQconninfoOption *option = options.get(); option->keyword; ++option)
        if (std::string_view(option->keyword) == "password" && option->val && *option->val)
            return "[network] database: carries a password; put it in the file password_file names, or in "
                   "the environment (PGPASSWORD)";
    return "";
}

PgConnection connect_network(const NetworkConfig &network, std::chrono::seconds timeout) {
    if (std::string problem = network_conninfo_problem(network.database); !problem.empty())
        throw PgError(problem, false);
    std::optional<std::string> password;
    if (!network.password_file.empty()) password = read_password_file(network.password_file);
    return PgConnection::open(network.database, timeout, password);
}

}  // namespace bbshost
