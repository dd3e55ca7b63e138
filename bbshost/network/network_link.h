// network_link.h - a host's link to its board network, run on a thread of
// its own so that the host's loop never waits on the network: it folds the
// charge journal's synced rows into the network database, beats the host's
// heartbeat, and gathers the notices other hosts send. The loop only hands
// it work (wake) and takes what it found (take_*), each a short lock.
//
// The rows come from the journal, not from a queue: the link asks for the
// rows past the network's last sequence folded for this host, so rows
// charged while the database could not be reached are folded, once, when it
// can again. A lost connection is retried every retry interval; reachable()
// says how it stands and the report callback says why, once per change.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "bbshost/journal/fold_target.h"
#include "bbshost/network/network_notices.h"
#include "bbshost/network/network_sessions.h"
#include "bbshost/runtime/host_config.h"

namespace bbshost {

// What a caller is told when his logon cannot be checked with the network.
inline constexpr const char *kNetworkUnreachableText =
    "The accounts database cannot be reached; please try later.";

// The answer to a logon's claim of its user (NetworkLink::request_logon).
struct LogonAnswer {
    enum class Outcome { claimed, held_elsewhere, unreachable };
    uint64_t request = 0;
    Outcome outcome = Outcome::unreachable;
    std::optional<SessionHolder> holder;  // held_elsewhere: who is on
};

struct NetworkLinkOptions {
    NetworkConfig network;
    std::chrono::milliseconds heartbeat{5000};     // a beat at least this often
    std::chrono::milliseconds retry{1000};         // after a lost connection
    std::chrono::seconds connect_timeout{5};
    std::chrono::seconds session_grace{60};         // a silent host's sessions expire after
    // How long a host id held by another connection is tried again before
    // the link gives up: a host killed a moment ago holds it until the
    // server has seen its connection close.
    std::chrono::milliseconds host_id_patience{10000};
    size_t batch = 32767;                          // rows per fold transaction at most
};

class NetworkLink {
public:
    // The journal's rows with a sequence past AFTER, in order, at most MAX
    // (fewer, or none, when the journal holds no more). Called on the link's
    // thread.
    using RowsAfter = std::function<std::vector<ChargeRow>(uint64_t after, size_t max)>;
    // A line for the console log: the database lost or back, and why
    // (never the connection string or the password).
    using Report = std::function<void(const std::string &line)>;

    NetworkLink(NetworkLinkOptions options, RowsAfter rows_after, Report report);
    // Stops the thread (at most the connect timeout when it is connecting).
    ~NetworkLink();
    NetworkLink(const NetworkLink &) = delete;
    NetworkLink &operator=(const NetworkLink &) = delete;

    // New rows are synced in the journal: fold them soon.
    void wake();

    bool reachable() const { return reachable_.load(); }
    // The network's last sequence folded for this host, as last seen.
    uint64_t last_folded() const { return last_folded_.load(); }
    // Set when the network refused this host for good (its host id runs
    // elsewhere for longer than the patience, or its tables are of another
    // version): the link stopped.
    std::string refused() const;

    // The balances the folds left, and the notices received, since the last
    // take.
    std::vector<FoldedBalance> take_folded_balances();
    NetworkNotices take_notices();

    // One logon per user across the network, asked without waiting: the
    // claim of USER_ID for CHANNEL is made on the link's thread and its
    // answer comes with take_logon_answers(), under the returned number.
    // While the database cannot be reached the answer (unreachable) is
    // there at once.
    uint64_t request_logon(const std::string &user_id, int channel);
    // Asks the host USER_ID is on to end that call.
    void request_end(const std::string &user_id);
    // The call on CHANNEL ended; kept until the database takes it.
    void release(int channel);
    std::vector<LogonAnswer> take_logon_answers();

private:
    void run();
    void serve();  // one connection's life; throws PgError when it ends
    void say(bool reachable, const std::string &why);
    bool stopping() const { return stop_.load(); }
    void wait(std::chrono::milliseconds how_long);

    NetworkLinkOptions options_;
    RowsAfter rows_after_;
    Report report_;
    int wake_fd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<bool> reachable_{false};
    std::atomic<uint64_t> last_folded_{0};
    bool said_once_ = false;
    bool started_ = false;  // the link reached the database once
    std::optional<std::chrono::steady_clock::time_point> id_held_since_;
    std::string fold_failure_;  // the last one said
    bool said_reachable_ = false;
    mutable std::mutex mutex_;  // guards what follows
    std::string refused_;
    std::vector<FoldedBalance> balances_;
    NetworkNotices notices_;
    struct LogonRequest {
        uint64_t id;
        std::string user_id;
        int channel;
    };
    uint64_t next_request_ = 1;
    std::vector<LogonRequest> logons_;
    std::vector<std::string> ends_;
    std::vector<int> releases_;
    std::vector<LogonAnswer> answers_;

    void serve_sessions(NetworkSessions &sessions);
    void answer_unreachable();
    std::thread thread_;
};

}  // namespace bbshost
