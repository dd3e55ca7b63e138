// message_service.cpp - the message-file service of the module binding:
// module_title, open_message_file, select_message_file, close_message_file,
// yes_no_option, numeric_option and print_message, over the message-file
// reader and the registry of module descriptions.
#include "bbshost/messages/message_service.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>

#include <fmt/format.h>

#include "bbshost/core/host_context.h"
#include "bbshost/core/host_core.h"
#include "bbshost/messages/announced_price.h"

// An open message file. CONTENTS is null when the file failed to open or to
// fit its module description: such a handle answers harmlessly.
struct HostMessageFile {
    std::string name;                                            // as opened, e.g. "hello.mcv"
    std::unique_ptr<const bbshost::MessageFile> contents;        // parsed and checked, or null
    std::map<int16_t, std::vector<bbshost::ArgumentKind>> arguments;  // declared per message
};

namespace bbshost {
namespace {

// This bounds how far module_text() reads for module_title() and open_message_file(). A longer
// name is cut to its first 255 bytes and looked up in that form.
constexpr std::size_t max_name = 255;   // bytes of a file name the module passes
constexpr std::size_t max_text = 4096;  // bytes of one text argument

// This state is fetched from the host context on each use, so all callers share one selection.
// While current is not null it points at an object owned by open; any code that removes a handle
// from open must first clear current if it refers to that handle.
struct OpenMessageFiles final : ServiceState {
    // Handles are given out as raw pointers, so each object is allocated separately. When the
    // vector grows it moves the unique_ptrs, and the addresses callers hold stay the same.
    std::vector<std::unique_ptr<HostMessageFile>> open;  // every open handle
    HostMessageFile *current = nullptr;                  // the current message file
    // A deque leaves its existing elements in place on push_back. In a vector the strings could
    // move, and the c_str() pointers already handed out by module_title() would dangle.
    std::deque<std::string> titles;                      // texts module_title handed out
};

OpenMessageFiles &message_files() { return host_context().get<OpenMessageFiles>(Service::message_files); }

// FILE when it is an open handle, else nullptr: a stale or foreign pointer is
// never followed.
HostMessageFile *open_handle(MESSAGE_FILE file) {
    OpenMessageFiles &mf = message_files();
    // The lookup compares addresses and does not read through file, so a null or closed handle can
    // be passed in. Null matches nothing because open holds no null entries.
    auto found = std::find_if(mf.open.begin(), mf.open.end(),
                              [&](const auto &handle) { return handle.get() == file; });
    return found == mf.open.end() ? nullptr : found->get();
}

// A C text from the module, bounded.
std::string_view module_text(const char *text, std::size_t limit) {
    // The result is a view into the module's memory, not a copy, so it must not outlive the
    // caller's text. Null becomes an empty text. strnlen() stops at limit, so a text without a
    // terminator in its first limit bytes is cut there.
    if (text == nullptr) return {};
    return std::string_view(text, strnlen(text, limit));
}

// The option NUMBER of the current file for OPERATION ("yes_no_option 3"),
// or nullptr after reporting why there is none. A handle that failed to open
// has been reported already and answers quietly.
const OptionEntry *current_option(int16_t number, OptionKind kind, std::string_view operation) {
    OpenMessageFiles &mf = message_files();
    // The three outcomes are kept apart: no selection is reported, a selected file without
    // contents gives a quiet nullptr, and a missing or wrongly typed option is reported. The
    // callers turn nullptr into a fallback value, so they need no report of their own for these
    // cases.
    if (mf.current == nullptr) {
        host_fail(fmt::format("{}: no message file is selected", operation));
        return nullptr;
    }
    if (!mf.current->contents) return nullptr;
    const auto &options = mf.current->contents->options;
    auto found = options.find(number);
    if (found == options.end()) {
        host_fail(fmt::format("{}: option {}: missing; expected a {} option", mf.current->name,
                              number, option_kind_name(kind)));
        return nullptr;
    }
    if (found->second.kind != kind) {
        // Line 0: the file leaves the option out and reads its declared default.
        const std::string where = found->second.line == 0
                                      ? mf.current->name
                                      : fmt::format("{}:{}", mf.current->name, found->second.line);
        host_fail(fmt::format("{}: option {}: expected a {} option, found a {} option", where,
                              number, option_kind_name(kind), option_kind_name(found->second.kind)));
        return nullptr;
    }
    // The pointer leads into the current file's map and is valid until that file is closed.
    return &found->second;
}

// Makes a handle whatever happens. Problems are collected first and reported together at the end,
// and contents is set only when there are none, so non-null contents means the file parsed and
// fits its description. Opening the same name twice yields two independent handles.
HostMessageFile *open_file(std::string_view name) {
    OpenMessageFiles &mf = message_files();
    auto handle = std::make_unique<HostMessageFile>();
    handle->name = std::string(name);
    std::vector<std::string> problems;
    const ModuleDescription *description = description_of_message_file(name);
    std::filesystem::path path = data_file(name);
    // The path is tested before the description, so a name that data_file() refuses gives one
    // report about the name and not a second about registration.
    if (path.empty()) {
        problems.push_back(fmt::format("open_message_file: \"{}\": expected a plain file name in "
                                       "the data folder",
                                       name));
    } else if (description == nullptr) {
        problems.push_back(fmt::format("{}: expected a module description (.MDF) naming this "
                                       "message file to be registered before it is opened",
                                       name));
    } else {
        try {
            auto contents = std::make_unique<MessageFile>(parse_message_file(path, handle->name));
            // Parsing stops at the first format error by throwing, while this check returns all
            // mismatches at once, so a file with three wrong entries can lead to three reports.
            problems = check_message_file(*contents, *description);
            if (problems.empty()) {
                fill_option_defaults(*contents, *description);
                handle->contents = std::move(contents);
                // The declared argument kinds are copied into the handle, so format_message_v()
                // can read them without going back to the registry.
                handle->arguments = description->messages;
            }
        } catch (const std::exception &error) {
            // MessageFileError names file and line; anything else is still
            // this file's failure to open.
            problems.push_back(error.what());
        }
    }
    for (std::string &problem : problems) host_fail(std::move(problem));
    mf.open.push_back(std::move(handle));
    return mf.open.back().get();
}

}  // namespace

MESSAGE_FILE current_message_file() { return message_files().current; }

// Returns a copy, so the name remains usable after the file is closed.
std::string message_file_name(MESSAGE_FILE file) {
    HostMessageFile *handle = open_handle(file);
    return handle == nullptr ? std::string() : handle->name;
}

// The pointer is borrowed from the handle and dangles once the file is closed.
const MessageFile *message_file_contents(MESSAGE_FILE file) {
    HostMessageFile *handle = open_handle(file);
    return handle == nullptr ? nullptr : handle->contents.get();
}

// Formats from the current file. An empty result can mean no selection, a file that failed to
// open, a missing message or a formatting error, as well as a message that is itself empty. Of
// these failures, the file that failed to open is not reported here, because open_file() did so
// already.
std::string format_message(int16_t number, const std::vector<MessageArgument> &arguments) {
    OpenMessageFiles &mf = message_files();
    if (mf.current == nullptr) {
        host_fail(fmt::format("message {}: no message file is selected", number));
        return {};
    }
    if (!mf.current->contents) return {};
    const auto &messages = mf.current->contents->messages;
    auto found = messages.find(number);
    if (found == messages.end()) {
        host_fail(fmt::format("{}: message {}: missing; the module printed it", mf.current->name,
                              number));
        return {};
    }
    try {
        return format_message_text(found->second.text, arguments);
    } catch (const std::exception &error) {
        host_fail(fmt::format("{}:{}: message {}: {}", mf.current->name, found->second.line,
                              number, error.what()));
        return {};
    }
}

std::string format_message_v(int16_t number, va_list args) {
    OpenMessageFiles &mf = message_files();
    // The arguments are read by the kinds the module declares for the
    // message, never by what the text asks for; a message that is not
    // declared takes none.
    std::vector<MessageArgument> arguments;
    // Without contents there are no declared kinds, so nothing is taken from args. The call still
    // goes on to format_message(), which decides whether to report.
    if (mf.current != nullptr && mf.current->contents) {
        auto declared = mf.current->arguments.find(number);
        if (declared != mf.current->arguments.end()) {
            // The order of the declared kinds must match the order in which the module passed the
            // arguments. va_arg() cannot detect a wrong type, and one wrong read would also spoil
            // those after it.
            for (ArgumentKind kind : declared->second) {
                if (kind == ArgumentKind::number) {
                    // A 16-bit argument is promoted to int when passed through "...", so it has to
                    // be read as int and narrowed afterwards. Reading it as int16_t would be
                    // undefined behaviour.
                    arguments.emplace_back(static_cast<int16_t>(va_arg(args, int)));
                } else {
                    // The argument is a view of the module's text, cut at 4096 bytes. It is used
                    // before this call returns, so the module's buffer need not live longer.
                    arguments.emplace_back(module_text(va_arg(args, const char *), max_text));
                }
            }
        }
        note_price_message(mf.current->name, number, arguments, current_channel);
    }
    return format_message(number, arguments);
}

const Screen *message_file_screen(MESSAGE_FILE file, int16_t number) {
    HostMessageFile *handle = open_handle(file);
    if (handle == nullptr || !handle->contents) return nullptr;
    auto found = handle->contents->screens.find(number);
    return found == handle->contents->screens.end() ? nullptr : &found->second.screen;
}

// With nothing selected this passes nullptr on, which open_handle() does not find, so the result
// is nullptr and no failure is reported.
const Screen *current_screen(int16_t number) { return message_file_screen(message_files().current, number); }

void close_all_message_files() {
    OpenMessageFiles &mf = message_files();
    // The selection is cleared along with the handles it could point to. The titles are kept, so
    // pointers returned by module_title() survive this call.
    mf.current = nullptr;
    mf.open.clear();
}

}  // namespace bbshost

using namespace bbshost;

extern "C" {

const char *module_title(const char *name) {
    OpenMessageFiles &mf = message_files();
    std::string_view file = module_text(name, max_name);
    trace_call("module_title", file);
    const ModuleDescription *description = find_module_description(file);
    // A description not yet registered is loaded on demand. If loading throws, the module gets an
    // empty string instead of a null pointer, and the exception does not cross the C boundary.
    if (description == nullptr) {
        try {
            description = &load_module_description(file);
        } catch (const std::exception &error) {
            host_fail(error.what());
            return "";
        }
    }
    // An equal title is reused, so repeated calls return the same pointer and the deque grows only
    // with distinct titles.
    auto kept = std::find(mf.titles.begin(), mf.titles.end(), description->title);
    if (kept != mf.titles.end()) return kept->c_str();
    mf.titles.push_back(description->title);
    return mf.titles.back().c_str();
}

MESSAGE_FILE open_message_file(const char *name) {
    OpenMessageFiles &mf = message_files();
    std::string_view file = module_text(name, max_name);
    trace_call("open_message_file", file);
    // The new handle becomes current even when the file failed to open. Later option and message
    // calls then answer quietly instead of using the previously selected file.
    mf.current = open_file(file);
    return mf.current;
}

void select_message_file(MESSAGE_FILE file) {
    HostMessageFile *handle = open_handle(file);
    trace_call("select_message_file", handle == nullptr ? "(not open)" : handle->name);
    if (handle == nullptr) {
        host_fail("select_message_file: expected the handle of an open message file");
    }
    // This also runs for a handle that is not open, so a refused selection leaves no current file
    // rather than the earlier one.
    message_files().current = handle;
}

void close_message_file(MESSAGE_FILE file) {
    OpenMessageFiles &mf = message_files();
    HostMessageFile *handle = open_handle(file);
    trace_call("close_message_file", handle == nullptr ? "(not open)" : handle->name);
    if (handle == nullptr) {
        host_fail("close_message_file: expected the handle of an open message file");
        return;
    }
    // The comparison comes before the erase, which destroys the object. Closing the current file
    // leaves none selected; an earlier selection is not restored. Screens and contents borrowed
    // from this file end here too.
    if (mf.current == handle) mf.current = nullptr;
    mf.open.erase(std::find_if(mf.open.begin(), mf.open.end(),
                              [&](const auto &open) { return open.get() == handle; }));
}

int16_t yes_no_option(int16_t number) {
    std::string operation = fmt::format("yes_no_option {}", number);
    trace_callf("yes_no_option", "{}", number);
    const OptionEntry *option = current_option(number, OptionKind::yes_no, operation);
    // A missing option, one of the wrong kind or an unusable file reads as 0, the same value as a
    // plain "no".
    return option == nullptr ? 0 : option->value;
}

int16_t numeric_option(int16_t number, int16_t low, int16_t high) {
    std::string detail = fmt::format("{} {} {}", number, low, high);
    trace_call("numeric_option", detail);
    const OptionEntry *option =
        current_option(number, OptionKind::number, fmt::format("numeric_option {}", detail));
    // The range is tested before it is used, since std::clamp() is undefined when low is above
    // high.
    if (low > high) {
        host_fail(fmt::format("numeric_option {}: expected a lowest value not above the highest",
                              detail));
        return low;
    }
    // Without an option the answer is 0 if the range admits it, otherwise low: a range of 5 to 10
    // gives 5, and -3 to 3 gives 0.
    if (option == nullptr) return 0 >= low && 0 <= high ? 0 : low;
    if (option->value < low || option->value > high) {
        host_fail(fmt::format("{}:{}: option {}: expected a value from {} to {}, found {}",
                              message_files().current->name, option->line, number, low, high, option->value));
        // A value outside the caller's range is reported and then moved to the nearest end: 50 in
        // a range of 1 to 20 returns 20.
        return std::clamp(option->value, low, high);
    }
    return option->value;
}

// number is an int because va_start() needs a last named parameter whose type default promotion
// does not change; with int16_t the behaviour would be undefined.
void print_message(int number, ...) {
    trace_callf("print_message", "{}", number);
    // The range test must precede the cast below. Otherwise 65539 would narrow to 3 and print a
    // different message.
    if (number < 0 || number > INT16_MAX) {
        host_fail(fmt::format("print_message {}: expected a message number from 0 to {}", number,
                              INT16_MAX));
        return;
    }
    va_list args;
    va_start(args, number);
    std::string text = format_message_v(static_cast<int16_t>(number), args);
    va_end(args);
    // The text is appended to what is already pending for the current channel, so successive
    // messages keep their order. After a failure text is empty and this adds nothing.
    pending_output(current_channel) += text;
}

}  // extern "C"
