// message_file.h - the message file (".mcv") of a module: numbered options,
// message texts and form screens, read from a text file of our own format
// (docs/file-formats.md, "Message files and module description files") and
// checked against the module's description.
//
// Reading and checking are separate: parse_message_file() reports the first
// thing in the file that breaks the format, with its line;
// check_message_file() then lists every way the file fails what the module
// description declares (an option missing or of the wrong kind, a message
// whose conversions do not take exactly the declared arguments, a screen
// missing).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bbshost/core/screen.h"
#include "bbshost/messages/message_text.h"
#include "bbshost/messages/module_description.h"

namespace bbshost {

struct OptionEntry {
    OptionKind kind = OptionKind::yes_no;
    int16_t value = 0;      // yes/no: 1 or 0; number: the value
    int16_t low = 0;        // number: lowest allowed value (yes/no: 0)
    int16_t high = 1;       // number: highest allowed value (yes/no: 1)
    int line = 0;           // 1-based line of the entry; 0 for a default the file leaves out
};

struct MessageEntry {
    MessageText text;
    int line = 0;
};

struct ScreenEntry {
    Screen screen;
    int line = 0;
};

// A message file as read. Numbers are 0..32767 and unique across options,
// messages and screens.
struct MessageFile {
    std::string name;  // the name errors give, e.g. "hello.mcv"
    std::map<int16_t, OptionEntry> options;
    std::map<int16_t, MessageEntry> messages;
    std::map<int16_t, ScreenEntry> screens;
};

// A message file that breaks the format; what() is "NAME:LINE: what was
// expected".
class MessageFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads the message file at PATH; NAME (default: PATH's file name) is the
// name errors give. Returns the parsed file; throws MessageFileError naming
// the file, the line and what was expected.
MessageFile parse_message_file(const std::filesystem::path &path, std::string name = {});
// The same for the text of a message file.
MessageFile parse_message_file_text(std::string_view text, std::string name);

// Every way FILE fails DESCRIPTION, each a text naming the file, the entry and
// what was expected. Empty when the file fits.
std::vector<std::string> check_message_file(const MessageFile &file,
                                            const ModuleDescription &description);

// Adds to FILE, with line 0, every option DESCRIPTION gives a default for and
// FILE leaves out, so that reading it gives the default. Options FILE has
// are left as they are.
void fill_option_defaults(MessageFile &file, const ModuleDescription &description);

}  // namespace bbshost
