// module_description.h - the module description file (".MDF") of a plug-in
// module, and the registry of the descriptions of the modules the host loads.
//
// A description gives the module's title, the name of its message file and
// the interface of that message file: the kind of each option the module
// reads, the kinds of the arguments the module passes with each message, in
// order, and the numbers of the form screens it shows. The message-file
// reader checks a message file against the description that names it, so that
// a text can never ask for an argument the module does not pass.
//
// The file is TOML:
//
//   title = "Time Charging"
//   message_file = "charge.mcv"
//   [options]
//   3 = "yesno"
//   4 = "number"
//   6 = { kind = "yesno", default = "no" }
//   [messages]
//   8 = []
//   22 = ["number", "number"]
//   25 = ["text", "text"]
//   27 = { arguments = [], optional = true }
//   [screens]
//   numbers = [28, 29, 30]
//   [price]
//   message = 25
//   argument = 2
//
// An option or message written as a table may be left out of the message
// file: a yes/no option with a default reads as that default, an optional
// message is simply absent (printing it then reports it missing). This is how
// a module adds an option or a text without breaking message files written
// before it had them.
//
// [price] is optional: the message with which the module tells a caller at
// logon what the line costs per minute, and which of its arguments (from 1)
// holds that figure (a number, or a text holding a whole number). The host
// keeps the figure for the caller's channel when the message is printed.
//
// The module's record files, one [[files]] table each (optional):
//
//   [[files]]
//   name = "RATES.DAT"
//   view = "schedule"
//   record_length = 12
//   fields = [
//       { name = "group", offset = 0, kind = "int16" },
//       { name = "time", offset = 4, kind = "text", width = 6 },
//   ]
//   keys = [
//       { number = 5, fields = ["group", "time"], duplicates = true },
//   ]
//   demo = [ { group = 1, time = "08:00" } ]
//
// A field has a name (lower case, a letter first, then letters, digits or
// '_'), an offset, a kind ("int16", 2 bytes, or "text", zero-terminated) and
// a width (required for a text; 2 for an int16). Fields lie inside the record
// and do not overlap. A key has a number (0 to 99), the fields it orders by
// (most significant first) and whether records may share its value
// (duplicates, default false); a file has at least one key. demo (optional)
// lists the records `bbshost init --demo` writes, by field name; fields left
// out are zero. view (optional) names the SQLite view in the file that shows
// its records by field (record_view.h; a lower-case word, by default the
// file's name before the dot in lower case); no field may be called
// "position", the view's column of the record's position. `bbshost init` creates each declared file, and the host checks
// at start-up that each file holds the declared record length and keys.
//
// The module's entry in the host menu (optional):
//
//   [menu]
//   key = "V"                     # a letter or digit the host menu does not use
//   label = "Rate console"        # at most 40 printable characters
//   rights = ["sysop", "console"] # what a caller needs to see and use it
//
// rights: "sysop" is the account's sysop functions, "console" its console
// right (`bbshost account set --console`); default none: every caller.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bbshost/records/record_layout.h"

namespace bbshost {

// The kind of a numbered option of a message file.
enum class OptionKind { yes_no, number };

// The kind of one argument of a message: "number" is a 16-bit integer that
// the module passes as int through the variable arguments, "text" a
// const char * (a null pointer prints as an empty text).
enum class ArgumentKind { number, text };

std::string_view option_kind_name(OptionKind kind);      // "yesno", "number"
std::string_view argument_kind_name(ArgumentKind kind);  // "number", "text"

// Where a module announces the per-minute price of a caller's line.
struct PriceAnnouncement {
    int16_t message = 0;   // a declared message
    int16_t argument = 1;  // its argument holding the figure, from 1
    bool operator==(const PriceAnnouncement &) const = default;
};

// An access right a caller needs for a module's menu entry.
enum class AccessRight { sysop, console };
std::string_view access_right_name(AccessRight right);  // "sysop", "console"

// The keys the host menu keeps for its own commands (account, prices, who is
// on, goodbye); no module's entry may take one.
inline constexpr std::string_view HOST_MENU_KEYS = "APWG";

// A module's entry in the host menu.
struct MenuDeclaration {
    char key = 0;                     // upper case letter or digit
    std::string label;                // what the menu shows
    std::vector<AccessRight> rights;  // all needed; none: every caller
    int line = 0;                     // the line of key in the file, for errors
    bool operator==(const MenuDeclaration &) const = default;
};

struct ModuleDescription {
    std::string file_name;     // name the description was read from, e.g. "HELLO.MDF"
    std::string title;         // the module's title, printable, at most 60 characters
    std::string message_file;  // plain file name of its message file, e.g. "hello.mcv"
    std::map<int16_t, OptionKind> options;                  // option number -> kind
    std::map<int16_t, std::vector<ArgumentKind>> messages;  // message number -> argument kinds
    std::map<int16_t, int16_t> option_defaults;  // option number -> value (1 yes, 0 no) when left out
    std::set<int16_t> optional_messages;         // messages a message file may leave out
    std::vector<int16_t> screens;                           // form screen numbers, ascending
    std::optional<PriceAnnouncement> price;                 // [price], when given
    std::vector<RecordFileLayout> files;                    // [[files]], in the order declared
    std::optional<MenuDeclaration> menu;                    // [menu], when given

    // The declared record file NAME, or null.
    const RecordFileLayout *file(std::string_view name) const;
};

// An error in a module description file; what() names the file and the key.
class DescriptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses the description file at PATH; FILE_NAME (default: PATH's file name)
// becomes its file_name and is the name errors give. Returns the
// description; throws DescriptionError naming the file and the key when the
// file cannot be read, is not TOML, or a key is missing or of the wrong type
// (a number outside 0..32767, a kind that is none of the known ones, the same
// number declared twice as message and screen, a record file layout or menu
// entry that breaks the rules above).
ModuleDescription parse_module_description(const std::filesystem::path &path,
                                           std::string file_name = {});
// The same for the text of a description file (tests, built-in defaults).
ModuleDescription parse_module_description_text(std::string_view text, std::string file_name);

// ---- registry -------------------------------------------------------------
// The host registers the description of each module it loads before it calls
// the module's init routine; open_message_file then checks the message file
// against the description that names it.

// Adds DESCRIPTION, replacing one with the same file_name. Returns the stored
// description, which stays in place until it is replaced or
// clear_module_descriptions() is called.
const ModuleDescription &register_module_description(ModuleDescription description);

// The registered description read from FILE_NAME, or nullptr.
const ModuleDescription *find_module_description(std::string_view file_name);

// The registered description whose message_file is MESSAGE_FILE, or nullptr.
const ModuleDescription *description_of_message_file(std::string_view message_file);

// The record file NAME as a registered description declares it, or nullptr.
const RecordFileLayout *declared_record_file(std::string_view name);

// Parses the description file NAME of the data folder (data_file()) and
// registers it. Returns the stored description; throws DescriptionError as
// parse_module_description does, also for a name that is not a plain file
// name.
const ModuleDescription &load_module_description(std::string_view name);

// Forgets every registered description (tests; the host at shutdown). Title
// texts that module_title() handed out stay valid.
void clear_module_descriptions();

}  // namespace bbshost
