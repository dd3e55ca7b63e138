// fold_host.cpp - a stand-in host for the multi-host tests: one process that
// folds a journal of ROWS charges through a network link, the journal made
// the same way on every run (charged_row), and exits 0 once all are folded.
// Killed with -9 at any moment and started again, it folds on from the
// network's last sequence.
//
//   fold_host CONNINFO HOST_ID ROWS USERS
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bbshost/network/network_link.h"
#include "network_rows.h"

int main(int argc, char **argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: fold_host CONNINFO HOST_ID ROWS USERS\n");
        return 2;
    }
    const std::string host_id = argv[2];
    const uint64_t rows = std::strtoull(argv[3], nullptr, 10);
    const int users = std::atoi(argv[4]);
    bbshost::NetworkLinkOptions options;
    options.network.database = argv[1];
    options.network.host_id = host_id;
    options.heartbeat = std::chrono::milliseconds(200);
    options.retry = std::chrono::milliseconds(100);
    options.batch = 50;
    bbshost::NetworkLink link(
        options,
        [&](uint64_t after, size_t max) {
            std::vector<bbshost::ChargeRow> made;
            for (uint64_t seq = after + 1; seq <= rows && made.size() < max; ++seq)
                made.push_back(bbshost::testing::host_charge_row(host_id, seq, users));
            return made;
        },
        [](const std::string &line) { std::fprintf(stderr, "fold_host: %s\n", line.c_str()); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (link.last_folded() < rows) {
        if (!link.refused().empty()) return 1;
        if (std::chrono::steady_clock::now() > deadline) return 3;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}
