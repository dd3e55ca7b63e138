// console_client.cpp - the web console tests' HTTP client (console_client.h).
#include "console_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace bbshost::test {
namespace {

int connect_to(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        throw std::runtime_error("connect");
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

void send_all(int fd, const std::string &bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) sent += std::size_t(n);
        else if (n < 0 && errno != EAGAIN) throw std::runtime_error("send");
        else poll(nullptr, 0, 1);
    }
}

// Reads what has arrived on FD into TEXT; false once the peer has closed.
bool read_some(int fd, std::string &text) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            text.append(buffer, std::size_t(n));
            continue;
        }
        return !(n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK));
    }
}

// The head of an answer in TEXT parsed into ANSWER; the head's length, 0
// when it is not all there.
std::size_t parse_head(const std::string &text, HttpAnswer &answer) {
    const std::size_t end = text.find("\r\n\r\n");
    if (end == std::string::npos) return 0;
    answer.status = std::stoi(text.substr(9, 3));
    std::size_t at = text.find("\r\n") + 2;
    while (at < end) {
        const std::size_t line_end = text.find("\r\n", at);
        const std::string line = text.substr(at, line_end - at);
        const std::size_t colon = line.find(':');
        std::string name = line.substr(0, colon);
        for (char &c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        answer.headers[name] = value;
        at = line_end + 2;
    }
    return end + 4;
}

}  // namespace

HttpAnswer ConsoleClient::request(const std::string &method, const std::string &path, const std::string &body,
                                  std::vector<std::pair<std::string, std::string>> headers) {
    const int fd = connect_to(port_);
    std::string text = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!cookie_.empty()) text += "Cookie: " + cookie_ + "\r\n";
    for (const auto &[name, value] : headers) text += name + ": " + value + "\r\n";
    if (!body.empty() || method == "POST") text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    text += "\r\n" + body;
    send_all(fd, text);
    std::string received;
    bool open = true;
    host_.pump_until([&] { return !(open = open && read_some(fd, received)); }, {}, 10000);
    close(fd);
    HttpAnswer answer;
    const std::size_t head = parse_head(received, answer);
    if (head == 0) return {};
    answer.body = received.substr(head);
    return answer;
}

HttpAnswer ConsoleClient::post(const std::string &path, const std::string &body) {
    return request("POST", path, body, {{"Content-Type", "application/json"}, {"X-CSRF-Token", csrf_}});
}

bool ConsoleClient::log_in(const std::string &user, const std::string &password) {
    const nlohmann::json body = {{"user", user}, {"password", password}};
    HttpAnswer answer = request("POST", "/api/v1/login", body.dump(), {{"Content-Type", "application/json"}});
    if (answer.status != 200) return false;
    const std::string &set = answer.headers["set-cookie"];
    cookie_ = set.substr(0, set.find(';'));
    csrf_ = json_text_of(answer.body, "csrf");
    return true;
}

EventStream::EventStream(NetTestHost &host, uint16_t port, const std::string &cookie) : host_(host) {
    fd_ = connect_to(port);
    send_all(fd_, "GET /api/v1/events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\nCookie: " + cookie +
                      "\r\n\r\n");
    HttpAnswer head;
    host_.pump_until(
        [&] {
            read_some(fd_, received_);
            return parse_head(received_, head) > 0;
        },
        {});
    status_ = head.status;
    used_ = parse_head(received_, head);
}

EventStream::~EventStream() { close(fd_); }

std::string EventStream::wait_for(const std::string &part, int timeout_ms) {
    std::string found;
    host_.pump_until(
        [&] {
            read_some(fd_, received_);
            for (std::size_t end; (end = received_.find("\n\n", used_)) != std::string::npos;) {
                const std::string event = received_.substr(used_, end - used_);
                used_ = end + 2;
                const std::size_t data = event.find("data: ");
                if (data != std::string::npos && event.find(part, data) != std::string::npos) {
                    found = event.substr(data + 6);
                    return true;
                }
            }
            return false;
        },
        {}, timeout_ms);
    return found;
}

std::string json_text_of(const std::string &text, const std::string &name) {
    nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object() || !json.contains(name) || !json[name].is_string()) return {};
    return json[name].get<std::string>();
}

}  // namespace bbshost::test
