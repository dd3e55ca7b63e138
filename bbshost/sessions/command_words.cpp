// command_words.cpp - per-channel input lines and the module's command-word
// services of command_words.h.
#include "bbshost/sessions/command_words.h"

#include <map>

#include "bbshost/core/host_context.h"
#include "bbshost/core/host_core.h"
#include "bbs/host_session.h"

namespace bbshost {
namespace {

// Keeps one input line per channel with a read position, and hands out its words one at a time.
// set_command_line() stores a line with the position at 0; the C services look up the line of
// current_channel and pass its text and position to the take_ functions, which move the position
// past a word they accept. The text itself is not shortened, so what is left is whatever follows
// the position. Setting a new line is what starts reading afresh.
struct CommandLine {
    std::string text;
    size_t pos = 0;  // first character not yet taken
};

struct CommandLines final : ServiceState {
    std::map<int16_t, CommandLine> lines;
};

CommandLines &lines_state() { return host_context().get<CommandLines>(Service::command_words); }

bool is_blank(char c) { return c == ' ' || c == '\t'; }

size_t skip_blanks(std::string_view words, size_t pos) {
    while (pos < words.size() && is_blank(words[pos])) ++pos;
    return pos;
}

size_t word_end(std::string_view words, size_t start) {
    size_t end = start;
    while (end < words.size() && !is_blank(words[end])) ++end;
    return end;
}

// The line the C services read: current_channel's (an empty one if none).
CommandLine &current_line() { return lines_state().lines[current_channel]; }

}  // namespace

void set_command_line(int16_t channel, std::string_view line) {
    lines_state().lines[channel] = CommandLine{std::string(line), 0};
}

// Looks the line up with find(), so asking about a channel without a line does not create an
// entry. The position is not moved: with "buy" taken from "buy  5   now" the result is "5 now",
// and the same again on a second call.
std::string remaining_words(int16_t channel) {
    CommandLines &cl = lines_state();
    auto it = cl.lines.find(channel);
    if (it == cl.lines.end()) return {};
    std::string joined;
    std::string_view words = it->second.text;
    size_t pos = skip_blanks(words, it->second.pos);
    while (pos < words.size()) {
        const size_t end = word_end(words, pos);
        if (!joined.empty()) joined += ' ';
        joined.append(words.substr(pos, end - pos));
        pos = skip_blanks(words, end);
    }
    return joined;
}

void forget_command_line(int16_t channel) { lines_state().lines.erase(channel); }
void clear_command_lines() { lines_state().lines.clear(); }

// Only the first character counts, but the whole word is taken: " buy 5" from position 0 returns
// 'B' and leaves the position at 4, on the blank before the 5.
int16_t take_command_char(std::string_view words, size_t &pos) {
    const size_t start = skip_blanks(words, pos);
    if (start >= words.size()) {
        pos = start;
        return 0;
    }
    // Through unsigned char, bytes from 128 up come back as positive values and not as negative
    // ones.
    unsigned char c = static_cast<unsigned char>(words[start]);
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    pos = word_end(words, start);
    return static_cast<int16_t>(c);
}

// The position moves only on success, so a word such as "12x" can still be read with
// take_command_char() afterwards.
int16_t take_command_number(std::string_view words, size_t &pos) {
    const size_t start = skip_blanks(words, pos);
    const size_t end = word_end(words, start);
    if (start >= end) return NO_COMMAND_NUMBER;
    size_t i = start;
    bool negative = false;
    if (words[i] == '+' || words[i] == '-') {
        negative = words[i] == '-';
        ++i;
    }
    // A sign alone is no number.
    if (i == end) return NO_COMMAND_NUMBER;
    int32_t value = 0;
    for (; i < end; ++i) {
        const char c = words[i];
        if (c < '0' || c > '9') return NO_COMMAND_NUMBER;
        // The last step starts from at most 32767 and so gives at most 327679, well inside int32_t
        // however many digits follow. The loop still runs on, to reject a word with a later
        // non-digit.
        if (value <= 32767) value = value * 10 + (c - '0');  // stops growing once past 16 bits
    }
    // Holding the size at 32767 before the sign is applied turns "-40000" into -32767, which stays
    // distinct from NO_COMMAND_NUMBER.
    if (value > 32767) value = 32767;
    pos = end;
    return static_cast<int16_t>(negative ? -value : value);
}

bool no_word_left(std::string_view words, size_t pos) { return skip_blanks(words, pos) >= words.size(); }

}  // namespace bbshost

using namespace bbshost;

extern "C" {

// Only traces the call: it does not rewind, so words already taken stay taken.
void begin_commands(void) { trace_call("begin_commands"); }

int16_t next_command_char(void) {
    trace_call("next_command_char");
    CommandLine &line = current_line();
    return take_command_char(line.text, line.pos);
}

int16_t next_command_number(void) {
    trace_call("next_command_number");
    CommandLine &line = current_line();
    return take_command_number(line.text, line.pos);
}

int16_t commands_done(void) {
    trace_call("commands_done");
    const CommandLine &line = current_line();
    return no_word_left(line.text, line.pos) ? 1 : 0;
}

void end_input(void) {
    trace_call("end_input");
    CommandLine &line = current_line();
    // The line stays stored with its position at the end, so commands_done() gives 1 until a new
    // line is set.
    line.pos = line.text.size();
}

}
