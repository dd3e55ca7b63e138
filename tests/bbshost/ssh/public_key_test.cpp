// public_key_test.cpp - host keys (made, read, fingerprinted, refused) and
// the public key lines users hand over.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "bbshost/core/temp_folder.h"
#include "bbshost/ssh/host_key.h"
#include "bbshost/ssh/public_key_line.h"
#include "bbshost/ssh/ssh_handles.h"

namespace bbshost {
namespace {

// "TYPE BASE64" of a new key of TYPE.
std::string new_public_key(enum ssh_keytypes_e type) {
    ssh_key made = nullptr;
    EXPECT_EQ(ssh_pki_generate(type, type == SSH_KEYTYPE_ECDSA_P256 ? 256 : 0, &made), SSH_OK);
    SshKey key(made);
    return public_key_text(key.get());
}

TEST(HostKey, MadeOnceReadAgainWithTheSameFingerprint) {
    const TempFolder folder("host-key");
    const std::filesystem::path path = host_key_path(folder.path());
    const HostKeyFile made = load_host_key(path);
    EXPECT_TRUE(made.created);
    EXPECT_EQ(made.fingerprint.rfind("SHA256:", 0), 0u);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    const HostKeyFile again = load_host_key(path);
    EXPECT_FALSE(again.created);
    EXPECT_EQ(again.fingerprint, made.fingerprint);
    EXPECT_EQ(again.private_key, made.private_key);
    // create_host_key never overwrites.
    EXPECT_THROW(create_host_key(path), HostKeyError);
    EXPECT_EQ(load_host_key(path).fingerprint, made.fingerprint);
}

TEST(HostKey, AKeyOfAnotherTypeIsRefused) {
    const TempFolder folder("host-key");
    const std::filesystem::path path = host_key_path(folder.path());
    ssh_key made = nullptr;
    ASSERT_EQ(ssh_pki_generate(SSH_KEYTYPE_ECDSA_P256, 256, &made), SSH_OK);
    SshKey key(made);
    char *text = nullptr;
    ASSERT_EQ(ssh_pki_export_privkey_base64(key.get(), nullptr, nullptr, nullptr, &text), SSH_OK);
    {
        std::ofstream(path) << text;
    }
    ssh_string_free_char(text);
    ::chmod(path.c_str(), 0600);
    try {
        load_host_key(path);
        ADD_FAILURE() << "an ECDSA host key was taken";
    } catch (const HostKeyError &e) {
        EXPECT_NE(std::string(e.what()).find("the host key is an Ed25519 key"), std::string::npos) << e.what();
    }
}

TEST(PublicKeyLine, ReadsKeysAndSaysWhatIsWrongWithTheRest) {
    const std::string ed25519 = new_public_key(SSH_KEYTYPE_ED25519);
    const std::string ecdsa = new_public_key(SSH_KEYTYPE_ECDSA_P256);
    const std::string ed25519_body = ed25519.substr(ed25519.find(' ') + 1);
    struct Case {
        std::string line;
        bool key;            // a key is read
        std::string comment; // its comment
        std::string error;   // or what the refusal says ("" for a line that is no key and no error)
    };
    const std::vector<Case> cases = {
        {ed25519 + " anna@home", true, "anna@home", ""},
        {"  " + ecdsa + "   two words \r", true, "two words", ""},
        {ed25519, true, "", ""},
        {"", false, "", ""},
        {"   ", false, "", ""},
        {"# a comment", false, "", ""},
        {"ssh-ed25519", false, "", "found one word"},
        {"ssh-bogus " + ed25519_body, false, "", "is no key type"},
        {"ssh-ed25519 AAAAnotbase64!!", false, "", "cannot be read"},
        {"ecdsa-sha2-nistp256 " + ed25519_body, false, "", "cannot be read"},
        {"command=\"/bin/sh\" " + ed25519, false, "", "is no key type"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        try {
            const std::optional<PublicKeyLine> read = parse_public_key_line(c.line);
            EXPECT_TRUE(c.error.empty());
            ASSERT_EQ(read.has_value(), c.key);
            if (read) {
                EXPECT_EQ(read->comment, c.comment);
                EXPECT_EQ(read->key.substr(0, read->key.find(' ')) + " ", c.line.substr(c.line.find_first_not_of(' '), read->key.find(' ') + 1));
                EXPECT_EQ(public_key_fingerprint(read->key).rfind("SHA256:", 0), 0u);
            }
        } catch (const std::invalid_argument &e) {
            EXPECT_FALSE(c.error.empty()) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
    EXPECT_NE(public_key_fingerprint(ed25519), public_key_fingerprint(ecdsa));
}

}  // namespace
}  // namespace bbshost
