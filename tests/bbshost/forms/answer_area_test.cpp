// answer_area_test.cpp - reading the NAME=value items of an answer area:
// bounds, unknown names, truncation to the field's width, the end marker.
#include <gtest/gtest.h>

#include "bbshost/forms/answer_area.h"
#include "form_test_support.h"

namespace bbshost {
namespace {

using form_test::answer_string;

// One answer area and what loading it must give. The size is kept apart from the area's own length
// so that a case can stop short of it, as 13 does, or go beyond it, as 100 does. The counts stand
// in the order loaded, ignored, truncated.
struct LoadCase {
    const char *what;
    std::string area;
    std::size_t size;  // bytes the reader may look at
    std::vector<std::string> answers;  // NAME, CODE, NOTE, DONE afterwards
    AnswerLoad load;
};

// The fields are 5, 3, 8 and 4 wide, so Bartholomew is kept as Barth and 12345 as 123; both still
// count as loaded besides being counted as truncated.
TEST(AnswerArea, ItemsAreReadWithinTheirBounds) {
    const FormDefinition form =
        build_form_definition(form_test::small_screen(), form_test::small_template, 40);
    // With their zero bytes the three items take 9, 7 and 11 bytes. A size of 13 therefore ends
    // right after "CODE": NAME is loaded and the rest counts as one ignored item.
    const std::string full = answer_string({"NAME=Ann", "CODE=7", "NOTE=hello"});
    const LoadCase cases[] = {
        {"every item", full, full.size(), {"Ann", "7", "hello", ""}, {3, 0, 0}},
        {"in another order", answer_string({"NOTE=n", "NAME=m"}), 100, {"m", "", "n", ""}, {2, 0, 0}},
        {"unknown names and items without '=' are passed over",
         answer_string({"WHO=x", "CODE=1", "NAME", "name=lower", "=x"}), 100, {"", "1", "", ""}, {1, 4, 0}},
        {"values longer than the field are cut to its width",
         answer_string({"NAME=Bartholomew", "CODE=12345"}), 100, {"Barth", "123", "", ""}, {2, 0, 2}},
        {"the empty item ends the answers", answer_string({"NAME=a"}) + "CODE=9" + std::string(1, '\0'), 100,
         {"a", "", "", ""}, {1, 0, 0}},
        {"an item the size cuts off is dropped", full, 13, {"Ann", "", "", ""}, {1, 1, 0}},
        {"the size ends reading before the end marker", full, full.size() - 1, {"Ann", "7", "hello", ""}, {3, 0, 0}},
        {"a size of 0 reads nothing", full, 0, {"", "", "", ""}, {0, 0, 0}},
        {"an empty value is loaded as empty", answer_string({"NAME="}), 100, {"", "", "", ""}, {1, 0, 0}},
        {"the later of two items wins", answer_string({"CODE=1", "CODE=2"}), 100, {"", "2", "", ""}, {2, 0, 0}},
        {"the choice field may be given an answer", answer_string({"DONE=EDIT"}), 100, {"", "", "", "EDIT"}, {1, 0, 0}},
    };
    for (const LoadCase &c : cases) {
        SCOPED_TRACE(c.what);
        // The area lies at the end of its allocation, so reading past SIZE
        // is caught by the address sanitizer.
        std::vector<char> area(c.area.begin(), c.area.end());
        // Where the size is larger than the area, zeros fill the difference; without them the copy
        // below would run past the end of this vector.
        area.resize(std::max(c.size, c.area.size()));
        std::vector<char> exact(area.begin(), area.begin() + static_cast<std::ptrdiff_t>(c.size));
        // Starts empty, yet four answers are expected even from a size of 0, so the loader itself
        // has to make one entry per field.
        std::vector<std::string> answers;
        const AnswerLoad load = load_answer_area(form, exact.data(), exact.size(), answers);
        EXPECT_EQ(answers, c.answers);
        EXPECT_EQ(load.loaded, c.load.loaded);
        EXPECT_EQ(load.ignored, c.load.ignored);
        EXPECT_EQ(load.truncated, c.load.truncated);
    }
}

// The null pointer decides, not the size of 50 beside it: nothing is counted as loaded and the
// caller's earlier answer stays.
TEST(AnswerArea, ANullAreaLoadsNothingAndKeepsAnswers) {
    const FormDefinition form =
        build_form_definition(form_test::small_screen(), form_test::small_template, 40);
    std::vector<std::string> answers = {"keep", "", "", ""};
    const AnswerLoad load = load_answer_area(form, nullptr, 50, answers);
    EXPECT_EQ(load.loaded, 0);
    EXPECT_EQ(answers[0], "keep");
}

}  // namespace
}  // namespace bbshost
