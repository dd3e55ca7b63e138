// rate_form_test.cpp - the rate schedule editor on the real host: its
// initial answers, its field checks, and what SAVE and QUIT leave in
// VELKOATE.DAT and the console.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "form_session.h"
#include "velko/forms/form_templates.h"
#include "velko/forms/rate_form.h"

using velko_test::answer_string;
using velko_test::FormSession;
using velko_test::rate_entry;
using velko_test::stored_rates;
using velko_test::VelkoOptions;
using velko_test::with_rates;

namespace {

// Runs the rate form from console line to stored entries: a test seeds VELKOATE.DAT, opens the
// form with "R A" or "R E n", types into fields, ends with SAVE or QUIT and compares what
// stored_rates then returns. Some tests skip the typing and call check_rate_field or
// finish_rate_form directly. Field numbers tie it all together: 0 is the rate, 1 to 112 are the
// times of 16 groups by 7 days, and 113 is the closing choice. Seeds have to be in the options
// before the session is built, since the form reads the stored schedule as it opens.
enum { SUN, MON, TUE, WED, THU, FRI, SAT };

int time_field(int group, int day) { return rate_form_time_field(group, day); }

// RATE, then 112 times, all "00:00:00" but those in CHANGES (field, text).
std::vector<std::string> rate_answers(const std::string &rate, const std::vector<std::pair<int, std::string>> &changes) {
    // 113 answers are the rate plus 16 * 7 times. The closing choice, field 113, has no entry
    // here, so a field number in CHANGES must stay within 0 to 112; the indexing below does not
    // check it.
    std::vector<std::string> values(113, "00:00:00");
    values[0] = rate;
    for (const auto &[field, text] : changes) values[static_cast<size_t>(field)] = text;
    return values;
}

// Rate 5's schedule between entries of rates 4 and 6 (in insertion order and
// in key order), one of them out of range, two on the same group and day.
std::vector<RateEntry> mixed_schedules() {
    // Rates 4 and 6 share group 1 on Sunday with rate 5, and rate 6 also shares group 3 on
    // Wednesday, so a load or a delete that matched group and day without the rate would show up
    // in the results.
    return {
        rate_entry(1, SUN, "08:00", 4),  rate_entry(1, SUN, "09:15", 5),  rate_entry(1, SUN, "10:00", 6),
        rate_entry(3, WED, "18:30", 5),  rate_entry(3, WED, "18:30", 6),  rate_entry(16, SAT, "23:59", 5),
        rate_entry(17, MON, "07:00", 5), rate_entry(2, 7, "07:00", 5),    // out of range: passed over
        rate_entry(5, FRI, "06:00", 5),  rate_entry(5, FRI, "06:45", 5),  // the last read fills the cell
        rate_entry(9, TUE, "12:00", 4),
    };
}

// The seeded schedules must not leak into add mode: no rate has been chosen yet, so all 112 times
// stay at 00:00:00 although rates 4, 5 and 6 have entries.
TEST(RateForm, AddModeOpensWithAnEmptyOpenRateAndEveryTimeAtMidnight) {
    FormSession session(with_rates(mixed_schedules()));
    session.open("R A");
    EXPECT_EQ(FormSession::answer_area(),
              answer_string(rate_form_template.chars, rate_answers("", {}), static_cast<size_t>(form_answer_size)));
    EXPECT_FALSE(session.field_protected(0));
    EXPECT_EQ(session.current(), 0);
    EXPECT_EQ(session.host->session(0).substate, 13);
}

TEST(RateForm, EditModeOpensWithTheLockedRateAndItsStoredSchedule) {
    FormSession session(with_rates(mixed_schedules()));
    session.open("R E 5");
    // The rate is right-aligned to five characters, hence "    5". Of rate 5's seven entries four
    // reach a cell: group 17 and day 7 have none, and Friday's 06:00 is overwritten by 06:45.
    const std::vector<std::string> expected = rate_answers(
        "    5", {{time_field(1, SUN), "09:15:00"}, {time_field(3, WED), "18:30:00"},
                 {time_field(16, SAT), "23:59:00"}, {time_field(5, FRI), "06:45:00"}});
    EXPECT_EQ(FormSession::answer_area(),
              answer_string(rate_form_template.chars, expected, static_cast<size_t>(form_answer_size)));
    EXPECT_TRUE(session.field_protected(0));
    EXPECT_EQ(session.current(), 1);  // the first open field
    EXPECT_EQ(session.host->session(0).substate, 19);
}

// Rate 42 has to come from the command line alone, as no entry carries it and the locked field
// cannot be typed into. Seconds are cut on saving, so "23:00:10" is stored as 23:00.
TEST(RateForm, EditModeForARateWithoutEntriesOpensEmptyAndSavesTheTimesTypedUnderThatRate) {
    FormSession session(with_rates(mixed_schedules()));
    const std::vector<std::string> before = stored_rates();
    session.open("R E 42");
    EXPECT_EQ(FormSession::answer_area(), answer_string(rate_form_template.chars, rate_answers("   42", {}),
                                                        static_cast<size_t>(form_answer_size)));
    EXPECT_TRUE(session.field_protected(0));
    ASSERT_TRUE(session.set(time_field(2, TUE), "07:45"));
    ASSERT_TRUE(session.set(time_field(16, SAT), "23:00:10"));
    session.finish(113, "SAVE");
    std::vector<std::string> expected = before;
    expected.push_back("g2 d2 07:45 r42");
    expected.push_back("g16 d6 23:00 r42");
    std::vector<std::string> stored = stored_rates();
    // The new entries were appended to the expected list, while the store returns them in its own
    // order. Sorting both as text makes the comparison independent of order; text order puts g16
    // before g2, which does not matter as long as both sides use it.
    std::sort(expected.begin(), expected.end());
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, expected);
}

// A stored time that is no valid time is copied, at most five characters of
// it, over the start of its cell's "00:00:00"; a SAVE that never visits the
// field stores the first five characters of the cell again, as every time
// that does not read as 00:00 is stored.
TEST(RateForm, AStoredTimeThatIsNoTimeFillsTheStartOfItsCellAndIsSavedAgainUnvisited) {
    // "7:30" has four characters, so it replaces "00:0" and leaves "0:00" standing: the cell reads
    // "7:300:00", and its first five characters, "7:300", are what SAVE writes. "ab:cd" fills
    // exactly five and keeps ":00" behind it.
    FormSession session(with_rates({rate_entry(2, MON, "7:30", 5), rate_entry(3, WED, "ab:cd", 5),
                                    rate_entry(4, FRI, "08:00", 5), rate_entry(2, MON, "09:00", 6)}));
    session.open("R E 5");
    EXPECT_EQ(session.answer(time_field(2, MON)), "7:300:00");
    EXPECT_EQ(session.answer(time_field(3, WED)), "ab:cd:00");
    EXPECT_EQ(session.answer(time_field(4, FRI)), "08:00:00");
    // Visited, the check would refuse such a cell.
    EXPECT_EQ(FormSession::check(check_rate_field, static_cast<int16_t>(time_field(2, MON)), "7:300:00").verdict, -3);
    // From the first time field (00:00:00) straight to the closing choice.
    ASSERT_EQ(session.current(), time_field(1, SUN));
    // Jumping to the closing choice is what keeps the malformed cells unvisited. Stepping through
    // them field by field would run the check on each and stop at the first one refused.
    bbshost::form_key(0, bbshost::FormKey::done);
    ASSERT_EQ(session.current(), 113);
    bbshost::form_choose(0, "SAVE");
    EXPECT_FALSE(bbshost::form_running(0));
    EXPECT_EQ(stored_rates(), (std::vector<std::string>{"g2 d1 09:00 r6", "g2 d1 7:300 r5", "g3 d3 ab:cd r5",
                                                        "g4 d5 08:00 r5"}));
}

// An accepted rate gives -2, an accepted time or closing choice -1, and a refusal -3. The
// overwrite warning arrives in the same error text as a refusal, so the text is compared for
// accepted answers too.
TEST(RateForm, FieldChecks) {
    FormSession session(with_rates({rate_entry(1, MON, "08:00", 7), rate_entry(1, MON, "09:00", 0)}));
    session.open("R A");
    const std::string overwrite = "You will OVERWRITE the existing RATE Schedule.";
    const std::string range = "Rate must be between 0 and 32500.";
    const std::string bad_time = "Invalid Time Input Format: XX:XX";
    struct Case {
        int16_t field;
        const char *answer;
        int16_t verdict;
        std::string error;
    };
    // Rate 7 is seeded so that 65543, which is 65536 + 7, would betray a 16-bit wrap: it would
    // then bring the overwrite warning instead of the range error. The "    7" case is the padded
    // form in which edit mode shows a rate.
    const Case cases[] = {
        {0, "300", -2, ""},
        {0, "32500", -2, ""},
        {0, "32501", -3, range},
        {0, "-1", -3, range},
        {0, "7", -2, overwrite},
        {0, "    7", -2, overwrite},
        {0, "0", -2, overwrite},       // rate 0 has a schedule too
        {0, "65543", -3, range},       // too large for 16 bits: not 7
        {0, "99999", -3, range},
        {0, "", -3, range},
        {0, "abc", -3, range},
        {1, "23:59", -1, ""},
        {1, "00:00:00", -1, ""},
        {8, "12:30:45", -1, ""},
        {112, "00:01", -1, ""},
        {1, "24:00", -3, bad_time},
        {1, "29:00", -3, bad_time},
        {1, "12:60", -3, bad_time},
        {1, "7:30", -3, bad_time},
        {1, "", -3, bad_time},
        {1, "ab:cd", -3, bad_time},
        {113, "SAVE", -1, ""},
        {113, "quit", -1, ""},
    };
    for (const Case &c : cases) {
        const FormSession::Verdict v = FormSession::check(check_rate_field, c.field, c.answer);
        EXPECT_EQ(v.verdict, c.verdict) << c.field << " \"" << c.answer << '"';
        EXPECT_EQ(v.error, c.error) << c.field << " \"" << c.answer << '"';
    }
    EXPECT_EQ(FormSession::check(check_rate_field, 113, "MAYBE").verdict, -3);
}

// The test for an existing schedule comes first: a stored rate outside
// 0..32500 is accepted with the warning, the same rate without entries is
// refused.
TEST(RateForm, TheOverwriteTestComesBeforeTheRangeTest) {
    FormSession session;
    session.open("R A");
    const std::string overwrite = "You will OVERWRITE the existing RATE Schedule.";
    const std::string range = "Rate must be between 0 and 32500.";
    struct Case {
        bool stored;  // entries of rates -1 and 32501 in VELKOATE.DAT
        const char *answer;
        int16_t verdict;
        std::string error;
        std::vector<std::string> notices;
    };
    // The order of the cases matters: once the entries of -1 and 32501 are inserted they stay, so
    // the cases without them have to run first. -2 has no entries even then, and falls through to
    // the range test.
    const Case cases[] = {
        {false, "-1", -3, range, {}},
        {false, "32501", -3, range, {}},
        {true, "-1", -2, overwrite, {"form_notice 7"}},
        {true, "32501", -2, overwrite, {"form_notice 7"}},
        {true, "-2", -3, range, {}},
    };
    for (const Case &c : cases) {
        // The insertion happens once, at the first case that wants entries; later cases find the
        // store filled and leave it alone, which avoids duplicates.
        if (c.stored && stored_rates().empty())
            velko_test::insert_rates({rate_entry(1, MON, "08:00", -1), rate_entry(2, TUE, "09:00", 32501)});
        session.host->trace(true);
        // Discards whatever was traced before, so that the notices compared below come from this
        // one check.
        session.host->take_trace();
        const FormSession::Verdict v = FormSession::check(check_rate_field, 0, c.answer);
        const std::vector<std::string> trace = session.host->take_trace();
        session.host->trace(false);
        EXPECT_EQ(v.verdict, c.verdict) << c.stored << " \"" << c.answer << '"';
        EXPECT_EQ(v.error, c.error) << c.stored << " \"" << c.answer << '"';
        EXPECT_EQ(velko_test::calls_named(trace, "form_notice"), c.notices) << c.stored << " \"" << c.answer << '"';
    }
}

TEST(RateForm, TheOverwriteWarningIsANoticeAndTheRateStaysAccepted) {
    FormSession session(with_rates({rate_entry(1, MON, "08:00", 7)}));
    session.open("R A");
    ASSERT_TRUE(session.set(0, "7"));
    bbshost::form_key(0, bbshost::FormKey::next);
    EXPECT_EQ(session.current(), 1);
    EXPECT_EQ(bbshost::form_status(0).kind, bbshost::FormStatusKind::notice);
    EXPECT_EQ(bbshost::form_status(0).text, "You will OVERWRITE the existing RATE Schedule.");
    // 32501 has no entries in this store, so the range test decides and the refusal replaces the
    // earlier notice in the status.
    ASSERT_TRUE(session.set(0, "32501"));
    bbshost::form_key(0, bbshost::FormKey::next);
    EXPECT_EQ(session.current(), 0);  // refused: the sysop stays
    EXPECT_EQ(bbshost::form_status(0).kind, bbshost::FormStatusKind::refusal);
}

TEST(RateForm, SaveInEditModeReplacesTheScheduleOfTheRateOnly) {
    FormSession session(with_rates(mixed_schedules()));
    session.open("R E 5");
    ASSERT_TRUE(session.set(time_field(1, SUN), "12:30:45"));   // seconds dropped
    ASSERT_TRUE(session.set(time_field(3, WED), "00:00"));      // removed
    ASSERT_TRUE(session.set(time_field(4, MON), "00:00:30"));   // counts as 00:00
    ASSERT_TRUE(session.set(time_field(7, THU), "23:59"));      // new
    const std::string after = session.finish(113, "SAVE");
    // SAVE rewrites rate 5 from the cells alone. Its entries for group 17 and day 7, which no cell
    // shows, are therefore gone, and so is the duplicate Friday 06:00. Group 16 on Saturday was
    // never touched and survives through its loaded cell.
    EXPECT_EQ(stored_rates(), (std::vector<std::string>{
                                  "g1 d0 08:00 r4", "g1 d0 10:00 r6", "g1 d0 12:30 r5", "g3 d3 18:30 r6",
                                  "g5 d5 06:45 r5", "g7 d4 23:59 r5", "g9 d2 12:00 r4", "g16 d6 23:59 r5"}));
    // Back in the rate menu through event 3; the completion itself prints nothing.
    EXPECT_EQ(after.substr(after.size() - std::string("<9><12><13>").size()), "<9><12><13>");
    // The first and the last "<9>" are at the same position, so it was printed exactly once.
    EXPECT_EQ(after.find("<9>"), after.rfind("<9>"));
    // Edit mode runs with substate 19, so 13 here shows that the completion moved the session on.
    EXPECT_EQ(session.host->session(0).substate, 13);
    EXPECT_EQ(session.host->session(0).state, velko_module_number);
    EXPECT_FALSE(bbshost::form_running(0));
}

TEST(RateForm, SaveWithEveryTimeAtMidnightDeletesTheSchedule) {
    FormSession session(with_rates(mixed_schedules()));
    session.open("R E 5");
    // These four are the cells the load filled; the others are at midnight already. Rate 5's
    // entries without a cell must disappear as well.
    for (int field : {time_field(1, SUN), time_field(3, WED), time_field(5, FRI), time_field(16, SAT)})
        ASSERT_TRUE(session.set(field, "00:00"));
    session.finish(113, "SAVE");
    EXPECT_EQ(stored_rates(), (std::vector<std::string>{"g1 d0 08:00 r4", "g1 d0 10:00 r6", "g3 d3 18:30 r6",
                                                        "g9 d2 12:00 r4"}));
}

// The form never showed the stored 08:00 of group 1, yet it goes: an add-mode save removes the
// rate's old entries first and does not merge the typed times with them.
TEST(RateForm, AddModeSaveOverAnExistingScheduleReplacesIt) {
    FormSession session(with_rates({rate_entry(1, MON, "08:00", 7), rate_entry(2, TUE, "09:00", 7),
                                    rate_entry(2, TUE, "09:00", 8)}));
    session.open("R A");
    ASSERT_TRUE(session.set(0, "7"));
    ASSERT_TRUE(session.set(time_field(2, TUE), "10:00"));
    session.finish(113, "SAVE");
    EXPECT_EQ(stored_rates(), (std::vector<std::string>{"g2 d2 09:00 r8", "g2 d2 10:00 r7"}));
}

TEST(RateForm, QuitWritesNothingAndReturnsToTheRateMenu) {
    FormSession session(with_rates(mixed_schedules()));
    const std::vector<std::string> before = stored_rates();
    session.open("R E 5");
    ASSERT_TRUE(session.set(time_field(1, SUN), "13:00"));
    const std::string after = session.finish(113, "QUIT");
    EXPECT_EQ(stored_rates(), before);
    // 11 is the length of "<9><12><13>".
    EXPECT_EQ(after.substr(after.size() - 11), "<9><12><13>");
    EXPECT_EQ(session.host->session(0).substate, 13);
}

TEST(RateForm, TheRateInForceWaitsForTheNextChangeMinute) {
    VelkoOptions options = with_rates({rate_entry(1, MON, "08:00", 5)});
    // Noon leaves rate 5 in force since 08:00 and puts the new 12:01 change exactly one minute
    // ahead, within reach of the 60-second advance below.
    options.start = "2024-03-04 12:00:00";  // Monday
    options.rates_follow_changes = false;
    FormSession session(options);
    session.open("R A");
    ASSERT_TRUE(session.set(0, "9"));
    ASSERT_TRUE(session.set(time_field(1, MON), "12:01"));
    session.finish(113, "SAVE");
    EXPECT_EQ(current_rates[1], 5);
    session.host->advance(60);  // 12:01:00 refreshes groups 1-5
    EXPECT_EQ(current_rates[1], 9);
}

TEST(RateForm, SaveWithoutANumberInRateWritesNothing) {
    // Rate 0 is seeded as the victim: were the empty field read as 0, a save with all times at
    // midnight would delete this entry, and the comparison would fail.
    FormSession session(with_rates({rate_entry(1, MON, "08:00", 0)}));
    session.open("R A");
    const std::vector<std::string> before = stored_rates();
    // The RATE field cannot be left empty; a completion that finds it so
    // must not take it for rate 0.
    current_channel = 0;
    // The completion is called outside the host's own dispatch, so the test has to point the
    // current channel, user and account at channel 0 itself.
    current_user = &session.host->session(0);
    current_account = &session.host->account(0);
    finish_rate_form(1);
    EXPECT_EQ(stored_rates(), before);
    EXPECT_EQ(session.host->session(0).substate, 13);
}

}  // namespace
