// network_rows.h - small helpers for the network tests: hosts, accounts and
// charge rows put into a test database, and what the database holds.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "bbshost/journal/charge_row.h"
#include "bbshost/network/pg_connection.h"

namespace bbshost::testing {

void add_network_host(PgConnection &connection, const std::string &host_id);
void add_network_account(PgConnection &connection, const std::string &user_id, int64_t balance,
                         bool post_paid = false, const std::string &class_name = "STANDARD");

// A time charge of CHARGED (asked as much) for USER on CHANNEL.
ChargeRow charge_row(uint64_t seq, const std::string &user, int64_t charged, int16_t flag = 0,
                     int16_t channel = 0);

// Row SEQ of host HOST_ID's journal in the multi-host tests: the same on
// every call. User U<seq % USERS>; users whose number is 3 modulo 4 are
// post-paid (flag 1); charges of 1 to 5.
ChargeRow host_charge_row(const std::string &host_id, uint64_t seq, int users);

int64_t network_balance(PgConnection &connection, const std::string &user_id);
int64_t ledger_rows(PgConnection &connection);

// Every user's ledger rows in id order: the first row's balance plus its
// charge is the balance before; each next row's balance is the one before
// minus its charge. Returns the first break found as a message, or "".
std::string ledger_chain_break(PgConnection &connection);

// A stand-in for the charge journal's synced rows, appended by a test and
// read by a network link's thread.
class RowJournal {
public:
    void append(const std::vector<ChargeRow> &rows);
    std::vector<ChargeRow> rows_after(uint64_t after, size_t max) const;
    uint64_t end() const;

private:
    mutable std::mutex mutex_;
    std::vector<ChargeRow> rows_;  // sequences 1 up, no gaps
};

}  // namespace bbshost::testing
