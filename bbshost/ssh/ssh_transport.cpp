// ssh_transport.cpp - the SSH caller's protocol on the loop.
#include "bbshost/ssh/ssh_transport.h"

#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>

#include "bbshost/net/telnet_endpoint.h"
#include "bbshost/ssh/public_key_line.h"

// libssh marks its message accessors deprecated in favour of the callback
// API, whose authentication callbacks must answer before they return. A
// password checked on a worker thread needs its request kept and answered
// later, which only the message API allows.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace bbshost {
namespace {

// The most handed to libssh for the channel at once: libssh's buffer holds
// no more than this (and its packets) beyond the host's own queue.
constexpr std::size_t kWriteSlice = 16384;

void wipe_text(std::string &text) {
    std::fill(text.begin(), text.end(), '\0');
    text.clear();
}

}  // namespace

SshTransport::SshTransport(EventLoop &loop, RealTimers &timers, ssh_bind bind, int fd, ConnectionLimits limits,
                           ConnectionEvents &events)
    : loop_(loop), timers_(timers), bind_(bind), fd_(fd), limits_(limits), events_(events) {}

SshTransport::~SshTransport() {
    timers_.cancel(linger_timer_);
    if (watched_) loop_.unwatch(fd_);
    pending_auth_.reset();
    if (session_) {
        session_.reset();  // closes the socket
    } else if (fd_ >= 0) {
        ::close(fd_);
    }
}

void SshTransport::start() {
    session_.reset(ssh_new());
    if (!session_) {
        lose("cannot start SSH: out of memory");
        return;
    }
    if (ssh_bind_accept_fd(bind_, session_.get(), fd_) != SSH_OK) {
        const std::string error = ssh_get_error(bind_);
        session_.reset();
        lose(fmt::format("cannot start SSH: {}", error));
        return;
    }
    ssh_set_blocking(session_.get(), 0);
    ssh_set_auth_methods(session_.get(),
                         SSH_AUTH_METHOD_PASSWORD | SSH_AUTH_METHOD_PUBLICKEY | SSH_AUTH_METHOD_INTERACTIVE);
    ssh_callbacks_init(&channel_callbacks_);
    channel_callbacks_.userdata = this;
    channel_callbacks_.channel_data_function = &SshTransport::on_data;
    channel_callbacks_.channel_eof_function = &SshTransport::on_eof;
    channel_callbacks_.channel_close_function = &SshTransport::on_close;
    loop_.watch(fd_, EventLoop::readable, [this](int, unsigned events) { on_ready(events); });
    watched_ = true;
    step();  // the version line goes out at once
}

void SshTransport::on_ready(unsigned events) {
    if (state_ == State::closed) return;
    if (events & EventLoop::writable) ssh_blocking_flush(session_.get(), 0);
    step();
}

void SshTransport::step() {
    if (state_ == State::closed || !session_) return;
    ssh_session session = session_.get();
    if (state_ == State::key_exchange) {
        const int rc = ssh_handle_key_exchange(session);
        if (rc == SSH_AGAIN) {
            update_interest();
            return;
        }
        if (rc != SSH_OK) {
            lose(fmt::format("SSH key exchange failed: {}", ssh_get_error(session)));
            return;
        }
        state_ = State::authenticating;
    }
    int handled = 0;
    while (handled < kMessagesPerTurn && state_ != State::closed) {
        ssh_message message = ssh_message_get(session);
        if (!message) break;
        ++handled;
        handle(SshMessage(message));
    }
    if (state_ == State::closed) return;
    deliver_input();
    if (state_ == State::closed) return;
    if (peer_closed_ || (ssh_get_status(session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0) {
        if (state_ == State::closing || state_ == State::draining) finish_closing();
        else lose("hung up");
        return;
    }
    if (refusals_ > kMostRefusals) {
        lose(fmt::format("more than {} refused SSH requests", kMostRefusals));
        return;
    }
    flush_output();
    if (state_ == State::closed) return;
    update_interest();
    if (handled == kMessagesPerTurn) {
        // More may wait in libssh's queue with nothing left on the socket
        // to wake the loop: the next turn goes on.
        std::weak_ptr<int> alive = alive_;
        loop_.post([this, alive] {
            if (!alive.expired()) step();
        });
    }
}

void SshTransport::handle(SshMessage message) {
    switch (ssh_message_type(message.get())) {
    case SSH_REQUEST_AUTH: handle_auth(std::move(message)); return;
    case SSH_REQUEST_CHANNEL_OPEN: handle_channel_open(std::move(message)); return;
    case SSH_REQUEST_CHANNEL: handle_channel_request(std::move(message)); return;
    case SSH_REQUEST_SERVICE: ssh_message_reply_default(message.get()); return;  // ssh-userauth: accepted
    default: refuse(std::move(message)); return;                                // global requests
    }
}

void SshTransport::refuse(SshMessage message) {
    ++refusals_;
    ssh_message_reply_default(message.get());
}

void SshTransport::handle_auth(SshMessage message) {
    ssh_message m = message.get();
    if (state_ != State::authenticating || pending_auth_) {
        // One login at a time; none after the caller is in.
        ++refusals_;
        ssh_message_reply_default(m);
        return;
    }
    const char *user_text = ssh_message_auth_user(m);
    const std::string user = user_text ? user_text : "";
    switch (ssh_message_subtype(m)) {
    case SSH_AUTH_METHOD_PASSWORD: {
        const char *password_text = ssh_message_auth_password(m);
        std::string password = password_text ? password_text : "";
        pending_auth_ = std::move(message);
        events_.connection_password(user, std::move(password));
        wipe_text(password);
        return;
    }
    case SSH_AUTH_METHOD_PUBLICKEY: {
        const std::string key = public_key_text(ssh_message_auth_pubkey(m));
        const int state = ssh_message_auth_publickey_state(m);
        if (key.empty() || user.empty() || !events_.connection_key_known(user, key)) {
            // Each key offered costs a look-up: they count as refusals.
            refuse(std::move(message));
            return;
        }
        if (state == SSH_PUBLICKEY_STATE_NONE) {
            ssh_message_auth_reply_pk_ok_simple(m);  // the client may sign with it
            return;
        }
        if (state != SSH_PUBLICKEY_STATE_VALID) {
            ssh_message_reply_default(m);
            return;
        }
        pending_auth_ = std::move(message);
        events_.connection_key(user);
        return;
    }
    case SSH_AUTH_METHOD_INTERACTIVE: {
        if (!ssh_message_auth_kbdint_is_response(m)) {
            interactive_user_ = user;
            const char *prompts[] = {"Password: "};
            char echo[] = {0};
            ssh_message_auth_interactive_request(m, "", "", 1, prompts, echo);
            return;
        }
        if (interactive_user_.empty() || ssh_userauth_kbdint_getnanswers(session_.get()) != 1) {
            ssh_message_reply_default(m);
            return;
        }
        const char *answer = ssh_userauth_kbdint_getanswer(session_.get(), 0);
        std::string password = answer ? answer : "";
        pending_auth_ = std::move(message);
        events_.connection_password(interactive_user_, std::move(password));
        wipe_text(password);
        return;
    }
    default:
        // "none", host-based, GSSAPI: the methods we take are said back.
        refuse(std::move(message));
        return;
    }
}

void SshTransport::login_answer(bool accepted) {
    if (!pending_auth_ || state_ == State::closed) return;
    SshMessage message = std::move(pending_auth_);
    if (accepted && state_ == State::authenticating) {
        ssh_message_auth_reply_success(message.get(), 0);
        state_ = State::authenticated;
    } else {
        ssh_message_reply_default(message.get());
    }
    message.reset();
    ssh_blocking_flush(session_.get(), 0);
    update_interest();
}

void SshTransport::handle_channel_open(SshMessage message) {
    if (state_ != State::authenticated || channel_ ||
        ssh_message_subtype(message.get()) != SSH_CHANNEL_SESSION) {
        refuse(std::move(message));  // port forwarding, x11, a second session
        return;
    }
    channel_ = ssh_message_channel_request_open_reply_accept(message.get());
    if (!channel_) {
        lose(fmt::format("cannot open the SSH channel: {}", ssh_get_error(session_.get())));
        return;
    }
    ssh_set_channel_callbacks(channel_, &channel_callbacks_);
}

void SshTransport::handle_channel_request(SshMessage message) {
    ssh_message m = message.get();
    if (!channel_ || ssh_message_channel_request_channel(m) != channel_ || state_ != State::authenticated) {
        refuse(std::move(message));
        return;
    }
    switch (ssh_message_subtype(m)) {
    case SSH_CHANNEL_REQUEST_PTY: {
        if (shell_) break;
        const char *term = ssh_message_channel_request_pty_term(m);
        term_ = term ? std::string(term).substr(0, 64) : "";
        columns_ = std::clamp(ssh_message_channel_request_pty_width(m), 0, 1000);
        rows_ = std::clamp(ssh_message_channel_request_pty_height(m), 0, 1000);
        ssh_message_channel_request_reply_success(m);
        return;
    }
    case SSH_CHANNEL_REQUEST_SHELL: {
        if (shell_) break;
        shell_ = true;
        ssh_message_channel_request_reply_success(m);
        message.reset();
        events_.connection_terminal(term_, columns_, rows_);
        return;
    }
    case SSH_CHANNEL_REQUEST_WINDOW_CHANGE: {
        columns_ = std::clamp(ssh_message_channel_request_pty_width(m), 0, 1000);
        rows_ = std::clamp(ssh_message_channel_request_pty_height(m), 0, 1000);
        ssh_message_channel_request_reply_success(m);
        message.reset();
        if (shell_) events_.connection_window(columns_, rows_);
        return;
    }
    default:
        break;  // exec, subsystem, env, x11, agent forwarding, signals
    }
    refuse(std::move(message));
}

int SshTransport::on_data(ssh_session, ssh_channel, void *data, uint32_t length, int is_stderr, void *self) {
    auto &transport = *static_cast<SshTransport *>(self);
    if (!is_stderr && transport.shell_ && transport.state_ == State::authenticated)
        transport.in_.append(static_cast<const char *>(data), length);
    return static_cast<int>(length);  // everything is taken (or dropped)
}

void SshTransport::on_eof(ssh_session, ssh_channel, void *self) { static_cast<SshTransport *>(self)->peer_closed_ = true; }

void SshTransport::on_close(ssh_session, ssh_channel, void *self) {
    static_cast<SshTransport *>(self)->peer_closed_ = true;
}

void SshTransport::deliver_input() {
    if (in_.empty() || state_ != State::authenticated) return;
    std::string bytes = std::move(in_);
    in_.clear();
    events_.connection_data(bytes);
}

void SshTransport::send_text(std::string_view text) { send_bytes(network_line_ends(text)); }

void SshTransport::send_bytes(std::string_view bytes) {
    if (state_ != State::authenticated || !shell_ || bytes.empty()) return;
    if (out_.size() + bytes.size() > limits_.max_output_queue) {
        lose("output queue full: the caller is not reading");
        return;
    }
    out_.append(bytes);
    flush_output();
    update_interest();
}

void SshTransport::flush_output() {
    if (!channel_ || !session_) return;
    ssh_session session = session_.get();
    while (!out_.empty() && (ssh_get_poll_flags(session) & SSH_WRITE_PENDING) == 0) {
        const std::size_t window = ssh_channel_window_size(channel_);
        const std::size_t slice = std::min({out_.size(), window, kWriteSlice});
        if (slice == 0) break;  // the client's window is full: its adjust comes as a packet
        const int written = ssh_channel_write(channel_, out_.data(), static_cast<uint32_t>(slice));
        if (written < 0) {
            lose(fmt::format("write failed: {}", ssh_get_error(session)));
            return;
        }
        if (written == 0) break;
        out_.erase(0, static_cast<std::size_t>(written));
    }
    if (state_ == State::closing && out_.empty() && (ssh_get_poll_flags(session) & SSH_WRITE_PENDING) == 0)
        say_goodbye();
}

void SshTransport::update_interest() {
    if (!watched_ || !session_) return;
    unsigned interest = EventLoop::readable;
    if (ssh_get_poll_flags(session_.get()) & SSH_WRITE_PENDING) interest |= EventLoop::writable;
    loop_.set_interest(fd_, interest);
}

void SshTransport::close_after_output() {
    if (state_ == State::closing || state_ == State::draining || state_ == State::closed) return;
    if (!shell_) {
        // Nothing to say the last words on: the connection goes now.
        finish_closing();
        return;
    }
    state_ = State::closing;
    linger_timer_ = timers_.add(limits_.linger_ms, [this] {
        linger_timer_ = 0;
        finish_closing();
    });
    flush_output();
}

void SshTransport::abort() {
    if (state_ == State::closed) return;
    finish_closing();
}

void SshTransport::send_goodbye() {
    if (goodbye_sent_ || !channel_ || peer_closed_) return;
    goodbye_sent_ = true;
    ssh_channel_request_send_exit_status(channel_, 0);
    ssh_channel_send_eof(channel_);
    ssh_channel_close(channel_);
}

void SshTransport::say_goodbye() {
    // The channel's end goes out; the client answers with its own and hangs
    // up, and until then (or the linger time) what it sends is read and
    // dropped, so the socket is not reset under the last output.
    state_ = State::draining;
    send_goodbye();
    ssh_blocking_flush(session_.get(), 0);
    update_interest();
}

void SshTransport::close_session(bool polite) {
    timers_.cancel(linger_timer_);
    linger_timer_ = 0;
    pending_auth_.reset();
    if (watched_) {
        loop_.unwatch(fd_);
        watched_ = false;
    }
    if (!session_) return;
    if (polite) send_goodbye();
    // Says goodbye when the socket takes it, and closes the socket.
    ssh_disconnect(session_.get());
    channel_ = nullptr;
}

void SshTransport::finish_closing() {
    if (state_ == State::closed) return;
    state_ = State::closed;
    close_session(true);
    events_.connection_closed();
}

void SshTransport::lose(const std::string &reason) {
    if (lost_ || state_ == State::closed) return;
    lost_ = true;
    const bool was_closing = state_ == State::closing || state_ == State::draining;
    state_ = State::closed;
    out_.clear();
    close_session(false);
    if (!session_ && fd_ >= 0 && !watched_) {
        // The session never took the socket.
        ::close(fd_);
        fd_ = -1;
    }
    if (!was_closing) events_.connection_lost(reason);
    events_.connection_closed();
}

}  // namespace bbshost
