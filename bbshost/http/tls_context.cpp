// tls_context.cpp - the server's certificate and key, and its TLS sessions.
#include "bbshost/http/tls_context.h"

#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "bbshost/http/tls_socket.h"

namespace bbshost {

std::string tls_errors() {
    std::string text;
    while (const unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.empty()) text += "; ";
        text += buffer;
    }
    return text;
}

TlsContext::TlsContext(const std::string &certificate_file, const std::string &key_file) {
    ERR_clear_error();
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (!ctx_) throw TlsError("cannot make a TLS context: " + tls_errors());
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    SSL_CTX_set_options(ctx_, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    if (SSL_CTX_use_certificate_chain_file(ctx_, certificate_file.c_str()) != 1) {
        std::string reason = tls_errors();
        SSL_CTX_free(ctx_);
        throw TlsError("cannot read the TLS certificate " + certificate_file + ": " + reason);
    }
    if (SSL_CTX_use_PrivateKey_file(ctx_, key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
        const bool mismatch = ERR_GET_REASON(ERR_peek_last_error()) == X509_R_KEY_VALUES_MISMATCH;
        std::string reason = tls_errors();
        SSL_CTX_free(ctx_);
        if (mismatch)
            throw TlsError("the TLS key " + key_file + " does not match the certificate " + certificate_file);
        throw TlsError("cannot read the TLS key " + key_file + ": " + reason);
    }
    if (SSL_CTX_check_private_key(ctx_) != 1) {
        std::string reason = tls_errors();
        SSL_CTX_free(ctx_);
        throw TlsError("the TLS key " + key_file + " does not match the certificate " + certificate_file + ": " +
                       reason);
    }
}

TlsContext::~TlsContext() { SSL_CTX_free(ctx_); }

std::unique_ptr<StreamSocket> TlsContext::accept(int fd) const { return std::make_unique<TlsSocket>(ctx_, fd); }

}  // namespace bbshost
