// form_display.h - sending a form's screen to its channel (inside the forms
// library only): the renderer's bytes go into the channel's pending output
// and are flushed, so that they reach the caller in order with the channel's
// other output.
#pragma once

#include <cstdint>

#include "bbshost/forms/form_state.h"

namespace bbshost {

// Sends what FORM's terminal has not seen yet (everything, when the form has
// not been painted) and marks it seen. While the driver is applying an input
// on FORM's channel this waits: the driver sends once the input is done. On a
// terminal that cannot show the form nothing is sent; the front end is told
// (form_terminal.h).
void send_form_update(FormState &form);

// Sends the bytes that leave a form's screen on CHANNEL.
void send_form_close(int16_t channel);

// While one lives, screen updates of CHANNEL wait; when it ends it sends the
// update of the form then running on CHANNEL.
class FormActionScope {
public:
    explicit FormActionScope(int16_t channel);
    ~FormActionScope();
    FormActionScope(const FormActionScope &) = delete;
    FormActionScope &operator=(const FormActionScope &) = delete;

private:
    int16_t channel_;
    int16_t outer_;
};

}  // namespace bbshost
