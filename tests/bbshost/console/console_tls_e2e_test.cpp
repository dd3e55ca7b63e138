// console_tls_e2e_test.cpp - the web console over TLS (tls_certificate and
// tls_key): a sysop's login over TLS gets a Secure cookie, and plain HTTP to
// the same port gets no answer.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "bbshost/core/temp_folder.h"
#include "bbshost/http/tls_self_signed.h"
#include "console_client.h"
#include "net_test_host.h"

namespace bbshost::test {
namespace {

int connected(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// Sends REQUEST over TLS on a new connection and reads until the server closes.
std::string over_tls(NetTestHost &host, uint16_t port, const std::string &request) {
    const int fd = connected(port);
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);  // self-signed: the test checks the console, not the chain
    SSL *ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    SSL_set_connect_state(ssl);
    std::size_t written = 0;
    std::string answer;
    bool done = false;
    host.pump_until(
        [&] {
            if (written < request.size()) {
                std::size_t n = 0;
                if (SSL_write_ex(ssl, request.data() + written, request.size() - written, &n) == 1) written += n;
            } else {
                char buffer[4096];
                std::size_t n = 0;
                while (SSL_read_ex(ssl, buffer, sizeof buffer, &n) == 1) answer.append(buffer, n);
                const int error = SSL_get_error(ssl, 0);
                done = error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE;
            }
            ERR_clear_error();
            return done;
        },
        {}, 10000);
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    close(fd);
    return answer;
}

TEST(ConsoleOverTls, ALoginGetsASecureCookieAndPlainHttpNoAnswer) {
    TempFolder keys{"console-tls"};
    write_self_signed((keys / "cert.pem").string(), (keys / "key.pem").string(), "localhost");
    NetTestOptions options;
    options.web_console.enabled = true;
    options.web_console.tls_certificate = (keys / "cert.pem").string();
    options.web_console.tls_key = (keys / "key.pem").string();
    NetTestHost host(options);
    const uint16_t port = host.console().port();
    EXPECT_EQ(host.console().url().substr(0, 8), "https://");
    const std::string body = nlohmann::json{{"user", "SYSOP"}, {"password", host.password("SYSOP")}}.dump();
    const std::string answer = over_tls(host, port,
                                        "POST /api/v1/login HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n"
                                        "Content-Type: application/json\r\nContent-Length: " +
                                            std::to_string(body.size()) + "\r\n\r\n" + body);
    ASSERT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer.substr(0, 300);
    const std::size_t cookie = answer.find("Set-Cookie: bbsc_session=");
    ASSERT_NE(cookie, std::string::npos);
    const std::string line = answer.substr(cookie, answer.find("\r\n", cookie) - cookie);
    EXPECT_NE(line.find("; HttpOnly"), std::string::npos) << line;
    EXPECT_NE(line.find("; SameSite=Strict"), std::string::npos) << line;
    EXPECT_NE(line.find("; Secure"), std::string::npos) << line;
    // Plain HTTP to the TLS port: no HTTP answer at all.
    ConsoleClient plain(host, port);
    EXPECT_EQ(plain.get("/api/v1/session").status, 0);
}

}  // namespace
}  // namespace bbshost::test
