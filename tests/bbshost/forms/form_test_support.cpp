// form_test_support.cpp - the shared pieces of the form tests
// (form_test_support.h).
#include "form_test_support.h"

#include <cstring>

#include "bbshost/core/host_core.h"
#include "bbshost/forms/form_binding.h"
#include "bbshost/forms/form_engine.h"
#include "bbshost/forms/form_template.h"
#include "bbshost/messages/screen_block.h"

namespace bbshost::form_test {

// Prepares and runs forms for the tests and records what the engine calls back. SetUp puts the
// host's globals into a known state; open_small_form and open_form then size a form, reserve its
// space, lay it out, fill form_answers and end in load_and_run. While the form runs,
// scripted_check and scripted_completion write into the one ScriptedModule that module() returns,
// and the flush handler gathers output per channel until take_output fetches it. The answers have
// to be copied after the form is laid out and before form_load reads them.
Screen screen_of(const std::vector<std::string> &lines) { return parse_screen_block(lines); }

Screen small_screen() {
    return screen_of({
        " Name: _____   Code: ___",
        " Note: ________",
        "",
        " Done: ____  (SAVE, EDIT or QUIT)",
    });
}

Screen grid_screen() {
    std::vector<std::string> lines = {" Grid          Head ____"};
    for (int row = 0; row < grid_rows; ++row) {
        std::string line = "     ";
        for (int column = 0; column < grid_columns; ++column) line += " ____";
        lines.push_back(line);
    }
    lines.push_back(" Done: ____  (SAVE, EDIT or QUIT)");
    return screen_of(lines);
}

std::string grid_template() {
    std::string text = "HEAD";
    // Rows run outermost to match the order in which grid_screen lays out its fields; row 2,
    // column 3 gives D2.
    for (int row = 1; row <= grid_rows; ++row)
        for (int column = 0; column < grid_columns; ++column)
            text += std::string(" ") + char('A' + column) + std::to_string(row);
    return text + " DONE(ALT=SAVE ALT=EDIT ALT=QUIT MULTICHOICE)";
}

ScriptedModule &module() {
    // One object for the whole program, so its content outlives a test until SetUp replaces it.
    static ScriptedModule m;
    return m;
}

int16_t scripted_check(int16_t field, char *answer) {
    ScriptedModule &m = module();
    // Recorded before the scripted function runs, because that function may rewrite the answer in
    // place.
    m.check_calls.push_back({current_channel, field, answer});
    const auto it = m.checks.find(field);
    if (it != m.checks.end()) return it->second(answer);
    // The last field is the choice field in these templates and gets form_default_check; a
    // scripted check for it takes precedence.
    return field == static_cast<int16_t>(form_fields->count - 1) ? form_default_check(field, answer) : -1;
}

void scripted_completion(int16_t saved) {
    ScriptedModule &m = module();
    CompletionCall call{current_channel, saved, {}, current_user ? current_user->status : int16_t(-1)};
    for (int f = 0; f < m.answers_to_read; ++f) {
        char text[64];
        // Without the filler, bytes that form_answer failed to write could look like a correct
        // answer by chance.
        std::memset(text, 'x', sizeof text);
        form_answer(static_cast<int16_t>(f), text, sizeof text);
        call.answers.emplace_back(text);
    }
    m.completions.push_back(std::move(call));
    m.posted.push_back(current_channel);  // where the module's event 3 would go
}

std::string answer_string(const std::vector<std::string> &items) {
    // {"NAME=Ann"} gives 10 bytes, the 8 characters and two zero bytes; an empty list gives a
    // single zero byte.
    std::string text;
    for (const std::string &item : items) {
        text += item;
        text += '\0';
    }
    text += '\0';
    return text;
}

namespace {

// The end of every launch in these tests: the answers already in
// form_answers are loaded, PROTECT fields are protected and the form runs
// with the scripted module's routines.
void load_and_run(int16_t size, const std::vector<int> &protect) {
    form_load(form_area, size, form_answers);
    form_background();
    for (int field : protect) form_fields->fields[field].flags |= FORM_FIELD_PROTECTED;
    form_run(scripted_check, scripted_completion);
    ASSERT_TRUE(host_failures().empty()) << host_failures().front();
}

}  // namespace

void FormFixture::SetUp() {
    clear_all_forms();
    release_form_space();
    clear_host_failures();
    clear_pending_output();
    clear_trace();
    set_routine_invoker(nullptr);
    module() = ScriptedModule{};
    for (int16_t c = 0; c < 4; ++c) {
        sessions_[c] = SessionRecord{};
        sessions_[c].status = SESSION_IN_MODULE;
        sessions_[c].channel = c;
    }
    // The globals point into the fixture itself, as does the flush handler below through this, so
    // TearDown has to reset them before the fixture is destroyed.
    session_table = sessions_;
    channel_count = 4;
    current_channel = 0;
    current_user = &sessions_[0];
    std::memset(form_error_text, 0, sizeof form_error_text);
    set_flush_handler([this](int16_t channel, std::string text) { output_[channel] += text; });
}

void FormFixture::TearDown() {
    clear_all_forms();
    release_form_space();
    set_routine_invoker(nullptr);
    set_flush_handler(nullptr);
    clear_pending_output();
    clear_host_failures();
    session_table = nullptr;
    channel_count = 0;
    current_user = nullptr;
    current_channel = 0;
}

void FormFixture::open_small_form(int16_t channel, const std::vector<std::string> &answers,
                                  const std::vector<int> &protect) {
    current_channel = channel;
    current_user = &sessions_[channel];
    const Screen screen = small_screen();
    // With 0 as the last argument the call is used only for the size; the call with 1 after
    // reserve_form_space lays the form out and must return the same size.
    const int16_t size = form_room_with_screen(&screen, 40, small_template, 0);
    reserve_form_space(size);
    ASSERT_EQ(form_room_with_screen(&screen, 40, small_template, 1), size);
    const std::string text = answer_string(answers);
    ASSERT_LE(text.size(), static_cast<std::size_t>(size));
    std::memcpy(form_answers, text.data(), text.size());
    load_and_run(size, protect);
}

void FormFixture::open_form(const Screen &screen, const std::string &template_text,
                            const std::vector<int> &protect) {
    current_channel = 0;
    current_user = &sessions_[0];
    const int16_t size = form_room_with_screen(&screen, 40, template_text.c_str(), 0);
    reserve_form_space(size);
    ASSERT_EQ(form_room_with_screen(&screen, 40, template_text.c_str(), 1), size);
    const std::string text = answer_string({});
    std::memcpy(form_answers, text.data(), text.size());
    load_and_run(size, protect);
}

int field_index(const std::string &template_text, const std::string &name) {
    const std::vector<TemplateField> fields = parse_form_template(template_text);
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].name == name) return static_cast<int>(i);
    return -1;
}

std::string describe(const MoveCase &move) {
    const char *key = "?";
    switch (move.key) {
    case FormKey::up: key = "Up"; break;
    case FormKey::down: key = "Down"; break;
    case FormKey::next: key = "Tab"; break;
    case FormKey::previous: key = "Shift-Tab"; break;
    default: break;
    }
    return std::string(move.from) + " " + key + " -> " + move.to;
}

std::string FormFixture::take_output(int16_t channel) {
    // A channel that sent nothing gets an empty entry here and returns an empty string. After the
    // move the stored string's content is unspecified, hence the clear.
    std::string text = std::move(output_[channel]);
    output_[channel].clear();
    return text;
}

}  // namespace bbshost::form_test
