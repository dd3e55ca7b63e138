// init_test.cpp - `bbshost init [--demo] DIR` on a temporary folder: what a
// new folder holds, the sysop account and its printed password, the demo's
// classes, callers, schedules, surcharges and class map, and the refusal of a
// folder that already holds something.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>

#include "bbshost/accounts/account_store.h"
#include "bbshost/cli/admin_folder.h"
#include "bbshost/config/config_file.h"
#include "bbshost/records/known_files.h"
#include "bbshost/records/record_file.h"
#include "bbshost/ssh/host_key.h"
#include "cli_fixture.h"

namespace bbshost {
namespace {

using test::CliFixture;
using test::CommandResult;

// Checks what init leaves on disk by reading it back: the configuration through read_host_config,
// accounts and classes through AdminFolder, the module's record files through RecordFile. Folder
// contents are compared as whole sets of names, so an extra file fails a test just as a missing
// one does. Each test has its own CliFixture, whose data folder does not exist until init or the
// test itself creates it.
std::set<std::string> names_in(const std::filesystem::path &folder) {
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(Init, CreatesDataFolder) {
    CliFixture f;
    CommandResult r = f.run({"init", f.data().string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(names_in(f.data()),
              (std::set<std::string>{"bbshost.toml", "velko.mcv", "VELKO.MDF", "host.db", "VELKOATE.DAT",
                                     "VELKOCLS.DAT", "VELKOCS.DAT", "CLASSES.DAT", "ssh_host_ed25519_key"}));
    HostConfig config = read_host_config(f.data(), "/modules");
    EXPECT_EQ(config.modules, std::vector<std::string>{"VELKO"});
    EXPECT_EQ(config.listeners.size(), 1u);
    // The SSH host key: the owner's only, and its fingerprint as init printed it.
    const std::filesystem::path key = f.data() / "ssh_host_ed25519_key";
    EXPECT_EQ(std::filesystem::status(key).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string fingerprint = load_host_key(key).fingerprint;
    EXPECT_EQ(fingerprint.rfind("SHA256:", 0), 0u) << fingerprint;
    EXPECT_NE(r.out.find("SSH host key fingerprint: " + fingerprint + "\n"), std::string::npos) << r.out;

    std::ifstream shipped(std::filesystem::path(VELKO_SOURCE_DATA) / "velko.mcv");
    std::ifstream copied(f.data() / "velko.mcv");
    std::string a((std::istreambuf_iterator<char>(shipped)), {});
    std::string b((std::istreambuf_iterator<char>(copied)), {});
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, b);

    AdminFolder data(f.data());
    std::vector<std::string> classes;
    for (const ClassInfo &c : data.classes().list())
        classes.push_back(c.name + (c.post_paid() ? "+" : ""));
    EXPECT_EQ(classes, (std::vector<std::string>{"GUEST", "NORMAL", "POSTPAID+", "SYSOP+"}));

    std::vector<Account> accounts = data.accounts().list();
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0].user_id, "SYSOP");
    EXPECT_TRUE(accounts[0].sysop);
    EXPECT_TRUE(accounts[0].rate_console);
    std::string password = CliFixture::printed_password(r.out, "SYSOP");
    ASSERT_GE(password.size(), 12u) << r.out;
    EXPECT_TRUE(data.accounts().verify_password("sysop", password));

    // The password is printed once and stored only as a hash.
    for (const char *file : {"host.db", "bbshost.toml"}) {
        std::ifstream in(f.data() / file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(bytes.find(password), std::string::npos) << file;
    }
}

TEST(Init, EachRunMakesItsOwnSysopPassword) {
    CliFixture f;
    // The two runs need separate folders, because init refuses one that already holds files.
    CommandResult one = f.run({"init", (f.root() / "one").string()});
    CommandResult two = f.run({"init", (f.root() / "two").string()});
    ASSERT_EQ(one.status, 0);
    ASSERT_EQ(two.status, 0);
    EXPECT_NE(CliFixture::printed_password(one.out, "SYSOP"), CliFixture::printed_password(two.out, "SYSOP"));
}

TEST(Init, RefusesFolderThatHoldsAnything) {
    CliFixture f;
    std::filesystem::create_directories(f.data());
    // The unnamed stream is destroyed at the end of the statement, which closes the file, so it is
    // complete before init looks at the folder.
    std::ofstream(f.data() / "notes.txt") << "keep me";
    CommandResult r = f.run({"init", f.data().string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("already holds files"), std::string::npos) << r.err;
    EXPECT_EQ(names_in(f.data()), std::set<std::string>{"notes.txt"});

    std::ofstream(f.root() / "plain-file") << "x";
    r = f.run({"init", (f.root() / "plain-file").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not a folder"), std::string::npos) << r.err;

    // An initialised folder is refused the second time, and left as it was.
    ASSERT_EQ(f.run({"init", (f.root() / "fresh").string()}).status, 0);
    std::set<std::string> before = names_in(f.root() / "fresh");
    // --demo must not get past the refusal: the folder was filled by the plain init just above.
    EXPECT_EQ(f.run({"init", "--demo", (f.root() / "fresh").string()}).status, 1);
    EXPECT_EQ(names_in(f.root() / "fresh"), before);
}

TEST(Init, AcceptsEmptyExistingFolder) {
    CliFixture f;
    std::filesystem::create_directories(f.data());
    EXPECT_EQ(f.run({"init", f.data().string()}).status, 0);
}

// Every record of a module file, in the order of key KEY.
template <typename Record>
std::vector<Record> records_of(Database &db, const std::filesystem::path &file, int16_t key) {
    // The record length is taken from the struct, so Record must match the layout of the file byte
    // for byte.
    RecordFile records(db, file, sizeof(Record));
    std::vector<Record> all;
    Record r;
    char lowest[64] = {};  // group 0, day 0, empty texts: at or below every demo record
    // Starting from the lowest key lands on the first record in key order. If nothing is found,
    // the loop is skipped and the result is empty.
    if (records.get(&r, lowest, key, GetOperation::GreaterOrEqual)) {
        // The record in hand is stored before moving on; next() moves the position and get_at
        // reads the record there into r. The walk ends as soon as either fails.
        do all.push_back(r);
        while (records.next() && records.get_at(&r, records.position(), key));
    }
    return all;
}

#pragma pack(push, 1)
// One record of VELKOATE.DAT, 2 + 2 + 6 + 2 = 12 bytes. The time is five characters such as 08:00
// and a closing zero.
struct Rate {
    int16_t group, day;
    char time[6];
    int16_t rate;
};
// One record of VELKOCS.DAT, 16 + 2 + 2 = 20 bytes.
struct Surcharge {
    char class_name[16];
    int16_t surcharge, group_mask;
};
// One record of VELKOCLS.DAT, 2 + 16 + 16 = 34 bytes.
struct ClassMap {
    int16_t group;
    char orig_class[16], dest_class[16];
};
#pragma pack(pop)

TEST(Init, DemoData) {
    CliFixture f;
    CommandResult r = f.run({"init", "--demo", f.data().string()});
    ASSERT_EQ(r.status, 0) << r.err;
    HostConfig config = read_host_config(f.data(), "/modules");
    ASSERT_EQ(config.listeners.size(), 4u);
    EXPECT_EQ(config.listeners[1].group, 2);
    EXPECT_EQ(config.listeners[1].port, 2324);
    EXPECT_EQ(config.listeners[2].kind, "ssh");
    EXPECT_EQ(config.listeners[2].group, 1);
    EXPECT_EQ(config.listeners[2].port, 2222);
    // The browser terminal, on loopback without TLS.
    EXPECT_EQ(config.listeners[3].kind, "web");
    EXPECT_EQ(config.listeners[3].port, 8080);
    EXPECT_EQ(config.listeners[3].group, 2);
    EXPECT_TRUE(config.listeners[3].tls_certificate.empty());

    AdminFolder data(f.data());
    EXPECT_TRUE(data.classes().find("LOCAL"));
    struct Caller {
        const char *id;
        const char *class_name;
        int64_t balance;
    };
    for (const Caller &c : {Caller{"Anna", "NORMAL", 5000}, Caller{"Bert", "POSTPAID", 0}, Caller{"Gus", "GUEST", 120}}) {
        std::optional<Account> a = data.accounts().find(c.id);
        ASSERT_TRUE(a) << c.id;
        EXPECT_EQ(a->class_name, c.class_name);
        EXPECT_EQ(a->balance, c.balance);
        EXPECT_FALSE(a->sysop);
        EXPECT_TRUE(data.accounts().verify_password(c.id, CliFixture::printed_password(r.out, c.id))) << c.id;
    }

    // Schedules in key 5 order (group, day, time): "group day time rate".
    std::vector<std::string> rates;
    for (const Rate &e : records_of<Rate>(data.database(), f.data() / "VELKOATE.DAT", 5)) {
        EXPECT_EQ(e.time[5], 0);
        rates.push_back(fmt::format("{} {} {} {}", e.group, e.day, e.time, e.rate));
    }
    std::vector<std::string> expected;
    for (int group : {1, 2}) {
        expected.push_back(fmt::format("{} 0 00:01 1", group));
        for (int day = 1; day <= 5; ++day) {
            expected.push_back(fmt::format("{} {} 08:00 {}", group, day, group == 1 ? 4 : 6));
            expected.push_back(fmt::format("{} {} 18:00 {}", group, day, group == 1 ? 2 : 3));
        }
        expected.push_back(fmt::format("{} 6 00:01 1", group));
    }
    EXPECT_EQ(rates, expected);

    std::vector<std::string> surcharges;
    for (const Surcharge &s : records_of<Surcharge>(data.database(), f.data() / "VELKOCS.DAT", 0))
        surcharges.push_back(fmt::format("{} {} {:#06x}", s.class_name, s.surcharge, s.group_mask));
    EXPECT_EQ(surcharges, (std::vector<std::string>{"GUEST 2 0x0002", "NORMAL 1 0x0000"}));

    std::vector<ClassMap> map = records_of<ClassMap>(data.database(), f.data() / "VELKOCLS.DAT", 1);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(int16_t{map[0].group}, 2);  // a packed field: copied
    EXPECT_STREQ(map[0].orig_class, "NORMAL");
    EXPECT_STREQ(map[0].dest_class, "LOCAL");
}

}  // namespace
}  // namespace bbshost
