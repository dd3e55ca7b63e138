// form_terminal.h - what the terminal on a channel can show: whether it takes
// ANSI sequences at all, and its window size. A form is drawn for 80x24; on a
// terminal that cannot show that, nothing of the form is drawn (a form drawn
// into a narrower or shorter window wraps and scrolls into an unreadable
// mess) and the front end is told once, so it can say so to its caller in
// its own words. When the terminal changes while a form runs (the caller
// resizes the window), the form is painted whole again if it now fits.
//
// A channel no front end has described (the test host, a module's tests)
// shows every form: its terminal is taken as ANSI and large enough. A window
// size of 0 (the client never said) is taken as large enough too.
#pragma once

#include <cstdint>
#include <functional>

namespace bbshost {

struct FormTerminal {
    bool ansi = true;
    int columns = 0;  // 0: not known
    int rows = 0;     // 0: not known
    bool operator==(const FormTerminal &) const = default;
};

enum class FormFit {
    fits,       // the form can be drawn
    not_ansi,   // the terminal takes no ANSI sequences: no form can be drawn
    too_small,  // the window is smaller than 80x24
};

FormFit form_fit(const FormTerminal &terminal);

// Called when a form on CHANNEL is to be drawn and TERMINAL cannot show it
// (FIT says why): once when such a form starts, once each time the terminal
// stops fitting while a form runs, and on the redraw key while it does not
// fit. The handler may send to its caller, but must not end the form there
// and then (it runs inside the form engine); it may arrange for that later.
using FormUnfitHandler = std::function<void(int16_t channel, FormFit fit, const FormTerminal &terminal)>;

// Describes CHANNEL's terminal and who hears about forms it cannot show.
void attach_form_terminal(int16_t channel, FormTerminal terminal, FormUnfitHandler handler);
// A new description of CHANNEL's terminal (a resize). A running form is
// painted whole again when it fits now and the terminal has changed, and the
// handler is told when it stopped fitting.
void set_form_terminal(int16_t channel, FormTerminal terminal);
// CHANNEL's terminal is no longer described: every form fits again.
void detach_form_terminal(int16_t channel);

// How a form fits on CHANNEL's terminal (fits when none is attached).
FormFit channel_form_fit(int16_t channel);

// Tells CHANNEL's handler that FORM cannot be drawn, unless FORCE is false
// and it has been told about this form already (inside the forms library).
struct FormState;
void tell_form_unfit(FormState &form, bool force);

}  // namespace bbshost
