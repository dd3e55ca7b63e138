// message_text.cpp - parses a message text into literal pieces and printf
// style conversions, and formats it from typed arguments: numbers with {fmt},
// texts byte-counted.
#include "bbshost/messages/message_text.h"

#include <fmt/format.h>

namespace bbshost {

// Turns a message text into pieces once and then prints those pieces as often as needed.
// parse_message_text() gathers literal bytes, hands each conversion to read_conversion(), and
// stores both in order, with literal line ends already converted. format_message_text() walks the
// pieces with one running argument index and passes each conversion to format_number() or
// format_text(). The printf syntax is judged entirely while parsing, so the formatters rely on the
// ranges and flag combinations that read_conversion() let through. The list of kinds built here
// follows the same piece order in which the arguments are later consumed.
std::vector<ArgumentKind> MessageText::argument_kinds() const {
    std::vector<ArgumentKind> kinds;
    for (const TextPiece &piece : pieces) {
        if (const auto *conversion = std::get_if<Conversion>(&piece)) {
            kinds.push_back(conversion->kind);
        }
    }
    return kinds;
}

namespace {

constexpr int max_width = 255;

// The flags each conversion admits.
struct ConversionRule {
    char type;
    ArgumentKind kind;
    std::string_view flags;
    bool precision;
};
// Adding a conversion takes a row here, and its kind must have a formatter. The flags '#' and '''
// are recognised by the parser but appear in no row, so "%#d" is refused with an error that names
// the flag.
constexpr ConversionRule conversion_rules[] = {
    {'d', ArgumentKind::number, "-0+ ", false},
    {'i', ArgumentKind::number, "-0+ ", false},
    {'s', ArgumentKind::text, "-", true},
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal number at TEXT[AT] (at most three digits, up to 255).
int read_count(std::string_view text, std::size_t &at, std::string_view conversion_start) {
    int value = 0;
    std::size_t digits = 0;
    // No digits at all gives 0, so "%d" has width 0 and "%.s" has precision 0. The limit is tested
    // after each digit, which keeps value far from overflow: "255" passes through 2, 25 and 255,
    // while "256" fails at its third digit.
    while (at < text.size() && is_digit(text[at])) {
        value = value * 10 + (text[at] - '0');
        ++at;
        if (++digits > 3 || value > max_width) {
            throw TextError(fmt::format("conversion \"{}\": expected a width or precision of at "
                                        "most {}",
                                        conversion_start.substr(0, at), max_width));
        }
    }
    return value;
}

// Appends LITERAL to the text, sending each line feed as CR LF.
void append_literal(std::string &out, std::string_view literal) {
    for (char c : literal) {
        // A line feed gets a CR unless the byte before it in out is one, so "a\nb" becomes a, CR,
        // LF, b and "a\r\nb" is unchanged. The test sees just the string passed in, and
        // parse_message_text() passes a fresh one for each piece.
        if (c == '\n' && (out.empty() || out.back() != '\r')) out += '\r';
        out += c;
    }
}

// Parses the conversion starting at TEXT[AT] == '%'; AT ends after it.
Conversion read_conversion(std::string_view text, std::size_t &at) {
    std::size_t start = at;
    ++at;
    std::string flags;
    // Flags are read before the width, so a leading zero counts as a flag: "%05d" is flag '0' with
    // width 5. Repeats are dropped here, and whether a flag suits the conversion is decided once
    // the type is known.
    while (at < text.size() && std::string_view("-0+ #'").find(text[at]) != std::string_view::npos) {
        if (flags.find(text[at]) == std::string::npos) flags += text[at];
        ++at;
    }
    const int width = read_count(text, at, text.substr(start));
    // Kept apart from the value so that a written precision can be refused for numbers: "%.2d" is
    // an error.
    bool has_precision = false;
    int precision = -1;
    if (at < text.size() && text[at] == '.') {
        has_precision = true;
        ++at;
        precision = read_count(text, at, text.substr(start));
    }
    // The extra 1 takes in the type character: for "%-5d" at is 3 past start, giving all 4 bytes.
    // At the end of the text substr() simply stops short.
    std::string_view written = text.substr(start, at - start + 1);
    if (at >= text.size()) {
        throw TextError(fmt::format("conversion \"{}\" at the end of the text: expected %d, %i, "
                                    "%s or %%",
                                    text.substr(start)));
    }
    char type = text[at];
    for (const ConversionRule &rule : conversion_rules) {
        if (rule.type != type) continue;
        for (char flag : flags) {
            if (rule.flags.find(flag) == std::string_view::npos) {
                throw TextError(fmt::format("conversion \"{}\": flag '{}' is not allowed with %{} "
                                            "(expected flags \"{}\")",
                                            written, flag, type, rule.flags));
            }
        }
        if (has_precision && !rule.precision) {
            throw TextError(fmt::format("conversion \"{}\": expected no precision with %{}",
                                        written, type));
        }
        // Steps past the type character, so the caller resumes with the byte after the conversion.
        ++at;
        Conversion conversion;
        conversion.kind = rule.kind;
        conversion.written = std::string(written);
        conversion.left = flags.find('-') != std::string::npos;
        conversion.zero = flags.find('0') != std::string::npos;
        // '+' wins over a space in either order, as in printf.
        if (flags.find('+') != std::string::npos) {
            conversion.sign = '+';
        } else if (flags.find(' ') != std::string::npos) {
            conversion.sign = ' ';
        }
        conversion.width = width;
        conversion.precision = precision;
        return conversion;
    }
    throw TextError(fmt::format("conversion \"{}\": expected %d, %i, %s or %% (with flags, "
                                "width and for %s a precision)",
                                written));
}

}  // namespace

// Literal bytes collect in one string until a conversion or the end of the text. "Pay %d%% now"
// becomes the piece "Pay ", the conversion, and the piece "% now". An empty text gives no pieces.
MessageText parse_message_text(std::string_view text) {
    MessageText out;
    std::string literal;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] != '%') {
            literal += text[at++];
            continue;
        }
        // "%%" joins the surrounding literal and does not split it. A single '%' as the last byte
        // fails this test and goes to read_conversion(), which throws.
        if (at + 1 < text.size() && text[at + 1] == '%') {
            literal += '%';
            at += 2;
            continue;
        }
        Conversion conversion = read_conversion(text, at);
        // The pending literal must be stored before the conversion to keep the order of the text.
        // Adjacent conversions, as in "%d%s", add no empty piece between them.
        if (!literal.empty()) {
            std::string piece;
            append_literal(piece, literal);
            out.pieces.emplace_back(std::move(piece));
            literal.clear();
        }
        out.pieces.emplace_back(std::move(conversion));
    }
    if (!literal.empty()) {
        std::string piece;
        append_literal(piece, literal);
        out.pieces.emplace_back(std::move(piece));
    }
    return out;
}

std::string format_number(const Conversion &conversion, int16_t value) {
    // The printf flags map one to one onto a {fmt} format spec: '-' is left
    // alignment (and, as in printf, wins over '0'), '+' and ' ' are the sign
    // options, '0' pads with zeros after the sign.
    std::string spec = "{:";
    if (conversion.left) spec += '<';
    if (conversion.sign != '\0') spec += conversion.sign;
    if (conversion.zero && !conversion.left) spec += '0';
    // The inner braces let {fmt} take the width from the second argument. For "%+05d" the spec is
    // "{:+0{}}", and the value 42 with width 5 prints as "+0042".
    spec += "{}}";
    return fmt::format(fmt::runtime(spec), static_cast<int>(value), conversion.width);
}

// Texts are cut and padded by hand: {fmt} counts a string's width and
// precision in code points, printf (and this file format) in bytes.
std::string format_text(const Conversion &conversion, std::string_view value) {
    // Precision 0 is a real limit that leaves nothing of the text; -1 means no limit was written.
    if (conversion.precision >= 0) {
        value = value.substr(0, static_cast<std::size_t>(conversion.precision));
    }
    const std::size_t width = static_cast<std::size_t>(conversion.width);
    // The comparison guards the unsigned subtraction, which would wrap for a text longer than the
    // width. "%-5.3s" with "abcdef" is cut to "abc" and then filled with 2 spaces on the right.
    const std::size_t fill = width > value.size() ? width - value.size() : 0;
    std::string out;
    out.reserve(value.size() + fill);
    if (!conversion.left) out.append(fill, ' ');
    out += value;
    if (conversion.left) out.append(fill, ' ');
    return out;
}

std::string format_message_text(const MessageText &text,
                                const std::vector<MessageArgument> &arguments) {
    std::string out;
    std::size_t next = 0;
    for (const TextPiece &piece : text.pieces) {
        if (const auto *literal = std::get_if<std::string>(&piece)) {
            out += *literal;
            continue;
        }
        const auto &conversion = std::get<Conversion>(piece);
        if (next >= arguments.size()) continue;
        // The index advances before the kind is compared, so a mismatched argument is used up and
        // later conversions still meet their own. Arguments left over after the last conversion
        // are ignored.
        const MessageArgument &argument = arguments[next++];
        if (conversion.kind == ArgumentKind::number) {
            if (const auto *number = std::get_if<int16_t>(&argument)) {
                out += format_number(conversion, *number);
            }
        } else if (const auto *value = std::get_if<std::string_view>(&argument)) {
            out += format_text(conversion, *value);
        }
    }
    return out;
}

}  // namespace bbshost
