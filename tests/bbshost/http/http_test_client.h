// http_test_client.h - the client end of a socket pair for the HTTP tests:
// what it sends, and what it reads while the loop under test turns.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "bbshost/loop/event_loop.h"

namespace bbshost {

class PairClient {
public:
    // Makes a connected AF_UNIX stream pair: server_fd() goes to the code
    // under test (non-blocking), the other end stays here.
    PairClient();
    ~PairClient();
    PairClient(const PairClient &) = delete;
    PairClient &operator=(const PairClient &) = delete;

    // The server's end, to be taken by the code under test (once).
    int take_server_fd();
    int fd() const { return fd_; }
    void send(std::string_view bytes);
    void shut_write();
    // Turns LOOP and reads until DONE(received) or about two seconds pass,
    // or the server closed (closed() then). Returns what has been received
    // in all so far.
    const std::string &read_until(EventLoop &loop, const std::function<bool(const std::string &)> &done);
    // Turns LOOP until the server has closed its end (or two seconds).
    bool wait_closed(EventLoop &loop);
    bool closed() const { return closed_; }
    const std::string &received() const { return received_; }
    void clear() { received_.clear(); }

private:
    void pump();
    int fd_ = -1;
    int server_fd_ = -1;
    std::string received_;
    bool closed_ = false;
};

// Turns LOOP until DONE() or about two seconds pass.
void turn_until(EventLoop &loop, const std::function<bool()> &done);

}  // namespace bbshost
