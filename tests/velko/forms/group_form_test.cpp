// group_form_test.cpp - the group class-map editor on the real host: the
// stored map shown, the class checks, and what SAVE and QUIT leave in
// VELKOCLS.DAT and the console.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "form_session.h"
#include "velko/forms/form_templates.h"
#include "velko/forms/group_form.h"

using velko_test::answer_string;
using velko_test::class_map_entry;
using velko_test::FormSession;
using velko_test::stored_class_maps;
using velko_test::VelkoOptions;
using velko_test::with_maps;

namespace {

const char *const classes[] = {"USER", "SYSOP", "POSTPAID", "GUEST", "VIP"};

int orig_field(int pair) { return 2 * pair + 1; }
int dest_field(int pair) { return 2 * pair + 2; }

// 22 entries of group 3, with entries of groups 2 and 4 between them in
// insertion order (and after them in key order); pair 5 names a class that
// is not in the host's class file.
std::vector<ClassMapEntry> stored_maps() {
    std::vector<ClassMapEntry> maps;
    for (int i = 0; i < 22; ++i) {
        maps.push_back(class_map_entry(3, i == 5 ? "GONE" : classes[i % 5], classes[(i + 1) % 5]));
        if (i % 4 == 0) maps.push_back(class_map_entry(i % 8 == 0 ? 2 : 4, "USER", "VIP"));
    }
    return maps;
}

TEST(GroupForm, OpensWithTheLockedGroupAndTheFirstTwentyStoredPairs) {
    FormSession session(with_maps(stored_maps()));
    session.open("C 3");
    std::vector<std::string> values = {" 3"};
    for (int i = 0; i < 20; ++i) {
        values.push_back(i == 5 ? "GONE" : classes[i % 5]);
        values.push_back(classes[(i + 1) % 5]);
    }
    EXPECT_EQ(FormSession::answer_area(),
              answer_string(group_form_template.chars, values, static_cast<size_t>(form_answer_size)));
    EXPECT_TRUE(session.field_protected(0));
    EXPECT_EQ(session.current(), 1);
    EXPECT_EQ(session.host->session(0).substate, 24);
}

TEST(GroupForm, AGroupWithoutEntriesOpensEmpty) {
    FormSession session(with_maps(stored_maps()));
    session.open("C 16");
    EXPECT_EQ(FormSession::answer_area(),
              answer_string(group_form_template.chars, {"16"}, static_cast<size_t>(form_answer_size)));
    EXPECT_TRUE(session.field_protected(0));
}

TEST(GroupForm, FieldChecks) {
    FormSession session;
    session.open("C 1");
    const std::string missing = "User Class does NOT exist, Try Again";
    struct Case {
        int16_t field;
        const char *answer;
        int16_t verdict;
        const char *after;  // the answer as the check left it
        std::string error;
    };
    const Case cases[] = {
        {1, "VIP", -1, "VIP", ""},
        {2, "vip", -1, "VIP", ""},
        {40, "PostPaid", -1, "POSTPAID", ""},
        {1, "", -1, "", ""},
        {1, "NOSUCH", -3, "NOSUCH", missing},
        {39, "gone", -3, "GONE", missing},
        {2, "USERUSERUSERUSERX", -3, "USERUSERUSERUSERX", missing},  // longer than a class name
        {0, " 1", -1, " 1", ""},       // GROUP: the host's own verdict
        {41, "save", -1, "SAVE", ""},
    };
    for (const Case &c : cases) {
        const FormSession::Verdict v = FormSession::check(check_group_field, c.field, c.answer);
        EXPECT_EQ(v.verdict, c.verdict) << c.field << " \"" << c.answer << '"';
        EXPECT_EQ(v.answer, c.after) << c.field << " \"" << c.answer << '"';
        EXPECT_EQ(v.error, c.error) << c.field << " \"" << c.answer << '"';
    }
    EXPECT_EQ(FormSession::check(check_group_field, 41, "later").verdict, -3);
}

TEST(GroupForm, SaveReplacesTheGroupsMapWithTheCompletePairsOfExistingClasses) {
    FormSession session(with_maps(stored_maps()));
    session.open("C 3");
    ASSERT_TRUE(session.set(orig_field(0), "guest"));  // stored in upper case
    ASSERT_TRUE(session.set(dest_field(1), ""));       // one side empty: dropped
    ASSERT_TRUE(session.set(orig_field(2), "VIP"));
    ASSERT_TRUE(session.set(dest_field(2), "VIP"));    // ORIG equal to DEST: stored
    // Back to DONE with Shift-Tab, never leaving pair 5, whose GONE the
    // check would refuse.
    const std::string after = session.finish(41, "SAVE", true);
    // Pair 5 (GONE) was shown as stored and is dropped; entries 21 and 22 of
    // the group are gone; groups 2 and 4 are untouched.
    // In key order (group, class), pairs of one ORIG in the order saved.
    EXPECT_EQ(stored_class_maps(),
              (std::vector<std::string>{
                  "g2 USER->VIP",       "g2 USER->VIP",       "g2 USER->VIP",       "g3 GUEST->SYSOP",
                  "g3 GUEST->VIP",      "g3 GUEST->VIP",      "g3 GUEST->VIP",      "g3 GUEST->VIP",
                  "g3 POSTPAID->GUEST", "g3 POSTPAID->GUEST", "g3 POSTPAID->GUEST", "g3 SYSOP->POSTPAID",
                  "g3 SYSOP->POSTPAID", "g3 SYSOP->POSTPAID", "g3 USER->SYSOP",     "g3 USER->SYSOP",
                  "g3 VIP->VIP",        "g3 VIP->USER",       "g3 VIP->USER",       "g3 VIP->USER",
                  "g3 VIP->USER",       "g4 USER->VIP",       "g4 USER->VIP",       "g4 USER->VIP"}));
    EXPECT_EQ(after.substr(after.size() - 7), "<9><24>");
    EXPECT_EQ(session.host->session(0).substate, 24);
    EXPECT_EQ(session.host->session(0).state, velko_module_number);
}

TEST(GroupForm, SaveWithEveryClassEmptyDeletesTheGroupsMap) {
    FormSession session(with_maps({class_map_entry(3, "USER", "VIP"), class_map_entry(3, "GUEST", "VIP"),
                                   class_map_entry(4, "USER", "VIP")}));
    session.open("C 3");
    for (int field = 1; field <= 4; ++field) ASSERT_TRUE(session.set(field, ""));
    session.finish(41, "SAVE");
    EXPECT_EQ(stored_class_maps(), std::vector<std::string>{"g4 USER->VIP"});
}

TEST(GroupForm, QuitWritesNothingPrintsMessage9AndReturnsToTheGroupPrompt) {
    FormSession session(with_maps(stored_maps()));
    const std::vector<std::string> before = stored_class_maps();
    session.open("C 3");
    ASSERT_TRUE(session.set(orig_field(0), "VIP"));
    const std::string after = session.finish(41, "QUIT", true);
    EXPECT_EQ(stored_class_maps(), before);
    EXPECT_EQ(after.substr(after.size() - 7), "<9><24>");
    EXPECT_EQ(session.host->session(0).substate, 24);
    // The prompt takes the next line: another group.
    session.host->send_line(0, "P");
    EXPECT_EQ(session.host->session(0).substate, 11);
}

}  // namespace
