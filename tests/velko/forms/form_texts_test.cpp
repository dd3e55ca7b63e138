// form_texts_test.cpp - the three forms' field templates and answer formats,
// character for character as the forms' screens and answer strings need them,
// and the filling of an answer format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velko/forms/answer_format.h"
#include "velko/forms/form_templates.h"

namespace {

// The pieces of each literal join with nothing between them, so a break can fall inside a name:
// THU3 is split into T and HU3. A space added or lost at a break changes the expected text. The
// order of names is the field numbering: RATE is 0, the 112 times are 1 to 112 and DONE is 113.
const char expected_rate_template[] =
    "RATE SUN1 MON1 TUE1 WED1 THU1 FRI1 SAT1 SUN2 MON2 TUE2 WED2 THU2 FRI2 SAT2 SUN3 MON3 TUE3 WED3 T"
    "HU3 FRI3 SAT3 SUN4 MON4 TUE4 WED4 THU4 FRI4 SAT4 SUN5 MON5 TUE5 WED5 THU5 FRI5 SAT5 SUN6 MON6 TU"
    "E6 WED6 THU6 FRI6 SAT6 SUN7 MON7 TUE7 WED7 THU7 FRI7 SAT7 SUN8 MON8 TUE8 WED8 THU8 FRI8 SAT8 SUN"
    "9 MON9 TUE9 WED9 THU9 FRI9 SAT9 SUN10 MON10 TUE10 WED10 THU10 FRI10 SAT10 SUN11 MON11 TUE11 WED1"
    "1 THU11 FRI11 SAT11 SUN12 MON12 TUE12 WED12 THU12 FRI12 SAT12 SUN13 MON13 TUE13 WED13 THU13 FRI1"
    "3 SAT13 SUN14 MON14 TUE14 WED14 THU14 FRI14 SAT14 SUN15 MON15 TUE15 WED15 THU15 FRI15 SAT15 SUN1"
    "6 MON16 TUE16 WED16 THU16 FRI16 SAT16 DONE(ALT=SAVE ALT=EDIT ALT=QUIT MULTICHOICE)";

// One item for each template field except DONE, in template order. The %s takes the answer's text
// and the %c the zero byte that ends the item, so names and order must stay in step with the
// template.
const char expected_rate_format[] =
    "RATE=%s%cSUN1=%s%cMON1=%s%cTUE1=%s%cWED1=%s%cTHU1=%s%cFRI1=%s%cSAT1=%s%cSUN2=%s%cMON2=%s%cTUE2=%"
    "s%cWED2=%s%cTHU2=%s%cFRI2=%s%cSAT2=%s%cSUN3=%s%cMON3=%s%cTUE3=%s%cWED3=%s%cTHU3=%s%cFRI3=%s%cSAT"
    "3=%s%cSUN4=%s%cMON4=%s%cTUE4=%s%cWED4=%s%cTHU4=%s%cFRI4=%s%cSAT4=%s%cSUN5=%s%cMON5=%s%cTUE5=%s%c"
    "WED5=%s%cTHU5=%s%cFRI5=%s%cSAT5=%s%cSUN6=%s%cMON6=%s%cTUE6=%s%cWED6=%s%cTHU6=%s%cFRI6=%s%cSAT6=%"
    "s%cSUN7=%s%cMON7=%s%cTUE7=%s%cWED7=%s%cTHU7=%s%cFRI7=%s%cSAT7=%s%cSUN8=%s%cMON8=%s%cTUE8=%s%cWED"
    "8=%s%cTHU8=%s%cFRI8=%s%cSAT8=%s%cSUN9=%s%cMON9=%s%cTUE9=%s%cWED9=%s%cTHU9=%s%cFRI9=%s%cSAT9=%s%c"
    "SUN10=%s%cMON10=%s%cTUE10=%s%cWED10=%s%cTHU10=%s%cFRI10=%s%cSAT10=%s%cSUN11=%s%cMON11=%s%cTUE11="
    "%s%cWED11=%s%cTHU11=%s%cFRI11=%s%cSAT11=%s%cSUN12=%s%cMON12=%s%cTUE12=%s%cWED12=%s%cTHU12=%s%cFR"
    "I12=%s%cSAT12=%s%cSUN13=%s%cMON13=%s%cTUE13=%s%cWED13=%s%cTHU13=%s%cFRI13=%s%cSAT13=%s%cSUN14=%s"
    "%cMON14=%s%cTUE14=%s%cWED14=%s%cTHU14=%s%cFRI14=%s%cSAT14=%s%cSUN15=%s%cMON15=%s%cTUE15=%s%cWED1"
    "5=%s%cTHU15=%s%cFRI15=%s%cSAT15=%s%cSUN16=%s%cMON16=%s%cTUE16=%s%cWED16=%s%cTHU16=%s%cFRI16=%s%c"
    "SAT16=%s%c";

// After GROUP at 0 the pairs alternate, so ORIGn is field 2n+1 and DESTn is 2n+2: DEST19 is 40 and
// DONE is 41.
const char expected_group_template[] =
    "GROUP ORIG0 DEST0 ORIG1 DEST1 ORIG2 DEST2 ORIG3 DEST3 ORIG4 DEST4 ORIG5 DEST5 ORIG6 DEST6 ORIG7 "
    "DEST7 ORIG8 DEST8 ORIG9 DEST9 ORIG10 DEST10 ORIG11 DEST11 ORIG12 DEST12 ORIG13 DEST13 ORIG14 DES"
    "T14 ORIG15 DEST15 ORIG16 DEST16 ORIG17 DEST17 ORIG18 DEST18 ORIG19 DEST19 DONE(ALT=SAVE ALT=EDIT"
    " ALT=QUIT MULTICHOICE)";

const char expected_group_format[] =
    "GROUP=%s%cORIG0=%s%cDEST0=%s%cORIG1=%s%cDEST1=%s%cORIG2=%s%cDEST2=%s%cORIG3=%s%cDEST3=%s%cORIG4="
    "%s%cDEST4=%s%cORIG5=%s%cDEST5=%s%cORIG6=%s%cDEST6=%s%cORIG7=%s%cDEST7=%s%cORIG8=%s%cDEST8=%s%cOR"
    "IG9=%s%cDEST9=%s%cORIG10=%s%cDEST10=%s%cORIG11=%s%cDEST11=%s%cORIG12=%s%cDEST12=%s%cORIG13=%s%cD"
    "EST13=%s%cORIG14=%s%cDEST14=%s%cORIG15=%s%cDEST15=%s%cORIG16=%s%cDEST16=%s%cORIG17=%s%cDEST17=%s"
    "%cORIG18=%s%cDEST18=%s%cORIG19=%s%cDEST19=%s%c";

// Three fields to a row put CLASSn at 3n, SURn at 3n+1 and GRPn at 3n+2, so GRP14 is 44 and DONE
// is 45.
const char expected_class_template[] =
    "CLASS0 SUR0 GRP0 CLASS1 SUR1 GRP1 CLASS2 SUR2 GRP2 CLASS3 SUR3 GRP3 CLASS4 SUR4 GRP4 CLASS5 SUR5"
    " GRP5 CLASS6 SUR6 GRP6 CLASS7 SUR7 GRP7 CLASS8 SUR8 GRP8 CLASS9 SUR9 GRP9 CLASS10 SUR10 GRP10 CL"
    "ASS11 SUR11 GRP11 CLASS12 SUR12 GRP12 CLASS13 SUR13 GRP13 CLASS14 SUR14 GRP14 DONE(ALT=SAVE ALT="
    "EDIT ALT=QUIT MULTICHOICE)";

const char expected_class_format[] =
    "CLASS0=%s%cSUR0=%s%cGRP0=%s%cCLASS1=%s%cSUR1=%s%cGRP1=%s%cCLASS2=%s%cSUR2=%s%cGRP2=%s%cCLASS3=%s"
    "%cSUR3=%s%cGRP3=%s%cCLASS4=%s%cSUR4=%s%cGRP4=%s%cCLASS5=%s%cSUR5=%s%cGRP5=%s%cCLASS6=%s%cSUR6=%s"
    "%cGRP6=%s%cCLASS7=%s%cSUR7=%s%cGRP7=%s%cCLASS8=%s%cSUR8=%s%cGRP8=%s%cCLASS9=%s%cSUR9=%s%cGRP9=%s"
    "%cCLASS10=%s%cSUR10=%s%cGRP10=%s%cCLASS11=%s%cSUR11=%s%cGRP11=%s%cCLASS12=%s%cSUR12=%s%cGRP12=%s"
    "%cCLASS13=%s%cSUR13=%s%cGRP13=%s%cCLASS14=%s%cSUR14=%s%cGRP14=%s%c";

// Wrapping the module's texts in std::string makes the comparison one of characters, not of
// addresses.
TEST(FormTexts, TemplatesAndAnswerFormatsAreTheFormsTexts) {
    EXPECT_EQ(std::string(rate_form_template.chars), expected_rate_template);
    EXPECT_EQ(std::string(rate_form_answer_format.chars), expected_rate_format);
    EXPECT_EQ(std::string(group_form_template.chars), expected_group_template);
    EXPECT_EQ(std::string(group_form_answer_format.chars), expected_group_format);
    EXPECT_EQ(std::string(class_form_template.chars), expected_class_template);
    EXPECT_EQ(std::string(class_form_answer_format.chars), expected_class_format);
    EXPECT_EQ(std::string(rate_form_template.chars).size(), 658u);
    // 9 characters for RATE=%s%c, 63 items of 9 for groups 1 to 9 and 49 items of 10 for groups 10
    // to 16: 9 + 567 + 490 = 1066.
    EXPECT_EQ(std::string(rate_form_answer_format.chars).size(), 1066u);
    EXPECT_EQ(std::string(group_form_template.chars).size(), 310u);
    EXPECT_EQ(std::string(group_form_answer_format.chars).size(), 430u);
    EXPECT_EQ(std::string(class_form_template.chars).size(), 314u);
    EXPECT_EQ(std::string(class_form_answer_format.chars).size(), 450u);
}

// Groups count from 1 and days from 0, Sunday first; RATE holds index 0, so the first time is
// field 1. Each group adds 7: group 5, day 3 gives 1 + 4 * 7 + 3 = 32.
TEST(FormTexts, RateFormTimeFieldsFollowGroupAndDay) {
    EXPECT_EQ(rate_form_time_field(1, 0), 1);    // SUN1
    EXPECT_EQ(rate_form_time_field(1, 6), 7);    // SAT1
    EXPECT_EQ(rate_form_time_field(2, 0), 8);    // SUN2
    EXPECT_EQ(rate_form_time_field(5, 3), 32);   // WED5
    EXPECT_EQ(rate_form_time_field(16, 6), 112); // SAT16
}

// Runs format_answers on an area of SIZE bytes and returns the whole area, with the function's
// return value left in RESULT.
std::string answers_of(const char *format, const std::vector<const char *> &texts, int32_t size,
                       int32_t *result) {
    // Filled with x so that a byte the formatter leaves unwritten shows up in the comparison
    // instead of passing for a zero.
    std::vector<char> area(static_cast<size_t>(size), 'x');
    *result = format_answers(area.data(), size, format, texts.data(), static_cast<int16_t>(texts.size()));
    // Built with an explicit length, since the area holds zero bytes that would otherwise end the
    // string early.
    return std::string(area.data(), area.size());
}

TEST(FormatAnswers, GivesItemsEndedByZeroBytesThenOneMore) {
    int32_t result = 0;
    std::string area = answers_of("A=%s%cBB=%s%c", {"12", ""}, 16, &result);
    // A=12 and its zero byte take 5 bytes, BB= with an empty text and its zero byte 4; the result
    // leaves out the closing zero byte.
    EXPECT_EQ(result, 9);
    EXPECT_EQ(area, std::string("A=12\0BB=\0\0\0\0\0\0\0\0", 16));
}

// The two items need 5 and 7 bytes, more than the 10 available. The second is dropped whole, not
// cut to BB=34, and the rest of the area is zero.
TEST(FormatAnswers, KeepsOnlyWholeItemsWhenTheAreaIsTooSmall) {
    int32_t result = 0;
    std::string area = answers_of("A=%s%cBB=%s%c", {"12", "345"}, 10, &result);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(area, std::string("A=12\0\0\0\0\0\0", 10));
    // Here 32 bytes are ample, but the second %s has no text: the result is again -1 and the first
    // item is kept.
    area = answers_of("A=%s%cBB=%s%c", {"12"}, 32, &result);  // a text missing
    EXPECT_EQ(result, -1);
    EXPECT_EQ(area.substr(0, 7), std::string("A=12\0\0\0", 7));
}

}  // namespace
