// console_events.h - the who-is-on page kept live: the streams of
// server-sent events the console's pages hold open (GET /api/v1/events),
// each sent the callers' rows as one "callers" event when it opens and
// again whenever they change: a logon or logoff, a class or channel change,
// a charge (the ledger's newest row moves on).
//
// The console looks for a change once a second (poll), from a signature
// that costs a pass over the session table and one primary-key read, and
// builds the rows once for every stream. A build waits until kCostShare
// times the last one's time has passed since it ended, so that the live
// page of a very large board costs the host at most about 1/kCostShare of
// a core (10,000 callers: about one update every 1.5 s). A stream whose
// SEND answers false (its client has gone) is dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bbshost {

class ConsoleEvents {
public:
    using Send = std::function<bool(const std::string &event)>;
    using Done = std::function<void(std::string json)>;
    // Builds the callers' JSON and hands it to DONE, now or later, once
    // ("" when it could not be built).
    using Build = std::function<void(Done done)>;
    static constexpr std::size_t kMostStreams = 64;
    static constexpr int64_t kCostShare = 40;

    // ROWS builds the callers' JSON; SIGNATURE gives a number that changes
    // when it does.
    ConsoleEvents(Build rows, std::function<uint64_t()> signature);
    ~ConsoleEvents();

    // A new stream: sent the rows once they are built. False (SEND not
    // kept) when kMostStreams are open.
    bool add(Send send);
    // Sends the rows to every stream when the signature has changed; also
    // a comment line every 15 polls, so a stream a client has left is found.
    void poll();
    std::size_t size() const { return streams_.size(); }

    // One "callers" event of JSON; the second made in JSON's own buffer.
    static std::string event_text(const std::string &json);
    static std::string event_text(std::string &&json);

private:
    void send_all(const std::string &text);

    Build rows_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool building_ = false;  // rows for every stream are being built
    int64_t next_build_ = 0; // steady milliseconds before which no build starts
    std::function<uint64_t()> signature_;
    std::vector<Send> streams_;
    uint64_t last_ = 0;
    bool have_last_ = false;
    int polls_ = 0;
};

// The signature of the session table for ConsoleEvents: every channel's
// status, group, user id and class, and NEWEST (the ledger's newest row).
uint64_t sessions_signature(int64_t newest);

}  // namespace bbshost
