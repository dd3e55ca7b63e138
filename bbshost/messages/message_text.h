// message_text.h - one message text of a message file, parsed once when the
// file is loaded into literal pieces and conversions, and formatted from
// typed arguments.
//
// Conversions (printf style, a closed set):
//   %d %i   a number: flags '-', '0', '+', ' ', a width 0..255
//   %s      a text: flag '-', a width 0..255, a precision .0...255
//   %%      a percent sign
// Nothing else is a conversion: no length modifiers, no '*', no positional
// arguments; anything else after '%' is an error. A flag may be repeated, as
// in printf. Widths and precisions count bytes, as printf does, so a UTF-8
// text may be cut inside a character by a precision.
//
// The parser keeps each conversion's flags, width and precision, and the
// formatter prints from those alone: every text the parser accepts can be
// printed, with any arguments of the declared kinds.
//
// Line ends: a line feed in a literal piece is sent as CR LF (a CR LF that
// the text writes out itself stays one CR LF), since telnet terminals need
// both. Arguments are sent as they are.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bbshost/messages/module_description.h"

namespace bbshost {

// A conversion of a message text.
struct Conversion {
    ArgumentKind kind = ArgumentKind::number;  // what argument it takes
    std::string written;  // the printf conversion as written, e.g. "%-5d", "%.3s"
    bool left = false;    // '-': pad on the right
    bool zero = false;    // '0': a number padded with zeros after its sign
    char sign = '\0';     // '+' or ' ' before a number that is not negative
    int width = 0;        // the least bytes printed, 0..255
    int precision = -1;   // a text: the most bytes of it printed; -1 for all
};

// A piece of a text: literal bytes (line ends already CR LF) or a conversion.
using TextPiece = std::variant<std::string, Conversion>;

struct MessageText {
    std::vector<TextPiece> pieces;
    // The argument kinds the conversions take, in order.
    std::vector<ArgumentKind> argument_kinds() const;
};

// One argument of a message: a 16-bit number or a text.
using MessageArgument = std::variant<int16_t, std::string_view>;

// A text that is not a valid message text; what() says what was expected.
class TextError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses TEXT (escapes already resolved) into pieces. Returns the parsed
// text; throws TextError naming the conversion that is not one of the set
// above.
MessageText parse_message_text(std::string_view text);

// Formats TEXT with ARGUMENTS. Each conversion takes the next argument; an
// argument of the other kind than the conversion's, or a missing one, prints
// as nothing (the loader's check makes that impossible for a file that
// opened). Returns the formatted text; never throws but for lack of memory.
std::string format_message_text(const MessageText &text,
                                const std::vector<MessageArgument> &arguments);

// One conversion printed with one argument of its kind, as printf would.
std::string format_number(const Conversion &conversion, int16_t value);
std::string format_text(const Conversion &conversion, std::string_view value);

}  // namespace bbshost
