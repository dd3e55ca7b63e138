// check_queue.h - password checks per address: a few run at once, the others
// wait their turn in the order they came, and only so many may wait.
//
// Many callers behind one address (a NAT, a club's network) may send their
// passwords at the same moment. They are not turned away for it: each joins
// its address's queue, and a check starts when the address has fewer than
// `running_per_address` running and the login throttle has room for one more
// (LoginThrottle::address_room). The cap keeps one address from filling the
// password workers while callers from elsewhere wait. A caller who finds
// `waiting_per_address` waiting already is refused (the network front end
// tells it so and ends the call; it counts as no failure).
//
// Callers are named by their ids. An address with nothing running and
// nothing waiting is forgotten, so memory follows the callers that are there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace bbshost {

class CheckQueue {
public:
    // RUNNING_PER_ADDRESS 0: no cap. WAITING_PER_ADDRESS is at least 1: a
    // caller may always wait when nobody else from its address does.
    CheckQueue(int running_per_address, std::size_t waiting_per_address);

    // Caller ID from ADDRESS wants its password checked: it waits behind the
    // others from ADDRESS. False when ADDRESS has waiting_per_address
    // waiting already: ID is not queued.
    bool join(const std::string &address, uint64_t id);
    // The first caller from ADDRESS whose check may start now, taken off the
    // queue and counted as running; nullopt when none waits, when
    // running_per_address run already, or when ROOM (how many more may run,
    // besides those running) is 0.
    std::optional<uint64_t> next(const std::string &address, int room);
    // A running check of ADDRESS is over (its answer is in, or it never
    // started because its caller had gone).
    void finished(const std::string &address);
    // Caller ID from ADDRESS no longer waits (it left); nothing if it does not.
    void withdraw(const std::string &address, uint64_t id);
    // Every caller waiting from ADDRESS, first first, taken off the queue.
    std::vector<uint64_t> take_waiting(const std::string &address);

    int running(const std::string &address) const;
    std::size_t waiting(const std::string &address) const;
    // Addresses with checks running or waiting.
    std::size_t addresses() const { return queues_.size(); }
    void clear() { queues_.clear(); }

private:
    struct Queue {
        int running = 0;
        std::deque<uint64_t> waiting;
    };
    void forget_if_idle(std::unordered_map<std::string, Queue>::iterator it);

    int running_per_address_;
    std::size_t waiting_per_address_;
    std::unordered_map<std::string, Queue> queues_;
};

}  // namespace bbshost
