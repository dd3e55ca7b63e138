// audit_telnet_test.cpp - the audit journal end to end: the sysop saves a
// schedule in the rate form by keystrokes over telnet and deletes it at the
// console, the command line credits a caller while the host runs, and
// `bbshost audit` lists the three changes with who made them and when.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "bbshost/accounts/ledger.h"
#include "bbshost/cli/cli.h"
#include "bbshost/forms/form_driver.h"
#include "bbshost/forms/form_engine.h"
#include "bbshost/records/database.h"
#include "host_commands.h"
#include "net_test_host.h"

namespace bbshost::test {
namespace {

constexpr const char *kShiftTab = "\x1b[Z";

bool keys(NetTestHost &host, TelnetClient &client, std::string_view keys, const std::function<bool()> &done) {
    client.type(keys);
    return host.pump_until(done, {&client});
}

TEST(AuditEndToEnd, TheSysopsSaveAndDeleteAndTheCommandLinesCreditAreListed) {
    NetTestHost host;
    auto sysop = host.connect(0);
    ASSERT_TRUE(host.log_in(*sysop, "SYSOP", host.password("SYSOP")));
    ASSERT_TRUE(host.say(*sysop, "v r", kRateMenuPrompt));
    const int16_t ch = 0;

    // Rate 7 from 12:02 on Mondays on group 1.
    ASSERT_TRUE(host.say(*sysop, "a", "Rate Schedule"));
    ASSERT_TRUE(host.pump_until([&] { return form_current_field(ch) == 0; }, {sysop.get()}));
    ASSERT_TRUE(keys(host, *sysop, "7\t", [&] { return form_current_field(ch) == 1; }));
    ASSERT_TRUE(keys(host, *sysop, "\t", [&] { return form_current_field(ch) == 2; }));
    ASSERT_TRUE(keys(host, *sysop, "12:02", [&] { return form_field_answer(ch, 2) == "12:02:00"; }));
    ASSERT_TRUE(keys(host, *sysop, std::string(kShiftTab) + kShiftTab + kShiftTab,
                     [&] { return form_current_field(ch) == 113; }));
    sysop->take();
    ASSERT_TRUE(keys(host, *sysop, "SAVE\r\n", [&] { return sysop->contains(kRateMenuPrompt); }));
    ASSERT_FALSE(form_running(ch));

    // The command line gives Anna 250 credits meanwhile.
    const std::string dir = host.folder().string();
    const Command credit = cli({"account", "credit", dir, "Anna", "250"});
    ASSERT_EQ(credit.status, 0) << credit.err;

    // The console's delete of the schedule.
    sysop->take();
    ASSERT_TRUE(host.say(*sysop, "d 7", "deleted"));

    // The host's rows carry the routine's moment of the host clock; the
    // command line's row the machine's clock, the moment its ledger row has.
    const std::vector<LedgerRow> ledger =
        read_ledger(host.host().database().handle(), {.user_id = "Anna", .since = {}, .until = {}});
    ASSERT_FALSE(ledger.empty());
    const std::string credited = ledger.back().time;
    const Command audit = cli({"audit", dir, "--csv"});
    ASSERT_EQ(audit.status, 0) << audit.err;
    EXPECT_EQ(audit.out,
              "id,time,who,channel,file,record,action,old_value,new_value\n"
              "1,2024-03-04 12:00:00,SYSOP,0,VELKOATE.DAT,\"group=1 day=1 time=\"\"12:02\"\" rate=7\",insert,,"
              "\"group=1 day=1 time=\"\"12:02\"\" rate=7\"\n"
              "2," + credited + ",cli,,accounts,\"user_id=\"\"Anna\"\"\",update,balance=5000,balance=5250\n"
              "3,2024-03-04 12:00:00,SYSOP,0,VELKOATE.DAT,\"group=1 day=1 time=\"\"12:02\"\" rate=7\",delete,"
              "\"group=1 day=1 time=\"\"12:02\"\" rate=7\",\n");
    // The window keeps the host's rows of its minute.
    const Command window = cli({"audit", dir, "--csv", "--since", "2024-03-04 12:00", "--until", "2024-03-04 12:00"});
    EXPECT_EQ(std::count(window.out.begin(), window.out.end(), '\n'), credited.starts_with("2024-03-04 12:00") ? 4 : 3)
        << window.out;
    // Nothing before the window.
    const Command before = cli({"audit", dir, "--until", "2024-03-04 11:59"});
    EXPECT_EQ(before.out.substr(before.out.find('\n') + 1), "0 changes\n");
}

}  // namespace
}  // namespace bbshost::test
