// ssh_transport.h - one SSH caller on the event loop (libssh's server side,
// non-blocking): key exchange, authentication, one session channel with a
// pty and a shell, and the caller's bytes both ways.
//
// Everything runs on the loop's thread, driven by the readiness of the
// caller's socket: the key exchange and every packet after it are taken a
// read at a time (libssh reads at most 4 KiB per call), and at most
// kMessagesPerTurn requests are answered per turn of the loop, the rest on
// the next turn. The password itself is checked by the caller (caller.h) on
// the password workers; the request waits here, unanswered, until
// login_answer. What costs the loop's own time is the key exchange's
// arithmetic (one X25519 and one Ed25519 signature per caller) and the
// ciphers, each a bounded step of microseconds.
//
// Authentication: password (the same check as at the telnet prompt),
// publickey (a stored key, ssh_keys.h: a probe is answered "acceptable" only
// for a stored key, and a signed request logs in; libssh checks the
// signature) and keyboard-interactive (one "Password: " prompt, checked as a
// password). "none" is answered with the methods.
//
// Requests: one session channel; its pty request gives the terminal type and
// window, window-change requests change the window, the shell request opens
// the caller's screen. Everything else is refused: exec, subsystem (sftp),
// env, x11, agent forwarding, further channels, direct and remote port
// forwarding, other global requests. A client that sends more than
// kMostRefusals refused requests is dropped; public keys not stored and
// other methods refused count among them (passwords are bounded by the
// login attempts).
//
// Closing: once the last output is out, the channel's exit status, EOF and
// close go out and the client's close is awaited (as long as the telnet
// linger), what it sends meanwhile dropped; then the session is
// disconnected. abort() disconnects at once.
//
// Output: text before the shell is open is dropped (the caller has no screen
// yet). After, it goes to the channel as fast as the client's window and the
// socket take it; the rest waits in a queue with the same cap as telnet's
// (max_output_queue), past which the caller is dropped. libssh's own buffer
// is given more only when it has been written out, so it stays small.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <libssh/callbacks.h>

#include "bbshost/loop/event_loop.h"
#include "bbshost/net/caller_transport.h"
#include "bbshost/net/real_timers.h"
#include "bbshost/ssh/ssh_handles.h"

namespace bbshost {

class SshTransport : public CallerTransport {
public:
    static constexpr int kMessagesPerTurn = 16;
    static constexpr int kMostRefusals = 32;

    // Takes FD (accepted, non-blocking); BIND (with the host key and the
    // algorithms) must outlive this.
    SshTransport(EventLoop &loop, RealTimers &timers, ssh_bind bind, int fd, ConnectionLimits limits,
                 ConnectionEvents &events);
    ~SshTransport() override;
    SshTransport(const SshTransport &) = delete;
    SshTransport &operator=(const SshTransport &) = delete;

    void start() override;
    void send_text(std::string_view text) override;
    void send_bytes(std::string_view bytes) override;
    void close_after_output() override;
    void abort() override;
    bool echo() const override { return true; }
    int columns() const override { return columns_; }
    int rows() const override { return rows_; }
    bool authenticates() const override { return true; }
    void login_answer(bool accepted) override;

private:
    // closing: the last output goes out; draining: the channel's end has
    // gone out, the client's is awaited (at most the linger time).
    enum class State { key_exchange, authenticating, authenticated, closing, draining, closed };

    void on_ready(unsigned events);
    void step();
    void handle(SshMessage message);
    void handle_auth(SshMessage message);
    void handle_channel_open(SshMessage message);
    void handle_channel_request(SshMessage message);
    void refuse(SshMessage message);
    void deliver_input();
    void flush_output();
    void update_interest();
    void lose(const std::string &reason);
    void say_goodbye();
    void send_goodbye();
    void finish_closing();
    void close_session(bool polite);

    static int on_data(ssh_session, ssh_channel, void *data, uint32_t length, int is_stderr, void *self);
    static void on_eof(ssh_session, ssh_channel, void *self);
    static void on_close(ssh_session, ssh_channel, void *self);

    EventLoop &loop_;
    RealTimers &timers_;
    ssh_bind bind_;
    int fd_;
    ConnectionLimits limits_;
    ConnectionEvents &events_;
    SshSession session_;
    ssh_channel channel_ = nullptr;   // the session channel, once opened (owned by the session)
    ssh_channel_callbacks_struct channel_callbacks_{};
    SshMessage pending_auth_;         // a password or key login waiting for login_answer
    std::string interactive_user_;    // keyboard-interactive: the user its prompt was for
    State state_ = State::key_exchange;
    bool watched_ = false;
    bool shell_ = false;              // the shell request came: the caller's screen is open
    bool peer_closed_ = false;        // the client closed the channel or sent EOF
    bool lost_ = false;
    bool goodbye_sent_ = false;       // exit status, EOF and close went out on the channel
    int refusals_ = 0;
    std::string term_;
    int columns_ = 0;
    int rows_ = 0;
    std::string in_;                  // read from the channel, for the caller
    std::string out_;                 // for the channel, waiting for the window
    RealTimers::Id linger_timer_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace bbshost
