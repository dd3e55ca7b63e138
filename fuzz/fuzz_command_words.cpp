// fuzz_command_words.cpp - the module's command-word services
// (begin_commands, next_command_char, next_command_number, commands_done,
// end_input) on several channels, against a small model: a line is a list of
// words split at blanks and tabs, and a reader takes them from the front.
//
// Input: operations, each a byte: its low three bits the operation, the next
// two the channel (0..3). Operation 0 makes the bytes that follow (a length
// byte, then that many) the channel's line; 1 reads a command character, 2 a
// number, 3 asks whether the words are done, 4 ends the input, 5 compares the
// words left, 6 forgets the channel's line, 7 forgets every line.
// Checked: every answer and the words left are the model's.
#include <array>
#include <string>
#include <vector>

#include "bbshost/core/host_context.h"
#include "bbshost/sessions/command_words.h"
#include "fuzz_support.h"
#include "bbs/host_session.h"

namespace {

struct ModelLine {
    std::vector<std::string> words;
    std::size_t next = 0;
};

ModelLine model_line(std::string_view text) {
    ModelLine line;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            if (!word.empty()) line.words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) line.words.push_back(word);
    return line;
}

int16_t model_char(ModelLine &line) {
    if (line.next >= line.words.size()) return 0;
    unsigned char c = static_cast<unsigned char>(line.words[line.next++][0]);
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    return static_cast<int16_t>(c);
}

int16_t model_number(ModelLine &line) {
    if (line.next >= line.words.size()) return NO_COMMAND_NUMBER;
    std::string_view word = line.words[line.next];
    bool negative = false;
    if (word[0] == '+' || word[0] == '-') {
        negative = word[0] == '-';
        word.remove_prefix(1);
    }
    if (word.empty()) return NO_COMMAND_NUMBER;
    for (char c : word) {
        if (c < '0' || c > '9') return NO_COMMAND_NUMBER;
    }
    while (word.size() > 1 && word[0] == '0') word.remove_prefix(1);
    int value = word.size() > 5 ? 32767 : std::stoi(std::string(word));
    if (value > 32767) value = 32767;
    ++line.next;
    return static_cast<int16_t>(negative ? -value : value);
}

std::string model_remaining(const ModelLine &line) {
    std::string joined;
    for (std::size_t i = line.next; i < line.words.size(); ++i) {
        if (!joined.empty()) joined += ' ';
        joined += line.words[i];
    }
    return joined;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    const bbshost::ScopedHostContext context;  // the command lines' state
    fuzz::Input input(data, size);
    std::array<ModelLine, 4> model;
    while (!input.empty()) {
        const uint8_t op = input.byte();
        const auto channel = static_cast<int16_t>((op >> 3) & 3);
        ModelLine &line = model[static_cast<std::size_t>(channel)];
        current_channel = channel;
        switch (op & 7) {
        case 0: {
            // The host's lines come from the line editor: no zero byte.
            std::string text(input.take(input.byte()));
            for (char &c : text) {
                if (c == '\0') c = '0';
            }
            bbshost::set_command_line(channel, text);
            line = model_line(text);
            break;
        }
        case 1:
            begin_commands();
            fuzz::check(next_command_char() == model_char(line), "next_command_char");
            break;
        case 2:
            fuzz::check(next_command_number() == model_number(line), "next_command_number");
            break;
        case 3:
            fuzz::check((commands_done() != 0) == (line.next >= line.words.size()), "commands_done");
            break;
        case 4:
            end_input();
            line.next = line.words.size();
            break;
        case 5:
            fuzz::check(bbshost::remaining_words(channel) == model_remaining(line), "remaining_words");
            break;
        case 6:
            bbshost::forget_command_line(channel);
            line = ModelLine{};
            break;
        default:
            bbshost::clear_command_lines();
            model.fill(ModelLine{});
            break;
        }
    }
    return 0;
}
