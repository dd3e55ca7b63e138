// http_test_client.cpp - the socket pair's client end.
#include "http_test_client.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace bbshost {

PairClient::PairClient() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
    fd_ = fds[0];
    server_fd_ = fds[1];
    ::fcntl(fd_, F_SETFL, O_NONBLOCK);
    ::fcntl(server_fd_, F_SETFL, O_NONBLOCK);
}

PairClient::~PairClient() {
    if (fd_ >= 0) ::close(fd_);
    if (server_fd_ >= 0) ::close(server_fd_);
}

int PairClient::take_server_fd() {
    const int fd = server_fd_;
    server_fd_ = -1;
    return fd;
}

void PairClient::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            return;  // the server has gone: the test sees it in what it reads
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void PairClient::shut_write() { ::shutdown(fd_, SHUT_WR); }

void PairClient::pump() {
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            received_.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) closed_ = true;
        return;
    }
}

const std::string &PairClient::read_until(EventLoop &loop, const std::function<bool(const std::string &)> &done) {
    for (int i = 0; i < 400; ++i) {
        pump();
        if (done(received_) || closed_) break;
        loop.run_once(5);
    }
    return received_;
}

bool PairClient::wait_closed(EventLoop &loop) {
    read_until(loop, [](const std::string &) { return false; });
    return closed_;
}

void turn_until(EventLoop &loop, const std::function<bool()> &done) {
    for (int i = 0; i < 400 && !done(); ++i) loop.run_once(5);
}

}  // namespace bbshost
