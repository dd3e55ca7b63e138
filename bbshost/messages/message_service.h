// message_service.h - the host's message-file service behind the C binding
// of bbs/host_session.h (module_title, open_message_file,
// select_message_file, close_message_file, yes_no_option, numeric_option,
// print_message), and its C++ face for the rest of the host.
//
// The service keeps every open message file and one current message file for
// all callers. A file that fails to open or to fit its module description is
// reported with host_fail() and still gets a handle, which answers harmlessly:
// every option 0, every message and screen absent. Handles stay valid until
// closed; a handle that is not (or no longer) open is refused, never followed.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "bbshost/core/screen.h"
#include "bbshost/messages/message_file.h"
#include "bbs/host_session.h"

namespace bbshost {

// The current message file, or nullptr when none is selected.
MESSAGE_FILE current_message_file();

// The name FILE was opened with; empty for a handle that is not open.
std::string message_file_name(MESSAGE_FILE file);

// The parsed, checked contents of FILE; nullptr when FILE is not open or
// failed to open.
const MessageFile *message_file_contents(MESSAGE_FILE file);

// Message NUMBER of the current message file formatted with ARGS, read by the
// argument kinds its module declares. Returns the text; empty when there is
// no current file or no such message (host_fail names the message).
std::string format_message_v(int16_t number, va_list args);
// The same with arguments given as C++ values (the kinds must match the
// declared ones; a mismatched argument prints as nothing).
std::string format_message(int16_t number, const std::vector<MessageArgument> &arguments);

// Screen NUMBER of the current message file, or nullptr. The screen stays in
// place until its file is closed.
const Screen *current_screen(int16_t number);
// Screen NUMBER of FILE, or nullptr.
const Screen *message_file_screen(MESSAGE_FILE file, int16_t number);

// Closes every open message file and selects none (tests; host shutdown).
void close_all_message_files();

}  // namespace bbshost
