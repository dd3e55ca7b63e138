// form_keys.cpp - the key table and escape-sequence decoder of form_keys.h.
#include "bbshost/forms/form_keys.h"

#include <array>

namespace bbshost {
namespace {

// Turns terminal bytes into form inputs one byte at a time, keeping all progress in the decoder so
// that a sequence may be split between calls of feed. A byte goes first to an undecided ESC ESC,
// then to a sequence in progress, and only otherwise is it read as a key of its own. timeout
// settles what feed must leave open, a lone ESC or ESC ESC, and the caller learns from pending
// that something is waiting.
constexpr char esc = '\x1b';
constexpr std::size_t longest_sequence = 16;

struct SingleByteKey {
    char byte;
    FormKey key;
};

constexpr std::array<SingleByteKey, 10> single_byte_keys{{
    {'\t', FormKey::next},
    {'\b', FormKey::backspace},
    {'\x7f', FormKey::backspace},
    {'\x01', FormKey::home},        // Ctrl-A
    {'\x05', FormKey::end},         // Ctrl-E
    {'\x15', FormKey::clear_field}, // Ctrl-U
    {'\x0c', FormKey::redraw},      // Ctrl-L
    {'\x04', FormKey::done},        // Ctrl-D
    {'\x14', FormKey::first},       // Ctrl-T ("top")
    {'\x18', FormKey::quit},        // Ctrl-X
}};

struct SequenceKey {
    std::string_view sequence;  // the bytes after ESC
    FormKey key;
};

constexpr std::array<SequenceKey, 26> sequence_keys{{
    {"[A", FormKey::up},     {"[B", FormKey::down},   {"[C", FormKey::right},
    {"[D", FormKey::left},   {"OA", FormKey::up},     {"OB", FormKey::down},
    {"OC", FormKey::right},  {"OD", FormKey::left},   {"[Z", FormKey::previous},
    {"[H", FormKey::home},   {"[F", FormKey::end},    {"OH", FormKey::home},
    {"OF", FormKey::end},    {"[1~", FormKey::home},  {"[7~", FormKey::home},
    {"[4~", FormKey::end},   {"[8~", FormKey::end},   {"[2~", FormKey::toggle_insert},
    {"[3~", FormKey::delete_char}, {"OM", FormKey::enter}, {"[5~", FormKey::previous},
    {"[6~", FormKey::next},
    {"[1;5H", FormKey::first}, {"[7^", FormKey::first},  // Ctrl-Home (xterm, rxvt)
    {"[1;5F", FormKey::done},  {"[8^", FormKey::done},   // Ctrl-End
}};

// True when SEQUENCE (from ESC on) is complete: ESC and one byte other than
// '[' and 'O'; ESC O and one byte; ESC [ parameters and a final byte.
bool complete(const std::string &sequence) {
    if (sequence.size() < 2) return false;
    const char second = sequence[1];
    if (second == 'O') return sequence.size() >= 3;
    if (second != '[') return true;
    // '[' itself lies in the range of final bytes tested below, so without this line ESC [ would
    // already count as complete.
    if (sequence.size() < 3) return false;
    const unsigned char last = static_cast<unsigned char>(sequence.back());
    // Digits and ';' lie below 0x40 and keep the sequence open: ESC [ 1 ; 5 H is complete only at
    // the H.
    return last >= 0x40 && last <= 0x7e;
}

}  // namespace

void FormKeyDecoder::give(std::vector<FormInput> &inputs, FormInput input) {
    inputs.push_back(input);
    // Any input given by feed breaks a pair of lone ESCs. A dropped byte or unknown sequence gives
    // none, so it leaves the flag alone.
    after_lone_escape_ = false;
}

std::vector<FormInput> FormKeyDecoder::timeout() {
    const bool lone_escape = sequence_.size() == 1;
    const bool double_escape = double_escape_;
    // The flags are copied before they are cleared. ESC and a timeout give done and set the flag;
    // another ESC and timeout then give quit. A timeout with nothing pending also clears the flag,
    // so callers should ask pending first.
    const bool second_lone_escape = after_lone_escape_;
    sequence_.clear();
    double_escape_ = false;
    after_lone_escape_ = false;
    // After ESC ESC sequence_ still holds one ESC, so lone_escape is true as well; quit has to be
    // tested before done.
    if (double_escape || (lone_escape && second_lone_escape)) return {{FormKey::quit, 0}};
    if (lone_escape) {
        after_lone_escape_ = true;
        return {{FormKey::done, 0}};
    }
    return {};
}

void FormKeyDecoder::reset() {
    sequence_.clear();
    after_cr_ = false;
    double_escape_ = false;
    after_lone_escape_ = false;
}

std::vector<FormInput> FormKeyDecoder::feed(std::string_view bytes) {
    std::vector<FormInput> inputs;
    for (const char c : bytes) {
        // This is tested before sequence_, which is not empty in this state either. ESC ESC [ A
        // ends up as ESC [ A and gives up.
        if (double_escape_) {
            if (c == esc) continue;  // a third ESC changes nothing
            double_escape_ = false;
            if (c == '[' || c == 'O') {  // Alt with a key: the second ESC begins its sequence
                sequence_.assign(1, esc);
                sequence_ += c;
                continue;
            }
            sequence_.clear();
            give(inputs, {FormKey::quit, 0});
            // C is read as a key of its own.
        } else if (!sequence_.empty()) {
            if (c == esc) {
                if (sequence_.size() == 1) double_escape_ = true;  // ESC ESC
                else sequence_.assign(1, esc);  // a new sequence cuts the old one off
                continue;
            }
            sequence_ += c;
            if (complete(sequence_)) {
                const std::string_view body = std::string_view(sequence_).substr(1);
                for (const SequenceKey &k : sequence_keys)
                    if (k.sequence == body) give(inputs, {k.key, 0});
                // body looks into sequence_, so the clearing waits until the table has been
                // searched.
                sequence_.clear();
            } else if (sequence_.size() > longest_sequence) {
                sequence_.clear();
            }
            continue;
        }
        // Only the byte right after a CR is taken as part of it, even when it comes in a later
        // call: CR LF LF gives enter twice.
        const bool follows_cr = after_cr_;
        after_cr_ = false;
        if (c == esc) {
            sequence_.assign(1, esc);
            continue;
        }
        if (c == '\r') {
            give(inputs, {FormKey::enter, 0});
            after_cr_ = true;
            continue;
        }
        if (c == '\n' || c == '\0') {
            if (!follows_cr && c == '\n') give(inputs, {FormKey::enter, 0});
            continue;
        }
        // Bytes from 0x80 up fail this test whether char is signed (they are negative) or unsigned
        // (they exceed 0x7e).
        if (c >= 0x20 && c <= 0x7e) {
            give(inputs, {FormKey::character, c});
            continue;
        }
        for (const SingleByteKey &k : single_byte_keys)
            if (k.byte == c) give(inputs, {k.key, 0});
    }
    return inputs;
}

}  // namespace bbshost
