// network_link.cpp - the host's network thread (network_link.h).
#include "bbshost/network/network_link.h"

#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

#include "bbshost/core/host_thread.h"
#include "bbshost/network/network_connect.h"
#include "bbshost/network/network_hosts.h"
#include "bbshost/network/network_schema.h"
#include "bbshost/network/pg_fold_target.h"

namespace bbshost {
namespace {

// A refusal that retrying cannot mend.
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The host id is held by another connection (network_hosts.h).
struct IdHeld : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void drain(int fd) {
    uint64_t count = 0;
    while (::read(fd, &count, sizeof count) == static_cast<ssize_t>(sizeof count)) {
    }
}

}  // namespace

NetworkLink::NetworkLink(NetworkLinkOptions options, RowsAfter rows_after, Report report)
    : options_(std::move(options)), rows_after_(std::move(rows_after)), report_(std::move(report)) {
    wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd_ < 0) throw std::runtime_error("network link: cannot make its wake-up descriptor");
    thread_ = start_host_thread("network", [this] { run(); });
}

NetworkLink::~NetworkLink() {
    stop_ = true;
    wake();
    thread_.join();
    ::close(wake_fd_);
}

void NetworkLink::wake() {
    const uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
}

std::string NetworkLink::refused() const {
    std::lock_guard lock(mutex_);
    return refused_;
}

std::vector<FoldedBalance> NetworkLink::take_folded_balances() {
    std::lock_guard lock(mutex_);
    return std::exchange(balances_, {});
}

NetworkNotices NetworkLink::take_notices() {
    std::lock_guard lock(mutex_);
    return std::exchange(notices_, {});
}

uint64_t NetworkLink::request_logon(const std::string &user_id, int channel) {
    uint64_t id = 0;
    {
        std::lock_guard lock(mutex_);
        id = next_request_++;
        if (!reachable_.load())
            answers_.push_back({id, LogonAnswer::Outcome::unreachable, std::nullopt});
        else
            logons_.push_back({id, user_id, channel});
    }
    wake();
    return id;
}

void NetworkLink::request_end(const std::string &user_id) {
    {
        std::lock_guard lock(mutex_);
        ends_.push_back(user_id);
    }
    wake();
}

void NetworkLink::release(int channel) {
    {
        std::lock_guard lock(mutex_);
        releases_.push_back(channel);
    }
    wake();
}

std::vector<LogonAnswer> NetworkLink::take_logon_answers() {
    std::lock_guard lock(mutex_);
    return std::exchange(answers_, {});
}

// The logons asked and not answered get "unreachable" (and their channels a
// release); an end asked is dropped (the caller is asked again on his next
// try). Releases stay.
void NetworkLink::answer_unreachable() {
    std::lock_guard lock(mutex_);
    for (const LogonRequest &request : logons_) {
        answers_.push_back({request.id, LogonAnswer::Outcome::unreachable, std::nullopt});
        // Its claim may have committed unseen: the channel's row goes.
        releases_.push_back(request.channel);
    }
    logons_.clear();
    ends_.clear();
}

void NetworkLink::serve_sessions(NetworkSessions &sessions) {
    std::vector<int> releases;
    std::vector<std::string> ends;
    std::vector<LogonRequest> logons;
    {
        std::lock_guard lock(mutex_);
        releases = releases_;  // removed only once done
        ends.swap(ends_);
        logons = logons_;
    }
    for (int channel : releases) sessions.release(channel);
    {
        std::lock_guard lock(mutex_);
        releases_.erase(releases_.begin(), releases_.begin() + static_cast<std::ptrdiff_t>(releases.size()));
    }
    for (const std::string &user : ends) sessions.ask_end(user);
    for (const LogonRequest &request : logons) {
        SessionClaim claim = sessions.claim(request.user_id, request.channel);
        std::lock_guard lock(mutex_);
        answers_.push_back({request.id,
                            claim.claimed ? LogonAnswer::Outcome::claimed : LogonAnswer::Outcome::held_elsewhere,
                            claim.holder});
        logons_.erase(logons_.begin());
    }
}

void NetworkLink::say(bool reachable, const std::string &why) {
    reachable_ = reachable;
    if (said_once_ && said_reachable_ == reachable) return;
    const bool first = !said_once_;
    said_once_ = true;
    said_reachable_ = reachable;
    if (!report_) return;
    if (!reachable) report_("the accounts database cannot be reached: " + why);
    else if (first) report_(fmt::format("on the board network as host \"{}\"", options_.network.host_id));
    else report_("the accounts database is reachable again");
}

void NetworkLink::wait(std::chrono::milliseconds how_long) {
    pollfd fd{wake_fd_, POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(how_long.count()));
    drain(wake_fd_);
}

void NetworkLink::run() {
    while (!stopping()) {
        try {
            serve();
        } catch (const Refused &refusal) {
            {
                std::lock_guard lock(mutex_);
                refused_ = refusal.what();
            }
            reachable_ = false;
            if (report_) report_(fmt::format("the accounts database refused this host: {}", refusal.what()));
            return;
        } catch (const IdHeld &held) {
            const auto now = std::chrono::steady_clock::now();
            if (!id_held_since_) id_held_since_ = now;
            if (now - *id_held_since_ >= options_.host_id_patience) {
                std::lock_guard lock(mutex_);
                refused_ = held.what();
            }
            if (!refused().empty()) {
                reachable_ = false;
                answer_unreachable();
                if (report_) report_(fmt::format("the accounts database refused this host: {}", held.what()));
                return;
            }
            say(false, held.what());
        } catch (const PgError &error) {
            say(false, error.what());
        } catch (const std::exception &error) {
            // Rows the fold refuses, or a row source that fails: the journal's
            // trouble, not the network's. Said once, retried.
            reachable_ = false;
            if (report_ && fold_failure_ != error.what()) report_(fmt::format("the network fold failed: {}", error.what()));
            fold_failure_ = error.what();
        }
        answer_unreachable();
        if (!stopping()) wait(options_.retry);
    }
}

void NetworkLink::serve() {
    const std::string &host_id = options_.network.host_id;
    PgConnection connection = connect_network(options_.network, options_.connect_timeout);
    NetworkListener listener(connect_network(options_.network, options_.connect_timeout));
    try {
        check_network_schema(connection);
    } catch (const PgError &error) {
        if (error.connection_lost()) throw;
        throw Refused(error.what());
    }
    try {
        claim_network_host(connection, host_id, options_.network.board);
    } catch (const PgError &error) {
        if (error.connection_lost()) throw;
        throw IdHeld(error.what());
    }
    id_held_since_.reset();
    fold_failure_.clear();
    // Statements wait at most this long: a server that hangs is a lost one.
    connection.exec("bound the statements", "SET statement_timeout = '30s'");
    PgFoldTarget target(connection, host_id);
    NetworkSessions sessions(connection, host_id, options_.session_grace);
    if (!started_) {
        // The calls of this host's last run are over.
        sessions.release_all();
        started_ = true;
    }
    last_folded_ = target.last_folded();
    say(true, "");
    auto next_beat = std::chrono::steady_clock::now();
    while (!stopping()) {
        serve_sessions(sessions);
        // Fold what the journal holds past the network's last sequence.
        for (;;) {
            const uint64_t before = last_folded_.load();
            std::vector<ChargeRow> rows = rows_after_(before, options_.batch);
            if (rows.empty()) break;
            FoldResult result = target.fold(rows);
            last_folded_ = result.last_folded;
            {
                std::lock_guard lock(mutex_);
                balances_.insert(balances_.end(), result.balances.begin(), result.balances.end());
            }
            if (result.last_folded <= before) break;  // nothing moved: no spinning on it
        }
        if (std::chrono::steady_clock::now() >= next_beat) {
            beat_network_host(connection, host_id, last_folded_.load());
            next_beat = std::chrono::steady_clock::now() + options_.heartbeat;
        }
        NetworkNotices got = listener.poll();
        if (!got.balances.empty() || !got.ends.empty()) {
            std::lock_guard lock(mutex_);
            notices_.balances.insert(notices_.balances.end(), got.balances.begin(), got.balances.end());
            for (EndNotice &end : got.ends)
                if (end.host_id == host_id) notices_.ends.push_back(std::move(end));
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next_beat - std::chrono::steady_clock::now());
        pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {listener.socket(), POLLIN, 0}};
        ::poll(fds, 2, static_cast<int>(std::max<int64_t>(0, left.count())));
        drain(wake_fd_);
    }
}

}  // namespace bbshost
