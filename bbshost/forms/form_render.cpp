// form_render.cpp - ANSI drawing of a form on an 80x24 terminal
// (form_render.h).
#include "bbshost/forms/form_render.h"

#include <fmt/format.h>

#include <algorithm>

#include "bbshost/forms/form_engine.h"

namespace bbshost {
namespace {

// Turns a form's state into one string of ANSI escape sequences and text, without sending it or
// changing the form. render_full() and render_update() are the entry points for painting; both
// assemble the output of the field, status and cursor functions, and render_update() falls back to
// render_full() until the form is marked painted. Since the form is read as const, its painted,
// dirty and bell marks stay set until code outside these functions resets them.
constexpr std::string_view attributes_off = "\x1b[0m";
constexpr std::string_view clear_screen = "\x1b[2J";
constexpr std::string_view cursor_home = "\x1b[H";
constexpr std::string_view erase_line = "\x1b[2K";
constexpr std::string_view field_look = "\x1b[0;7m";          // reverse video
constexpr std::string_view current_field_look = "\x1b[0;1;7m"; // bold reverse video
constexpr std::string_view protected_field_look = "\x1b[0m";   // plain
constexpr std::string_view refusal_look = "\x1b[0;1;37;41m";   // white on red
constexpr std::string_view notice_look = "\x1b[0;1;33m";       // bold yellow
constexpr std::string_view bell = "\a";

// The status line stops short of the last column: writing there on the last
// row makes some terminals scroll.
constexpr std::size_t status_columns = form_terminal_columns - 1;

// The keys, as short as 79 columns need: ^T is Ctrl-T (the first field), ^D
// Ctrl-D (the closing choice), ^X Ctrl-X (leave without saving), ^U Ctrl-U
// (clear the field), ^L Ctrl-L.
constexpr std::string_view keys_reminder =
    "Tab/Enter next  Shift-Tab prev  ^T top  ^D done  ^X quit  ^U clear  ^L redraw";
static_assert(keys_reminder.size() <= status_columns);

// Rows and columns are counted from 0 here and from 1 by the terminal: row 23, column 0 becomes
// "24;1H".
std::string move_to(int row, int column) { return fmt::format("\x1b[{};{}H", row + 1, column + 1); }

std::string choices_text(const std::vector<std::string> &choices) {
    std::string text;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        // The last separator is " or ": A, B and C give "A, B or C", and a single choice gets no
        // separator.
        if (i > 0) text += i + 1 == choices.size() ? " or " : ", ";
        text += choices[i];
    }
    return text;
}

}  // namespace

std::string terminal_safe(std::string_view text, std::size_t max_columns) {
    std::string shown(text.substr(0, std::min(text.size(), max_columns)));
    // Bytes from 0x80 up are caught whether char is signed (negative, so below 0x20) or unsigned
    // (above 0x7e). Each byte becomes one '?', so the column count holds.
    for (char &c : shown)
        if (c < 0x20 || c > 0x7e) c = '?';
    return shown;
}

std::string render_field(const FormState &form, int field) {
    if (!form.valid_field(field)) return {};
    const FormFieldDef &def = form.definition.fields[static_cast<std::size_t>(field)];
    std::string_view look = field_look;
    // Tested before the current field, so a field that is not open looks protected even while the
    // user is in it.
    if (!field_open(form, field))
        look = protected_field_look;
    else if (field == form.current)
        look = current_field_look;
    std::string text = terminal_safe(form.answers[static_cast<std::size_t>(field)],
                                     static_cast<std::size_t>(def.width));
    // Padding to the full width overwrites what a longer earlier answer left behind: "AB" in a
    // field of width 5 is sent with three blanks.
    text.resize(static_cast<std::size_t>(def.width), ' ');
    std::string out = move_to(def.row, def.column);
    out += look;
    out += text;
    out += attributes_off;
    return out;
}

std::string status_line_text(const FormState &form) {
    switch (form.status.kind) {
    case FormStatusKind::refusal:
    case FormStatusKind::notice:
        return terminal_safe(form.status.text, status_columns);
    case FormStatusKind::none:
        break;
    }
    // Reached only when there is no message to show. With current at -1 this is false and the keys
    // reminder is used.
    if (form.is_multichoice(form.current)) {
        const std::vector<std::string> &choices =
            form.definition.fields[static_cast<std::size_t>(form.current)].choices;
        std::string initials;
        // Each initial brings its own comma, so YES and NO read "Choose YES or NO (Y, N, or
        // Space), then press Enter."
        for (const std::string &choice : choices)
            if (!choice.empty()) initials += fmt::format("{}, ", choice.front());
        return terminal_safe(
            fmt::format("Choose {} ({}or Space), then press Enter.", choices_text(choices), initials),
            status_columns);
    }
    return terminal_safe(keys_reminder, status_columns);
}

std::string render_status(const FormState &form) {
    std::string out = move_to(form_status_row, 0);
    // Attributes go off before the erase because many terminals fill an erased line with the
    // current background colour, which could leave a red bar.
    out += attributes_off;
    out += erase_line;
    if (form.status.kind == FormStatusKind::refusal)
        out += refusal_look;
    else if (form.status.kind == FormStatusKind::notice)
        out += notice_look;
    out += status_line_text(form);
    out += attributes_off;
    return out;
}

std::string render_cursor(const FormState &form) {
    if (!form.valid_field(form.current)) return move_to(form_status_row, 0);
    const FormFieldDef &def = form.definition.fields[static_cast<std::size_t>(form.current)];
    // With the cursor behind the last character, a field at column 70 of width 10 would give
    // column 80; the limit keeps it at 79, the last one.
    const int column = std::min(def.column + std::max(form.cursor, 0), form_terminal_columns - 1);
    return move_to(def.row, column);
}

std::string render_full(const FormState &form) {
    std::string out;
    out += attributes_off;
    out += clear_screen;
    out += cursor_home;
    if (form.background) {
        // Stops before the status row, however many lines the definition has.
        const std::size_t rows = std::min(form.definition.lines.size(), static_cast<std::size_t>(form_status_row));
        for (std::size_t row = 0; row < rows; ++row) {
            const std::string text = terminal_safe(form.definition.lines[row], form_terminal_columns);
            // The screen has just been cleared, so empty or blank rows need no bytes.
            if (text.find_first_not_of(' ') == std::string::npos) continue;
            out += move_to(static_cast<int>(row), 0);
            out += text;
        }
    }
    for (int field = 0; field < form.field_count(); ++field) out += render_field(form, field);
    out += render_status(form);
    if (form.bell) out += bell;
    // Comes last because every field and the status line move the terminal's cursor as they are
    // drawn.
    out += render_cursor(form);
    return out;
}

std::string render_update(const FormState &form) {
    if (!form.painted) return render_full(form);
    std::string out;
    // Indexing is unchecked, so dirty_fields must hold an entry for each field by the time the
    // form is marked painted.
    for (int field = 0; field < form.field_count(); ++field)
        if (form.dirty_fields[static_cast<std::size_t>(field)]) out += render_field(form, field);
    if (form.status_dirty) out += render_status(form);
    if (form.bell) out += bell;
    out += render_cursor(form);
    return out;
}

std::string render_close() {
    std::string out;
    out += attributes_off;
    out += clear_screen;
    out += cursor_home;
    return out;
}

}  // namespace bbshost
