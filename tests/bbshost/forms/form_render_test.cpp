// form_render_test.cpp - what a form looks like on an 80x24 terminal: a full
// paint against a golden capture, incremental updates that end on the same
// screen as a full paint while touching only what changed, the status line,
// text that tries to smuggle in control sequences, and the largest screen a
// form may have within the terminal's bounds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bbshost/core/host_core.h"
#include "bbshost/forms/form_binding.h"
#include "bbshost/forms/form_driver.h"
#include "bbshost/forms/form_engine.h"
#include "bbshost/forms/form_render.h"
#include "form_test_support.h"
#include "virtual_terminal.h"

namespace bbshost {
namespace {

using form_test::module;
using form_test::VirtualTerminal;

// Drives forms through the binding calls a module makes and judges the bytes they send. The bytes
// go into a VirtualTerminal, which turns them into rows of characters and looks that can be
// compared. terminal() moves the output flushed since its last call into one terminal kept for the
// whole test, so bells and clears add up over its calls; fresh_paint() builds a second terminal
// from render_full alone as the reference. Scripted checks go into module().checks and have to be
// there before the key that leaves their field. Where exact bytes matter, the strings of the
// render functions are compared directly.
constexpr int NAME = 0, CODE = 1, NOTE = 2;

// Compares CAPTURE with golden file NAME; VELKO_UPDATE_GOLDEN=1 rewrites it.
void expect_golden(const std::string &name, const std::string &capture) {
    const std::filesystem::path file = std::filesystem::path(FORMS_GOLDEN_DIR) / name;
    // Only whether the variable is set counts, not its value, so 0 rewrites as well. Nothing is
    // compared in this mode.
    if (std::getenv("VELKO_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(file, std::ios::binary) << capture;
        return;
    }
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << "missing golden file " << file;
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(capture, golden.str()) << "golden file " << file;
}

class FormRender : public form_test::FormFixture {
protected:
    // The screen after everything sent to CHANNEL so far.
    VirtualTerminal &terminal() {
        // take_output empties the channel's buffer, so each byte is fed once; feeding it again
        // would count its bells and clears twice.
        terminal_.feed(take_output(0));
        return terminal_;
    }
    // A terminal that was sent only a full paint of the form as it is now.
    VirtualTerminal fresh_paint() {
        VirtualTerminal fresh;
        fresh.feed(render_full(*form_state(0)));
        return fresh;
    }
    VirtualTerminal terminal_;
};

TEST_F(FormRender, AFullPaintShowsTextFieldsStatusAndCursor) {
    open_small_form(0, {"NAME=Ann", "CODE=42", "NOTE=hello"}, {CODE});
    VirtualTerminal &t = terminal();
    EXPECT_TRUE(t.problems().empty()) << t.problems().front();
    EXPECT_EQ(t.clears(), 1);
    expect_golden("small_form_full.txt", t.capture());
    EXPECT_EQ(t.cursor_row(), 0);
    // The label " Name: " fills columns 0 to 6, so the first cell of NAME is column 7, counted
    // from 0.
    EXPECT_EQ(t.cursor_column(), 7);
}

TEST_F(FormRender, ARefusalShowsOnTheStatusLineInItsOwnLook) {
    module().checks[NAME] = [](char *) -> int16_t {
        std::strcpy(form_error_text, "Name must not be empty.");
        // -3 refuses the answer and keeps the cursor in the field, with the text in
        // form_error_text shown on the status line.
        return -3;
    };
    open_small_form(0, {});
    form_key(0, FormKey::next);
    VirtualTerminal &t = terminal();
    EXPECT_TRUE(t.problems().empty());
    EXPECT_EQ(t.text(23), "Name must not be empty.");
    // E is bold white on red. looks() drops plain cells at the end, so exactly the 23 characters
    // of the message are coloured.
    EXPECT_EQ(t.looks(23), std::string(23, 'E'));
    EXPECT_EQ(t.cursor_row(), 0);  // back in the field
    expect_golden("small_form_refusal.txt", t.capture());
}

TEST_F(FormRender, ANoticeRingsOnceAndShowsInYellow) {
    module().checks[NAME] = [](char *) -> int16_t {
        std::strcpy(form_error_text, "Heads up.");
        form_notice(7);
        return -2;
    };
    open_small_form(0, {});
    form_key(0, FormKey::next);
    VirtualTerminal &t = terminal();
    EXPECT_EQ(t.bells(), 1);
    EXPECT_EQ(t.text(23), "Heads up.");
    EXPECT_EQ(t.looks(23), std::string(9, 'Y'));
}

TEST_F(FormRender, UpdatesEndOnTheScreenAFullPaintDrawsAndTouchOnlyWhatChanged) {
    module().checks[NOTE] = [](char *answer) -> int16_t {
        if (std::strchr(answer, '!') == nullptr) return -1;
        std::strcpy(form_error_text, "No shouting.");
        return -3;
    };
    open_small_form(0, {"NAME=Ann", "NOTE=calm"}, {CODE});
    terminal().take_written_rows();
    struct Step {
        const char *what;
        std::vector<FormInput> keys;
        std::vector<int> rows;  // rows the update writes text on
    };
    auto ch = [](char c) { return FormInput{FormKey::character, c}; };
    const Step steps[] = {
        {"typing repaints the field", {ch('J')}, {0}},
        {"a cursor move writes nothing", {{FormKey::right}}, {}},
        {"moving repaints both fields and the status line", {{FormKey::next}}, {0, 1, 23}},
        {"typing in the second row's field", {{FormKey::end}, ch('!')}, {1}},
        {"a refusal repaints only the status line", {{FormKey::next}}, {23}},
        {"the next keys clear the refusal and mend the answer", {{FormKey::end}, {FormKey::backspace}}, {1, 23}},
        {"into the choice field: the status line shows the choices", {{FormKey::next}}, {1, 3, 23}},
        {"a blank steps the choice", {ch(' ')}, {3}},
        {"redraw paints everything", {{FormKey::redraw}}, {0, 1, 3, 23}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        for (const FormInput &k : s.keys) form_input(0, k);
        VirtualTerminal &t = terminal();
        EXPECT_EQ(t.take_written_rows(), s.rows);
        EXPECT_TRUE(t.problems().empty()) << t.problems().front();
        const VirtualTerminal fresh = fresh_paint();
        for (int r = 0; r < VirtualTerminal::rows; ++r) {
            EXPECT_EQ(t.text(r), fresh.text(r)) << "row " << r + 1;
            EXPECT_EQ(t.looks(r), fresh.looks(r)) << "row " << r + 1;
        }
        EXPECT_EQ(t.cursor_row(), fresh.cursor_row());
        EXPECT_EQ(t.cursor_column(), fresh.cursor_column());
    }
    EXPECT_EQ(terminal().clears(), 2);  // the first paint and the redraw
    EXPECT_EQ(terminal().text(3), " Done: SAVE  (SAVE, EDIT or QUIT)");
    EXPECT_EQ(terminal().text(23), "Choose SAVE, EDIT or QUIT (S, E, Q, or Space), then press Enter.");
}

TEST_F(FormRender, TextFromUsersCannotInjectControlSequences) {
    module().checks[NAME] = [](char *answer) -> int16_t {
        std::strcpy(answer, "\x1b[2J");  // a check that leaves control bytes behind
        std::strcpy(form_error_text, "Bad \x1b]0;title\a name\x9b");
        return -3;
    };
    open_small_form(0, {"NAME=\x1b[2J", "NOTE=\a\r\n\x1b" "c\x7f\xff"});
    VirtualTerminal &t = terminal();
    EXPECT_TRUE(t.problems().empty()) << t.problems().front();
    EXPECT_EQ(t.clears(), 1);
    EXPECT_EQ(t.bells(), 0);
    EXPECT_EQ(t.text(0).substr(7, 5), "?[2J ");
    EXPECT_EQ(t.text(1).substr(7), "????c??");
    form_key(0, FormKey::next);
    // The same object as t, now also fed the output of the key, so one clear still means only the
    // first paint.
    VirtualTerminal &after = terminal();
    EXPECT_TRUE(after.problems().empty()) << after.problems().front();
    EXPECT_EQ(after.clears(), 1);
    EXPECT_EQ(after.bells(), 0);
    EXPECT_EQ(after.text(23), "Bad ?]0;title? name?");
    EXPECT_EQ(terminal_safe("a\tb\x80", 10), "a?b?");
    EXPECT_EQ(terminal_safe("abcdef", 3), "abc");
}

TEST_F(FormRender, TheLargestScreenStaysInsideTheTerminal) {
    // A form as wide and as tall as a form may be: a head field and sixteen
    // rows of seven fields, 23 rows in all reaching column 80, and a status
    // line as long as the longest refusal.
    std::vector<std::string> lines = {"Head _____" + std::string(69, 'x')};
    for (int g = 1; g <= 16; ++g) {
        std::string line = g == 16 ? "   " : "  ";
        for (int d = 0; d < 7; ++d) line += " ________";
        lines.push_back(line.substr(0, 79));
    }
    while (lines.size() < 22) lines.push_back(std::string(79, '-'));
    lines.push_back(std::string(75, ' ') + "____");
    Screen screen = form_test::screen_of(lines);
    screen.fields.back().column = 76;  // the last field ends in column 80
    std::string text = "HEAD";
    // The names follow the fields of the screen row by row: HEAD, 16 times 7 grid names and DONE,
    // 114 in all. DONE has to be last, because scripted_check gives only the last field the
    // default check.
    for (int row = 1; row <= 16; ++row)
        for (int column = 1; column <= 7; ++column) text += " R" + std::to_string(row) + "C" + std::to_string(column);
    text += " DONE(ALT=SAVE ALT=EDIT ALT=QUIT MULTICHOICE)";
    module().checks[0] = [](char *) -> int16_t {
        // The last byte is left alone; SetUp zeroed it, so it ends the string.
        std::memset(form_error_text, 'W', FORM_ERROR_TEXT_SIZE - 1);
        return -3;
    };
    ASSERT_GT(form_room_with_screen(&screen, 41, text.c_str(), 1), 0);
    form_background();
    form_run(form_test::scripted_check, nullptr);
    ASSERT_TRUE(host_failures().empty()) << host_failures().front();
    form_key(0, FormKey::next);
    VirtualTerminal &t = terminal();
    EXPECT_TRUE(t.problems().empty()) << t.problems().front();
    // 79 and not 80 characters: text in the last cell of row 24 would be reported as a problem by
    // the terminal.
    EXPECT_EQ(t.text(23), std::string(79, 'W'));
    EXPECT_EQ(t.looks(22), std::string(76, '.') + "rrrr");  // DONE in columns 77..80
}

TEST_F(FormRender, TheBytesOfAFieldAndOfTheStatusLine) {
    open_small_form(0, {"NAME=Ann", "CODE=7"}, {CODE});
    const FormState &form = *form_state(0);
    // NAME has the cursor and is bold and reversed, NOTE is only reversed. Answers are padded with
    // blanks to the field's width, so Ann gets two in its five cells.
    EXPECT_EQ(render_field(form, NAME), "\x1b[1;8H\x1b[0;1;7mAnn  \x1b[0m");
    EXPECT_EQ(render_field(form, NOTE), "\x1b[2;8H\x1b[0;7m        \x1b[0m");
    EXPECT_EQ(render_field(form, CODE), "\x1b[1;22H\x1b[0m7  \x1b[0m");  // protected: plain
    EXPECT_EQ(render_field(form, 9), "");
    EXPECT_EQ(render_status(form),
              "\x1b[24;1H\x1b[0m\x1b[2K"
              "Tab/Enter next  Shift-Tab prev  ^T top  ^D done  ^X quit  ^U clear  ^L redraw\x1b[0m");
    EXPECT_EQ(render_cursor(form), "\x1b[1;8H");
    EXPECT_EQ(render_close(), "\x1b[0m\x1b[2J\x1b[H");
}

TEST_F(FormRender, EndingTheFormLeavesItsScreenBeforeTheCompletionWrites) {
    open_small_form(0, {});
    form_key(0, FormKey::previous);
    take_output(0);
    module().checks.clear();
    form_choose(0, "QUIT");
    const std::string sent = take_output(0);
    ASSERT_EQ(module().completions.size(), 1u);
    // scripted_completion writes nothing to the channel, so the closing bytes must be the very
    // last ones.
    EXPECT_EQ(sent.substr(sent.size() - render_close().size()), render_close());
}

}  // namespace
}  // namespace bbshost
