// audit_forms_test.cpp - the sysop's console changes on the real host in the
// audit journal: a rate form SAVE journals the entries it removed and wrote
// with their values, a class form SAVE the surcharge it changed, a console
// delete the entries it took away; each row names the sysop and the channel;
// a journal that cannot be written leaves the schedule as it was.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "../forms/form_session.h"
#include "bbshost/audit/audit_report.h"
#include "bbshost/records/database.h"
#include "velko/forms/form_templates.h"

using velko_test::FormSession;
using velko_test::rate_entry;
using velko_test::stored_rates;
using velko_test::stored_surcharges;
using velko_test::surcharge_entry;
using velko_test::VelkoOptions;
using velko_test::with_rates;

namespace {

enum { SUN, MON, TUE, WED, THU, FRI, SAT };

// "action | record | old | new" of every journal row, sorted; every row by
// the sysop on channel 0 at the test host's moment, in FILE.
std::vector<std::string> journal(const std::string &file) {
    std::vector<std::string> out;
    for (const bbshost::AuditRow &r :
         bbshost::read_audit_rows(bbshost::active_database()->handle(), std::nullopt, std::nullopt)) {
        EXPECT_EQ(r.who, "SYSOP");
        EXPECT_EQ(r.channel, 0);
        EXPECT_EQ(r.time, "2024-03-04 12:00:00");
        EXPECT_EQ(r.file, file);
        out.push_back(r.action + " | " + r.record + " | " + r.old_value.value_or("-") + " | " +
                      r.new_value.value_or("-"));
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<RateEntry> schedules() {
    return {rate_entry(1, SUN, "08:00", 4), rate_entry(1, SUN, "09:15", 5), rate_entry(3, WED, "18:30", 5),
            rate_entry(5, FRI, "06:45", 5), rate_entry(16, SAT, "23:59", 5)};
}

TEST(AuditedConsole, ARateFormSaveJournalsTheEntriesItChangedWithTheirValues) {
    FormSession session(with_rates(schedules()));
    session.open("R E 5");
    ASSERT_TRUE(session.set(rate_form_time_field(1, SUN), "12:30"));  // 09:15 becomes 12:30
    ASSERT_TRUE(session.set(rate_form_time_field(3, WED), "00:00"));  // removed
    ASSERT_TRUE(session.set(rate_form_time_field(7, THU), "23:59"));  // new
    session.finish(113, "SAVE");
    ASSERT_EQ(stored_rates(), (std::vector<std::string>{"g1 d0 08:00 r4", "g1 d0 12:30 r5", "g5 d5 06:45 r5",
                                                        "g7 d4 23:59 r5", "g16 d6 23:59 r5"}));
    // The entries written back as they were leave no row.
    EXPECT_EQ(journal("VELKOATE.DAT"),
              (std::vector<std::string>{
                  R"(delete | group=1 day=0 time="09:15" rate=5 | group=1 day=0 time="09:15" rate=5 | -)",
                  R"(delete | group=3 day=3 time="18:30" rate=5 | group=3 day=3 time="18:30" rate=5 | -)",
                  R"(insert | group=1 day=0 time="12:30" rate=5 | - | group=1 day=0 time="12:30" rate=5)",
                  R"(insert | group=7 day=4 time="23:59" rate=5 | - | group=7 day=4 time="23:59" rate=5)",
              }));
}

TEST(AuditedConsole, AConsoleDeleteJournalsEveryEntryItTookAway) {
    FormSession session(with_rates(schedules()));
    session.host->send_line(0, "R D 5");
    ASSERT_EQ(stored_rates(), std::vector<std::string>{"g1 d0 08:00 r4"});
    EXPECT_EQ(journal("VELKOATE.DAT"),
              (std::vector<std::string>{
                  R"(delete | group=1 day=0 time="09:15" rate=5 | group=1 day=0 time="09:15" rate=5 | -)",
                  R"(delete | group=16 day=6 time="23:59" rate=5 | group=16 day=6 time="23:59" rate=5 | -)",
                  R"(delete | group=3 day=3 time="18:30" rate=5 | group=3 day=3 time="18:30" rate=5 | -)",
                  R"(delete | group=5 day=5 time="06:45" rate=5 | group=5 day=5 time="06:45" rate=5 | -)",
              }));
}

// With a clock that moves on a minute at every reading, the rows of one
// console delete still carry one time: the routine's moment.
TEST(AuditedConsole, TheRowsOfOneRoutineShareItsMoment) {
    VelkoOptions options = with_rates(schedules());
    options.seconds_per_read = 60;
    FormSession session(options);
    session.host->send_line(0, "R D 5");
    ASSERT_EQ(stored_rates(), std::vector<std::string>{"g1 d0 08:00 r4"});
    std::set<std::string> times;
    const auto rows = bbshost::read_audit_rows(bbshost::active_database()->handle(), std::nullopt, std::nullopt);
    ASSERT_EQ(rows.size(), 4u);
    for (const bbshost::AuditRow &r : rows) times.insert(r.time);
    EXPECT_EQ(times.size(), 1u) << *times.begin() << " .. " << *times.rbegin();
}

TEST(AuditedConsole, AClassFormSaveJournalsTheSurchargeItChanged) {
    VelkoOptions options;
    options.seed.surcharges = {surcharge_entry("USER", 9, 0), surcharge_entry("VIP", 1, 0)};
    FormSession session(options);
    session.open("R R");
    ASSERT_TRUE(session.set(3 * 1 + 1, "4"));                  // VIP's surcharge
    ASSERT_TRUE(session.set(3 * 1 + 2, "0100000000000000"));   // barred on group 2
    session.finish(45, "SAVE");
    ASSERT_EQ(stored_surcharges(), (std::vector<std::string>{"USER s9 m0000", "VIP s4 m0002"}));
    EXPECT_EQ(journal("VELKOCS.DAT"), (std::vector<std::string>{
                                          R"(update | class_name="VIP" | surcharge=1 group_mask=0 | surcharge=4 group_mask=2)",
                                      }));
}

TEST(AuditedConsole, AGroupFormSaveJournalsTheClassMapsItChanged) {
    VelkoOptions options;
    options.seed.class_maps = {velko_test::class_map_entry(2, "USER", "VIP"), velko_test::class_map_entry(3, "USER", "SYSOP"),
                               velko_test::class_map_entry(3, "VIP", "USER")};
    FormSession session(options);
    session.open("C 3");
    ASSERT_TRUE(session.set(2, "GUEST"));  // USER's destination
    ASSERT_TRUE(session.set(3, ""));       // VIP's pair dropped
    session.finish(41, "SAVE");
    ASSERT_EQ(velko_test::stored_class_maps(), (std::vector<std::string>{"g2 USER->VIP", "g3 USER->GUEST"}));
    EXPECT_EQ(journal("VELKOCLS.DAT"),
              (std::vector<std::string>{
                  R"(delete | group=3 orig_class="VIP" | group=3 orig_class="VIP" dest_class="USER" | -)",
                  R"(update | group=3 orig_class="USER" | dest_class="SYSOP" | dest_class="GUEST")",
              }));
}

TEST(AuditedConsole, ASaveWhoseJournalCannotBeWrittenChangesNothing) {
    FormSession session(with_rates(schedules()));
    ASSERT_EQ(sqlite3_exec(bbshost::active_database()->handle(),
                           "CREATE TEMP TRIGGER refuse BEFORE INSERT ON audit_journal BEGIN "
                           "SELECT RAISE(ABORT, 'journal refused'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    session.open("R E 5");
    ASSERT_TRUE(session.set(rate_form_time_field(3, WED), "00:00"));
    testing::internal::CaptureStderr();
    const std::string after = session.finish(113, "SAVE");
    testing::internal::GetCapturedStderr();
    EXPECT_NE(after.find("Not saved: the data files could not be written ("), std::string::npos) << after;
    EXPECT_NE(after.find("journal refused"), std::string::npos) << after;
    EXPECT_EQ(stored_rates(), (std::vector<std::string>{"g1 d0 08:00 r4", "g1 d0 09:15 r5", "g3 d3 18:30 r5",
                                                        "g5 d5 06:45 r5", "g16 d6 23:59 r5"}));
    EXPECT_EQ(journal("VELKOATE.DAT"), std::vector<std::string>{});
}

}  // namespace
