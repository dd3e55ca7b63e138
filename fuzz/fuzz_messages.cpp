// fuzz_messages.cpp - the module description reader, the message file reader
// with its check against the description, and the text formatter.
//
// Input: a description file and a message file, separated by a line
// "=====" (without one, the whole input is the message file and the shipped
// VELKO.MDF its description); the bytes after a second "=====" line give the
// arguments.
// Checked: each reader either reads its file or throws its own error type
// (any other exception ends the run as a crash); every message of a file that
// reads prints with arguments of its conversions' kinds, and each conversion
// prints exactly what the C library's snprintf prints for it.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bbshost/messages/message_file.h"
#include "bbshost/messages/message_text.h"
#include "bbshost/messages/module_description.h"
#include "fuzz_support.h"

namespace {

constexpr std::string_view separator = "\n=====\n";

const bbshost::ModuleDescription &shipped_description() {
    static const bbshost::ModuleDescription description = bbshost::parse_module_description(
        std::filesystem::path(VELKO_SOURCE_DATA) / "VELKO.MDF", "VELKO.MDF");
    return description;
}

// What snprintf prints for CONVERSION with ARGUMENT.
template <typename Argument>
std::string printf_result(const bbshost::Conversion &conversion, Argument argument) {
    std::vector<char> buffer(conversion.written.size() + 4096 + 300);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int length = std::snprintf(buffer.data(), buffer.size(), conversion.written.c_str(), argument);
#pragma GCC diagnostic pop
    fuzz::check(length >= 0 && static_cast<std::size_t>(length) < buffer.size(), "snprintf failed");
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

// Prints every message of FILE with arguments made from ARGUMENTS' bytes.
void print_all(const bbshost::MessageFile &file, fuzz::Input &arguments) {
    for (const auto &[number, entry] : file.messages) {
        std::vector<std::string> texts;
        std::vector<bbshost::MessageArgument> values;
        const std::vector<bbshost::ArgumentKind> kinds = entry.text.argument_kinds();
        texts.reserve(kinds.size());
        for (bbshost::ArgumentKind kind : kinds) {
            if (kind == bbshost::ArgumentKind::number) {
                const uint16_t high = arguments.byte(), low = arguments.byte();
                values.emplace_back(static_cast<int16_t>(static_cast<uint16_t>(high << 8 | low)));
            } else {
                std::string text(arguments.take(arguments.byte()));
                for (char &c : text) {
                    if (c == '\0') c = '0';  // a C text ends at its first zero byte
                }
                texts.push_back(std::move(text));
                values.emplace_back(std::string_view(texts.back()));
            }
        }
        const std::string whole = bbshost::format_message_text(entry.text, values);
        std::string expected;
        std::size_t next = 0;
        for (const bbshost::TextPiece &piece : entry.text.pieces) {
            if (const auto *literal = std::get_if<std::string>(&piece)) {
                expected += *literal;
                continue;
            }
            const auto &conversion = std::get<bbshost::Conversion>(piece);
            const bbshost::MessageArgument &value = values[next++];
            const std::string own = conversion.kind == bbshost::ArgumentKind::number
                                        ? bbshost::format_number(conversion, std::get<int16_t>(value))
                                        : bbshost::format_text(conversion, std::get<std::string_view>(value));
            const std::string reference =
                conversion.kind == bbshost::ArgumentKind::number
                    ? printf_result(conversion, static_cast<int>(std::get<int16_t>(value)))
                    : printf_result(conversion, std::string(std::get<std::string_view>(value)).c_str());
            fuzz::check(own == reference, "a conversion that prints otherwise than snprintf");
            expected += own;
        }
        fuzz::check(whole == expected, "a message that is not its pieces and conversions");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    std::string_view description_text, message_text = text, argument_bytes;
    bool own_description = false;
    if (const std::size_t at = text.find(separator); at != std::string_view::npos) {
        own_description = true;
        description_text = text.substr(0, at);
        message_text = text.substr(at + separator.size());
        if (const std::size_t end = message_text.find(separator); end != std::string_view::npos) {
            argument_bytes = message_text.substr(end + separator.size());
            message_text = message_text.substr(0, end);
        }
    }

    bbshost::ModuleDescription description;
    if (own_description) {
        try {
            description = bbshost::parse_module_description_text(description_text, "FUZZ.MDF");
        } catch (const bbshost::DescriptionError &) {
            description = shipped_description();
        }
    } else {
        description = shipped_description();
    }

    bbshost::MessageFile file;
    try {
        file = bbshost::parse_message_file_text(message_text, "fuzz.mcv");
    } catch (const bbshost::MessageFileError &) {
        return 0;
    }
    const std::vector<std::string> problems = bbshost::check_message_file(file, description);
    for (const std::string &problem : problems) {
        fuzz::check(problem.rfind("fuzz.mcv", 0) == 0, "a problem that does not name the file");
    }
    fuzz::Input arguments(reinterpret_cast<const uint8_t *>(argument_bytes.data()), argument_bytes.size());
    print_all(file, arguments);
    for (const auto &[number, entry] : file.screens) {
        const bbshost::Screen &screen = entry.screen;
        fuzz::check(!screen.fields.empty(), "a screen without a field");
        fuzz::check(screen.lines.size() <= 23, "a screen of more than 23 lines");
        for (const std::string &line : screen.lines) {
            fuzz::check(line.size() <= 79, "a screen line of more than 79 columns");
        }
        for (const bbshost::ScreenField &field : screen.fields) {
            fuzz::check(field.row >= 0 && static_cast<std::size_t>(field.row) < screen.lines.size() &&
                            field.column >= 0 && field.width >= 1 && field.column + field.width <= 79,
                        "a field outside its screen");
        }
    }
    return 0;
}
