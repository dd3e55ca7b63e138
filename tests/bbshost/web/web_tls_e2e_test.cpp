// web_tls_e2e_test.cpp - a web listener with TLS on the whole host: the page
// and a WebSocket caller over TLS (https and wss, an OpenSSL client on the
// other end), the origin it takes, plain HTTP on it answered by nothing,
// and certificate files that cannot be used stopping the start naming them.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "bbshost/http/tls_self_signed.h"
#include "bbshost/net/listener.h"
#include "web_test_host.h"

namespace bbshost::test {
namespace {

// A non-blocking OpenSSL client on a loopback connection; the host's loop
// turns while it waits.
class TlsClient {
public:
    TlsClient(NetTestHost &host, uint16_t port) : host_(host) {
        fd_ = connect_loopback(port);
        SSL_CTX_set_verify(ctx_, SSL_VERIFY_NONE, nullptr);  // self-signed: this test checks the stream
        ssl_ = SSL_new(ctx_);
        SSL_set_fd(ssl_, fd_);
        SSL_set_connect_state(ssl_);
    }
    ~TlsClient() {
        SSL_free(ssl_);
        SSL_CTX_free(ctx_);
        ::close(fd_);
    }
    // Sends BYTES, then reads until UNTIL is in what came (or the host closes).
    std::string exchange(const std::string &bytes, const std::string &until) {
        std::size_t written = 0;
        host_.pump_until(
            [&] {
                if (written < bytes.size()) {
                    std::size_t n = 0;
                    if (SSL_write_ex(ssl_, bytes.data() + written, bytes.size() - written, &n) == 1) written += n;
                    ERR_clear_error();
                    return false;
                }
                char buffer[16384];
                std::size_t n = 0;
                while (SSL_read_ex(ssl_, buffer, sizeof buffer, &n) == 1) received_.append(buffer, n);
                const int error = SSL_get_error(ssl_, 0);
                ERR_clear_error();
                return received_.find(until) != std::string::npos ||
                       (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE);
            },
            {});
        return received_;
    }

private:
    NetTestHost &host_;
    int fd_ = -1;
    SSL_CTX *ctx_ = SSL_CTX_new(TLS_client_method());
    SSL *ssl_ = nullptr;
    std::string received_;
};

NetTestOptions with_tls(const std::filesystem::path &certificate, const std::filesystem::path &key) {
    NetTestOptions options;
    // A client that never finishes its handshake is let go at the request time.
    options.net = [](NetOptions &net) { net.http_request_timeout_ms = 500; };
    options = with_web_listener(options);
    options.more_listeners.back().tls_certificate = certificate;
    options.more_listeners.back().tls_key = key;
    return options;
}

struct TlsFiles {
    TempFolder dir{"bbshost-web-tls"};
    std::filesystem::path certificate = dir / "cert.pem";
    std::filesystem::path key = dir / "key.pem";
    TlsFiles() { write_self_signed(certificate.string(), key.string(), "localhost"); }
};

std::string upgrade(uint16_t port, const std::string &origin) {
    return "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nOrigin: " +
           origin + ":" + std::to_string(port) + "\r\n\r\n";
}

TEST(WebTls, ServesThePageAndACallerOverTls) {
    TlsFiles files;
    NetTestHost host(with_tls(files.certificate, files.key));
    const uint16_t port = host.port(kWebListener);
    {
        TlsClient client(host, port);
        const std::string page =
            client.exchange("GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n", "</html>");
        EXPECT_TRUE(page.starts_with("HTTP/1.1 200 OK\r\n")) << page.substr(0, 100);
        EXPECT_NE(page.find("/assets/terminal.js"), std::string::npos);
    }
    {
        // wss from the https page: a caller, whose terminal is asked where
        // its cursor is (the host's first words to every caller).
        TlsClient client(host, port);
        const std::string answer = client.exchange(upgrade(port, "https://localhost"), "\x1b[6n");
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 101 ")) << answer.substr(0, 100);
        EXPECT_NE(answer.find("\x1b[6n"), std::string::npos);
        EXPECT_TRUE(host.logged("channel 4: call from 127.0.0.1"));
    }
    {
        // A page over plain http is not this listener's origin.
        TlsClient client(host, port);
        const std::string answer = client.exchange(upgrade(port, "http://localhost"), "\r\n\r\n");
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 403 ")) << answer.substr(0, 100);
    }
    // Plain HTTP to the TLS port gets no HTTP answer and is closed (at the
    // latest at the request time, as a handshake that never ends is).
    const int plain = connect_loopback(port);
    const std::string request = "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n";
    ::send(plain, request.data(), request.size(), MSG_NOSIGNAL);
    std::string got;
    const bool closed = host.pump_until(
        [&] {
            char buffer[1024];
            const ssize_t n = ::recv(plain, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
            return n == 0;
        },
        {});
    ::close(plain);
    EXPECT_TRUE(closed);
    EXPECT_EQ(got.find("HTTP/"), std::string::npos);
    EXPECT_TRUE(host.logged("channel 4"));
}

TEST(WebTls, CertificateThatCannotBeUsedStopsTheStartNamingIt) {
    TlsFiles files;
    const std::filesystem::path missing = files.dir / "missing.pem";
    const struct {
        std::filesystem::path certificate, key;
        std::string named;
    } cases[] = {
        {missing, files.key, "cannot read the TLS certificate " + missing.string()},
        {files.certificate, missing, "cannot read the TLS key " + missing.string()},
    };
    for (const auto &c : cases) {
        try {
            NetTestHost host(with_tls(c.certificate, c.key));
            ADD_FAILURE() << "the host started";
        } catch (const NetError &e) {
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("listener 127.0.0.1:0"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace bbshost::test
