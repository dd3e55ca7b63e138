// charging_config_test.cpp - the [charging] section of bbshost.toml: the
// low-credit marks as given, the default, an empty list (no warnings), and a
// table of faulty lists with the message each gives (file, line of the entry
// at fault, key, what was expected). (validate_host_config's checks of a
// list built in code: runtime/host_config_test.cpp.)
#include <gtest/gtest.h>

#include "bbshost/config/config_file.h"
#include "config_faults.h"

namespace bbshost {
namespace {

const std::filesystem::path kFile = "/srv/bbs/bbshost.toml";

HostConfig parse(std::string_view text) { return parse_host_config(text, kFile, "/opt/bbshost/modules"); }

TEST(ChargingConfig, MarksAsGivenOrTheDefault) {
    struct Case {
        const char *text;
        std::vector<int> minutes;
    };
    const Case cases[] = {
        {"", {10, 5, 1}},
        {"[charging]\n", {10, 5, 1}},
        {"[charging]\nwarn_minutes = [3]\n", {3}},
        {"[charging]\nwarn_minutes = [1, 30, 1440]\n", {1, 30, 1440}},
        {"[charging]\nwarn_minutes = [8, 7, 6, 5, 4, 3, 2, 1]\n", {8, 7, 6, 5, 4, 3, 2, 1}},
        {"[charging]\nwarn_minutes = []\n", {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(parse(c.text).charging.warn_minutes, c.minutes) << c.text;
    }
}

TEST(ChargingConfig, FaultsNameTheFileTheLineAndWhatWasExpected) {
    const test::ConfigFault cases[] = {
        {"[charging]\nwarn_minutes = [10,\n  0]\n",
         "/srv/bbs/bbshost.toml:3: [charging] warn_minutes: expected whole minutes from 1 to 1440, found 0"},
        {"[charging]\nwarn_minutes = [1441]\n",
         "bbshost.toml:2: [charging] warn_minutes: expected whole minutes from 1 to 1440, found 1441"},
        {"[charging]\nwarn_minutes = [-5]\n", "expected whole minutes from 1 to 1440, found -5"},
        {"[charging]\nwarn_minutes = [10,\n 5,\n 10]\n",
         "bbshost.toml:4: [charging] warn_minutes: 10 minutes is given twice; each mark once"},
        {"[charging]\nwarn_minutes = [9, 8, 7, 6, 5, 4, 3, 2, 1]\n",
         "bbshost.toml:2: [charging] warn_minutes: expected at most 8 marks, found 9"},
        {"[charging]\nwarn_minutes = [2.5]\n",
         "bbshost.toml:2: [charging] warn_minutes: expected an array of whole minutes from 1 to 1440, found a "
         "floating-point number"},
        {"[charging]\nwarn_minutes = [\"10\"]\n", "warn_minutes: expected an array of whole minutes from 1 to 1440, "
                                                  "found a string"},
        {"[charging]\nwarn_minutes = 10\n",
         "bbshost.toml:2: [charging] warn_minutes: expected an array of whole minutes from 1 to 1440, found 10"},
        {"[charging]\nwarn = [10]\n", "bbshost.toml:2: [charging] warn: unknown key"},
        {"charging = 1\n", "bbshost.toml:1: charging: expected a table [charging], found 1"},
    };
    test::expect_config_faults(cases);
}

}  // namespace
}  // namespace bbshost
