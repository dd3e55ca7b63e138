// pg_test_database.cpp - one database per test (pg_test_database.h).
#include "pg_test_database.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace bbshost::testing {
namespace {

std::string server_folder() {
    const char *info = std::getenv("VELKO_PG_INFO");
    if (!info || !*info)
        throw std::runtime_error("VELKO_PG_INFO is not set: run these tests through ctest, whose fixture starts "
                                 "the PostgreSQL test server");
    std::ifstream in(info);
    std::string folder;
    if (!std::getline(in, folder) || folder.empty())
        throw std::runtime_error(fmt::format("{}: no PostgreSQL test server folder (did its fixture start?)", info));
    return folder;
}

std::string test_database_name() {
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test ? fmt::format("t_{}_{}", test->test_suite_name(), test->name()) : "t_database";
    for (char &c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_';
    if (name.size() > 60) name = fmt::format("{}_{:x}", name.substr(0, 50), std::hash<std::string>{}(name) & 0xffffff);
    return name;
}

}  // namespace

std::string pg_test_conninfo(const std::string &name) {
    return fmt::format("host={} user=velko dbname={}", server_folder(), name);
}

PgTestDatabase::PgTestDatabase() : name_(test_database_name()), conninfo_(pg_test_conninfo(name_)) {
    PgConnection admin = PgConnection::open(pg_test_conninfo("postgres"));
    admin.exec("drop a test database", fmt::format("DROP DATABASE IF EXISTS {} WITH (FORCE)", name_));
    admin.exec("create a test database", fmt::format("CREATE DATABASE {}", name_));
}

PgTestDatabase::~PgTestDatabase() {
    try {
        PgConnection admin = PgConnection::open(pg_test_conninfo("postgres"));
        admin.exec("drop a test database", fmt::format("DROP DATABASE IF EXISTS {} WITH (FORCE)", name_));
    } catch (const std::exception &) {
        // The server's folder goes when the run ends.
    }
}

}  // namespace bbshost::testing
