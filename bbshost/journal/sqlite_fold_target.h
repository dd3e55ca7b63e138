// sqlite_fold_target.h - the fold target of a host's own host.db: each
// journal row becomes a ledger row and its charge is taken from the
// account's balance, and the table journal_folds keeps the last sequence
// folded, all in one transaction (BEGIN IMMEDIATE: the write lock is taken
// before anything is read).
//
// The balance is changed by the row's charge, from what host.db holds under
// the write lock, never set to the host's own figure: a credit that `bbshost
// account credit` committed meanwhile stays, and each ledger row's balance
// follows the row before it of the same user (the chain stays unbroken). A
// pre-paid row (flag 0) takes no more than the balance holds then (a debit
// from the command line may have come between). A row of an account that is
// gone is written to the ledger with the balance the host had.
//
// In the running host the fold gives way to the host's own writes
// (own_writer.h): it does not begin while a routine writes, and stops
// (throwing FoldGaveWay, nothing changed) when one wants to.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "bbshost/journal/fold_target.h"

namespace bbshost {

class SqliteFoldTarget final : public FoldTarget {
public:
    // Opens FOLDER/host.db on a connection of its own (for the thread that
    // folds), which waits up to BUSY_WAIT_MS for another process's lock.
    // Throws std::runtime_error naming the file.
    SqliteFoldTarget(const std::filesystem::path &folder, int busy_wait_ms);
    // Works on DB (not owned, not closed), on the caller's thread.
    explicit SqliteFoldTarget(sqlite3 *db);
    ~SqliteFoldTarget() override;
    SqliteFoldTarget(const SqliteFoldTarget &) = delete;
    SqliteFoldTarget &operator=(const SqliteFoldTarget &) = delete;

    uint64_t last_folded() override;
    FoldResult fold(std::span<const ChargeRow> rows) override;

    sqlite3 *connection() const { return db_; }
    // How long a fold waits for another connection's lock (milliseconds).
    void set_busy_wait(int ms) { busy_wait_ms_ = ms; }

private:
    static int on_busy(void *self, int count);

    sqlite3 *db_ = nullptr;
    bool owned_ = false;
    int busy_wait_ms_ = 0;
};

// The fold's row of host.db (journal_folds.host) for a host's own journal.
inline constexpr char LOCAL_FOLD_HOST[] = "local";

// The ledger's time text of a journal row's moment.
std::string moment_text(int64_t moment);

}  // namespace bbshost
