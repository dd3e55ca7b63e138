// account_key_test.cpp - `bbshost account key add|list|delete`: keys from a
// file or standard input, every line checked before anything is stored,
// duplicates said so, deleting one or all, and the keys going with their
// account.
#include <gtest/gtest.h>

#include <fstream>

#include "bbshost/accounts/ssh_keys.h"
#include "bbshost/cli/admin_folder.h"
#include "bbshost/ssh/public_key_line.h"
#include "bbshost/ssh/ssh_handles.h"
#include "cli_fixture.h"

namespace bbshost::test {
namespace {

std::string new_key_line(const std::string &comment) {
    ssh_key made = nullptr;
    EXPECT_EQ(ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &made), SSH_OK);
    SshKey key(made);
    return public_key_text(key.get()) + " " + comment;
}

std::size_t keys_of(const std::filesystem::path &folder, const std::string &user) {
    AdminFolder data(folder);
    return ssh_keys_of(data.database(), user).size();
}

TEST(AccountKey, AddListDelete) {
    CliFixture f;
    ASSERT_EQ(f.run({"init", "--demo", f.data().string()}).status, 0);
    const std::string first = new_key_line("anna@home");
    const std::string second = new_key_line("anna@work");
    const std::filesystem::path file = f.root() / "keys.pub";
    std::ofstream(file) << "# Anna's keys\n" << first << "\n\n" << second << "\n";

    CommandResult added = f.run({"account", "key", "add", f.data().string(), "anna", file.string()});
    ASSERT_EQ(added.status, 0) << added.err;
    const std::string first_print = public_key_fingerprint(first.substr(0, first.rfind(' ')));
    EXPECT_NE(added.out.find("account Anna: added ssh-ed25519 key " + first_print), std::string::npos) << added.out;
    EXPECT_EQ(keys_of(f.data(), "Anna"), 2u);

    // Again, from standard input: stored already, said so, nothing doubled.
    CommandResult again = f.run({"account", "key", "add", f.data().string(), "Anna"}, first + "\n");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("has the ssh-ed25519 key " + first_print + " already"), std::string::npos);
    EXPECT_EQ(keys_of(f.data(), "Anna"), 2u);

    CommandResult listed = f.run({"account", "key", "list", f.data().string(), "Anna"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find(first_print), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("anna@work"), std::string::npos) << listed.out;

    // One deleted by its file; a key not stored is an error.
    const std::filesystem::path one = f.root() / "one.pub";
    std::ofstream(one) << first << "\n";
    EXPECT_EQ(f.run({"account", "key", "delete", f.data().string(), "Anna", one.string()}).status, 0);
    EXPECT_EQ(keys_of(f.data(), "Anna"), 1u);
    CommandResult gone = f.run({"account", "key", "delete", f.data().string(), "Anna", one.string()});
    EXPECT_EQ(gone.status, 1);
    EXPECT_NE(gone.err.find("has no ssh-ed25519 key"), std::string::npos) << gone.err;

    // All of them, without a file.
    ASSERT_EQ(f.run({"account", "key", "add", f.data().string(), "Anna", file.string()}).status, 0);
    CommandResult all = f.run({"account", "key", "delete", f.data().string(), "Anna"});
    EXPECT_NE(all.out.find("deleted 2 SSH keys"), std::string::npos) << all.out;
    EXPECT_EQ(keys_of(f.data(), "Anna"), 0u);
    EXPECT_NE(f.run({"account", "key", "list", f.data().string(), "Anna"}).out.find("no SSH keys"), std::string::npos);
}

TEST(AccountKey, RefusesWhatIsNoKeyAndStoresNothing) {
    CliFixture f;
    ASSERT_EQ(f.run({"init", "--demo", f.data().string()}).status, 0);
    const std::string good = new_key_line("good");
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string input;
        std::string said;
    };
    const std::filesystem::path bad = f.root() / "bad.pub";
    std::ofstream(bad) << good << "\nssh-ed25519 AAAA!!!! broken\n";
    const std::vector<Case> cases = {
        {"a bad second line", {"account", "key", "add", f.data().string(), "Anna", bad.string()}, "",
         "bad.pub:2: not an OpenSSH public key"},
        {"a private key", {"account", "key", "add", f.data().string(), "Anna"}, "-----BEGIN OPENSSH PRIVATE KEY-----\n",
         "standard input:1: not an OpenSSH public key"},
        {"nothing", {"account", "key", "add", f.data().string(), "Anna"}, "\n# only a comment\n", "holds no public key"},
        {"no such file", {"account", "key", "add", f.data().string(), "Anna", (f.root() / "none.pub").string()}, "",
         "cannot be read"},
        {"no such user", {"account", "key", "add", f.data().string(), "Nobody"}, good + "\n", "no such account"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CommandResult r = f.run(c.args, c.input);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }
    EXPECT_EQ(keys_of(f.data(), "Anna"), 0u);
}

TEST(AccountKey, DeletingTheAccountDeletesItsKeys) {
    CliFixture f;
    ASSERT_EQ(f.run({"init", "--demo", f.data().string()}).status, 0);
    ASSERT_EQ(f.run({"account", "key", "add", f.data().string(), "Bert"}, new_key_line("bert") + "\n").status, 0);
    ASSERT_EQ(keys_of(f.data(), "Bert"), 1u);
    ASSERT_EQ(f.run({"account", "delete", f.data().string(), "Bert"}).status, 0);
    EXPECT_EQ(keys_of(f.data(), "Bert"), 0u);
}

}  // namespace
}  // namespace bbshost::test
