// tls_self_signed.cpp - a new key and a self-signed certificate for it.
#include "bbshost/http/tls_self_signed.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "bbshost/http/tls_context.h"

namespace bbshost {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509 *cert) const { X509_free(cert); }
};
struct FileClose {
    void operator()(FILE *file) const { std::fclose(file); }
};

// Opens PATH for writing with MODE; it must not exist.
std::unique_ptr<FILE, FileClose> create(const std::string &path, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) throw TlsError("cannot create " + path + ": " + std::strerror(errno));
    FILE *file = ::fdopen(fd, "w");
    if (!file) {
        ::close(fd);
        throw TlsError("cannot create " + path + ": " + std::strerror(errno));
    }
    return std::unique_ptr<FILE, FileClose>(file);
}

void finish(std::unique_ptr<FILE, FileClose> file, const std::string &path) {
    FILE *raw = file.release();
    const bool flushed = std::fflush(raw) == 0 && ::fsync(::fileno(raw)) == 0;
    const int saved = errno;
    if (std::fclose(raw) != 0 || !flushed) throw TlsError("cannot write " + path + ": " + std::strerror(saved));
}

void check(bool ok, const char *what) {
    if (!ok) throw TlsError(std::string("cannot make the self-signed certificate (") + what + "): " + tls_errors());
}

}  // namespace

void write_self_signed(const std::string &certificate_file, const std::string &key_file,
                       const std::string &host_name, int days) {
    std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key");
    std::unique_ptr<X509, CertFree> cert(X509_new());
    check(cert != nullptr, "certificate");
    check(X509_set_version(cert.get(), 2) == 1, "version");
    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial) == 1, "serial");
    serial[0] &= 0x7f;  // a positive number
    BIGNUM *number = BN_bin2bn(serial, sizeof serial, nullptr);
    check(number != nullptr, "serial");
    ASN1_INTEGER *asn1_serial = BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
    BN_free(number);
    check(asn1_serial != nullptr, "serial");
    check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) != nullptr, "validity");
    check(X509_gmtime_adj(X509_getm_notAfter(cert.get()), long(days) * 86400) != nullptr, "validity");
    check(X509_set_pubkey(cert.get(), key.get()) == 1, "public key");
    X509_NAME *name = X509_get_subject_name(cert.get());
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char *>(host_name.c_str()), -1, -1, 0) == 1,
          "subject");
    check(X509_set_issuer_name(cert.get(), name) == 1, "issuer");

    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert.get(), cert.get(), nullptr, nullptr, 0);
    std::string alt_names = "DNS:localhost,IP:127.0.0.1,IP:::1";
    if (host_name != "localhost" && !host_name.empty()) {
        unsigned char address[16];
        const bool numeric = ::inet_pton(AF_INET, host_name.c_str(), address) == 1 ||
                             ::inet_pton(AF_INET6, host_name.c_str(), address) == 1;
        alt_names = (numeric ? "IP:" : "DNS:") + host_name + "," + alt_names;
    }
    const std::pair<int, std::string> extensions[] = {
        {NID_subject_alt_name, alt_names},
        {NID_basic_constraints, "critical,CA:FALSE"},
        {NID_key_usage, "critical,digitalSignature"},
        {NID_ext_key_usage, "serverAuth"},
    };
    for (const auto &[nid, value] : extensions) {
        X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &v3, nid, value.c_str());
        check(extension != nullptr, "extension");
        const int added = X509_add_ext(cert.get(), extension, -1);
        X509_EXTENSION_free(extension);
        check(added == 1, "extension");
    }
    check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signature");

    auto key_out = create(key_file, 0600);
    if (PEM_write_PrivateKey(key_out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw TlsError("cannot write " + key_file + ": " + tls_errors());
    finish(std::move(key_out), key_file);
    auto cert_out = create(certificate_file, 0644);
    if (PEM_write_X509(cert_out.get(), cert.get()) != 1)
        throw TlsError("cannot write " + certificate_file + ": " + tls_errors());
    finish(std::move(cert_out), certificate_file);
}

}  // namespace bbshost
