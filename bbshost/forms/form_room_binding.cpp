// form_room_binding.cpp - form_room of the module binding: the screen is
// looked up in the current message file (form_binding.h).
#include <fmt/format.h>

#include "bbshost/core/host_core.h"
#include "bbshost/forms/form_binding.h"
#include "bbshost/messages/message_service.h"
#include "bbs/host_session.h"

extern "C" int16_t form_room(int16_t screen, const char *template_text, int16_t mode) {
    bbshost::trace_callf("form_room", "{} {}", screen, mode);
    return bbshost::form_room_with_screen(bbshost::current_screen(screen), screen, template_text, mode);
}
