// tls_test.cpp - the TLS side: a self-signed pair written as it should be,
// a context that names the file it cannot use, and a whole request over TLS
// on the real loop with an OpenSSL client on the other end of the pair.
#include "bbshost/http/tls_context.h"
#include "bbshost/http/tls_self_signed.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bbshost/http/http_connection.h"
#include "http_test_client.h"

namespace bbshost {
namespace {

namespace fs = std::filesystem;

struct TempFolder {
    fs::path path;
    TempFolder() {
        char pattern[] = "/tmp/http-tls-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempFolder() { fs::remove_all(path); }
    std::string file(const char *name) const { return (path / name).string(); }
};

TEST(TlsSelfSigned, WritesAPrivateKeyAndACertificateForTheHost) {
    TempFolder dir;
    write_self_signed(dir.file("cert.pem"), dir.file("key.pem"), "bbs.example");
    struct stat key_stat {};
    ASSERT_EQ(::stat(dir.file("key.pem").c_str(), &key_stat), 0);
    EXPECT_EQ(key_stat.st_mode & 0777, 0600u);
    EXPECT_NO_THROW(TlsContext(dir.file("cert.pem"), dir.file("key.pem")));
    // The certificate names the host and loopback.
    FILE *file = std::fopen(dir.file("cert.pem").c_str(), "r");
    ASSERT_NE(file, nullptr);
    X509 *cert = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    ASSERT_NE(cert, nullptr);
    EXPECT_EQ(X509_check_host(cert, "bbs.example", 0, 0, nullptr), 1);
    EXPECT_EQ(X509_check_host(cert, "localhost", 0, 0, nullptr), 1);
    EXPECT_EQ(X509_check_ip_asc(cert, "127.0.0.1", 0), 1);
    EXPECT_EQ(X509_check_host(cert, "other.example", 0, 0, nullptr), 0);
    X509_free(cert);
    // Existing files are never overwritten.
    EXPECT_THROW(write_self_signed(dir.file("cert.pem"), dir.file("key2.pem"), "x"), TlsError);
    EXPECT_THROW(write_self_signed(dir.file("cert2.pem"), dir.file("key.pem"), "x"), TlsError);
}

TEST(TlsContext, NamesTheFileItCannotUse) {
    TempFolder dir;
    write_self_signed(dir.file("a.pem"), dir.file("a.key"), "a");
    write_self_signed(dir.file("b.pem"), dir.file("b.key"), "b");
    std::ofstream(dir.file("junk.pem")) << "not a certificate\n";
    const struct {
        std::string cert, key, named;
    } cases[] = {
        {dir.file("missing.pem"), dir.file("a.key"), "certificate " + dir.file("missing.pem")},
        {dir.file("junk.pem"), dir.file("a.key"), "certificate " + dir.file("junk.pem")},
        {dir.file("a.pem"), dir.file("missing.key"), "key " + dir.file("missing.key")},
        {dir.file("a.pem"), dir.file("b.key"), "does not match"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.named);
        try {
            TlsContext context(c.cert, c.key);
            ADD_FAILURE() << "no error";
        } catch (const TlsError &e) {
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
        }
    }
}

// An OpenSSL client, non-blocking, on the test's end of the pair.
struct TlsClient {
    SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
    SSL *ssl = nullptr;
    explicit TlsClient(int fd) {
        SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);  // self-signed: this test checks the stream
        ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        SSL_set_connect_state(ssl);
    }
    ~TlsClient() {
        SSL_free(ssl);
        SSL_CTX_free(ctx);
    }
    // Turns LOOP while the client writes BYTES and then reads until the
    // server closes or UNTIL is in the answer.
    std::string exchange(EventLoop &loop, const std::string &bytes, const std::string &until) {
        std::size_t written = 0;
        std::string answer;
        for (int i = 0; i < 400; ++i) {
            if (written < bytes.size()) {
                std::size_t n = 0;
                if (SSL_write_ex(ssl, bytes.data() + written, bytes.size() - written, &n) == 1) written += n;
            } else {
                char buffer[4096];
                std::size_t n = 0;
                if (SSL_read_ex(ssl, buffer, sizeof buffer, &n) == 1) {
                    answer.append(buffer, n);
                    if (answer.find(until) != std::string::npos) break;
                } else {
                    const int error = SSL_get_error(ssl, 0);
                    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) break;
                }
            }
            ERR_clear_error();
            loop.run_once(5);
        }
        return answer;
    }
};

TEST(TlsConnection, ServesARequestOverTls) {
    TempFolder dir;
    write_self_signed(dir.file("cert.pem"), dir.file("key.pem"), "localhost");
    TlsContext context(dir.file("cert.pem"), dir.file("key.pem"));
    HostClock clock;
    EventLoop loop(clock);
    RealTimers timers(loop);
    PairClient pair;
    bool secure = false;
    std::string finished;
    HttpConnection connection(
        loop, timers, context.accept(pair.take_server_fd()), "peer", {},
        [&](HttpConnection &c, HttpRequest request) {
            secure = c.secure();
            HttpResponse r(200);
            r.body = "secret " + request.path + std::string(20000, '.');  // more than one TLS record
            c.respond(r);
        },
        [&](HttpConnection &, const std::string &reason) { finished = reason; });
    connection.start();
    TlsClient client(pair.fd());
    const std::string answer = client.exchange(
        loop, "GET /x HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n", std::string(20000, '.'));
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer.substr(0, 200);
    EXPECT_NE(answer.find("secret /x"), std::string::npos);
    EXPECT_TRUE(secure);
    pair.shut_write();  // the client's hang-up ends the linger
    turn_until(loop, [&] { return !finished.empty(); });
    EXPECT_EQ(finished, "closed");
}

TEST(TlsConnection, PlainTextToATlsListenerFailsWithoutAnAnswer) {
    TempFolder dir;
    write_self_signed(dir.file("cert.pem"), dir.file("key.pem"), "localhost");
    TlsContext context(dir.file("cert.pem"), dir.file("key.pem"));
    HostClock clock;
    EventLoop loop(clock);
    RealTimers timers(loop);
    PairClient pair;
    std::string finished;
    int requests = 0;
    HttpConnection connection(
        loop, timers, context.accept(pair.take_server_fd()), "peer", {},
        [&](HttpConnection &, HttpRequest) { ++requests; },
        [&](HttpConnection &, const std::string &reason) { finished = reason; });
    connection.start();
    pair.send("GET / HTTP/1.1\r\nHost: h\r\n\r\n");
    turn_until(loop, [&] { return !finished.empty(); });
    EXPECT_EQ(requests, 0);
    EXPECT_TRUE(finished.starts_with("read failed: TLS")) << finished;
}

}  // namespace
}  // namespace bbshost
