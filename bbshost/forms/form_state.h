// form_state.h - the state of one channel's form: its definition, the
// answers, the field descriptors the module sees through form_fields, the
// field and cursor the user is at, the status line, and what of the screen
// needs drawing again. The engine (form_engine.h) owns and changes it; the
// renderer (form_render.h) only reads it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bbshost/forms/form_definition.h"
#include "bbs/host_session.h"

namespace bbshost {

enum class FormPhase {
    prepared,  // form_room has laid it out; answers may be loaded
    running,   // form_run has started it; the user is in it
    ended,     // SAVE or QUIT was chosen; the completion is being called
};

enum class FormStatusKind {
    none,     // nothing to report: the status line shows the keys
    refusal,  // the check refused the answer; the user stays in the field
    notice,   // form_notice: a warning that refuses nothing
};

struct FormStatusLine {
    FormStatusKind kind = FormStatusKind::none;
    std::string text;
};

struct FormState {
    int16_t channel = 0;
    uint64_t serial = 0;  // distinguishes one preparation from the next
    FormDefinition definition;
    std::vector<std::string> answers;                // one per field, at most `width` long
    std::vector<FormFieldDescriptor> descriptors;    // one per field; never resized
    FormFields header{};                             // form_fields points here
    FormPhase phase = FormPhase::prepared;
    bool background = false;  // form_background: draw the fixed text

    int current = -1;      // field the user is in; -1 before the form runs
    int cursor = 0;        // 0 .. length of the current answer
    // The field whose columns a run of Up and Down keys aims at: the field
    // where the run began, so that passing a narrower or wider field (the
    // closing choice, say) does not lose the column. -1 when the user came
    // to the current field in any other way.
    int vertical_anchor = -1;
    bool insert_mode = false;
    // The answer at the cursor was just refused: the cursor stands at its
    // start, and a character typed now replaces the whole answer (as a
    // selected text is replaced), while any other key keeps it to edit.
    bool replace_on_type = false;
    // What was typed at the current MULTICHOICE field to pick a choice by its
    // first letters; empty after any other key.
    std::string choice_typed;
    FormStatusLine status;

    FORM_CHECK check = nullptr;
    FORM_COMPLETION completion = nullptr;
    bool status_saved = false;  // the session status was set to SESSION_IN_FORM
    int16_t saved_status = 0;   // ... and was this before

    // What the terminal has not been shown yet.
    bool painted = false;            // a full paint of this form has been sent
    std::vector<bool> dirty_fields;  // fields to draw again
    bool status_dirty = false;
    bool bell = false;               // ring the bell with the next update
    // The front end has been told that its terminal cannot show this form
    // (form_terminal.h); cleared when the terminal can show it again.
    bool unfit_told = false;

    int field_count() const { return static_cast<int>(definition.fields.size()); }
    bool valid_field(int field) const { return field >= 0 && field < field_count(); }
    // The module may lock a field by setting FORM_FIELD_PROTECTED in its
    // descriptor at any time before or while the form runs.
    bool is_protected(int field) const {
        return valid_field(field) && (descriptors[field].flags & FORM_FIELD_PROTECTED) != 0;
    }
    bool is_multichoice(int field) const {
        return valid_field(field) && definition.fields[field].multichoice;
    }
};

}  // namespace bbshost
