// form_terminal.cpp - each channel's terminal as the forms see it
// (form_terminal.h).
#include "bbshost/forms/form_terminal.h"

#include <map>

#include "bbshost/core/host_context.h"
#include "bbshost/forms/form_display.h"
#include "bbshost/forms/form_registry.h"
#include "bbshost/forms/form_state.h"

namespace bbshost {
namespace {

// What is known of one described channel. A resize replaces only the terminal, so the handler
// given at the attach stays in force.
struct Attached {
    FormTerminal terminal;
    FormUnfitHandler handler;
};

struct FormTerminals final : ServiceState {
    std::map<int16_t, Attached> channels;
};

std::map<int16_t, Attached> &attached() {
    return host_context().get<FormTerminals>(Service::form_terminals).channels;
}

}  // namespace

FormFit form_fit(const FormTerminal &terminal) {
    // ANSI is judged first, so a small terminal without it reports not_ansi. A size of 0 or less
    // passes as unknown: 80x0 fits, 79x0 is too_small.
    if (!terminal.ansi) return FormFit::not_ansi;
    const bool narrow = terminal.columns > 0 && terminal.columns < form_terminal_columns;
    const bool short_window = terminal.rows > 0 && terminal.rows < form_terminal_rows;
    return narrow || short_window ? FormFit::too_small : FormFit::fits;
}

void attach_form_terminal(int16_t channel, FormTerminal terminal, FormUnfitHandler handler) {
    attached()[channel] = {terminal, std::move(handler)};
}

void set_form_terminal(int16_t channel, FormTerminal terminal) {
    const auto it = attached().find(channel);
    if (it == attached().end()) return;
    // Compared before the store below overwrites the old value, so a repeated report of the same
    // size repaints nothing.
    const bool changed = !(it->second.terminal == terminal);
    it->second.terminal = terminal;
    const std::shared_ptr<FormState> form = form_registry::running(channel);
    if (!form || !changed) return;
    form->painted = false;
    if (form_fit(terminal) == FormFit::fits) {
        // Only a fit clears the flag here: shrinking from 80x24 to 79x24 tells the handler, going
        // on to 70x24 stays silent, and after a return to 80x24 the next shrink tells it again.
        form->unfit_told = false;
        send_form_update(*form);
    } else {
        tell_form_unfit(*form, false);
    }
}

void detach_form_terminal(int16_t channel) { attached().erase(channel); }

FormFit channel_form_fit(int16_t channel) {
    const auto it = attached().find(channel);
    return it == attached().end() ? FormFit::fits : form_fit(it->second.terminal);
}

void tell_form_unfit(FormState &form, bool force) {
    const auto it = attached().find(form.channel);
    if (it == attached().end()) return;
    const FormFit fit = form_fit(it->second.terminal);
    if (fit == FormFit::fits || (form.unfit_told && !force)) return;
    // Set before the handler runs, so a handler that calls set_form_terminal with another unfit
    // size is not called again from inside itself.
    form.unfit_told = true;
    // A copy: the handler may describe the terminal anew.
    const FormUnfitHandler handler = it->second.handler;
    const FormTerminal terminal = it->second.terminal;
    if (handler) handler(form.channel, fit, terminal);
}

}  // namespace bbshost
