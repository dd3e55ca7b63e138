// form_keys.cpp - the key table and escape-sequence decoder of form_keys.h.
#include "bbshost/forms/form_keys.h"

#include <array>

namespace bbshost {
namespace {

constexpr char esc = '\x1b';
constexpr std::size_t longest_sequence = 16;

struct SingleByteKey {
    char byte;
    FormKey key;
};

constexpr std::array<SingleByteKey, 9> single_byte_keys{{
    {'\t', FormKey::next},
    {'\b', FormKey::backspace},
    {'\x7f', FormKey::backspace},
    {'\x01', FormKey::home},        // Ctrl-A
    {'\x05', FormKey::end},         // Ctrl-E
    {'\x15', FormKey::clear_field}, // Ctrl-U
    {'\x0c', FormKey::redraw},      // Ctrl-L
    {'\x04', FormKey::done},        // Ctrl-D
    {'\x14', FormKey::first},       // Ctrl-T ("top")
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
    if (sequence.size() < 3) return false;
    const unsigned char last = static_cast<unsigned char>(sequence.back());
    return last >= 0x40 && last <= 0x7e;
}

}  // namespace

std::vector<FormInput> FormKeyDecoder::timeout() {
    const bool lone_escape = sequence_.size() == 1;
    sequence_.clear();
    if (lone_escape) return {{FormKey::done, 0}};
    return {};
}

void FormKeyDecoder::reset() {
    sequence_.clear();
    after_cr_ = false;
}

std::vector<FormInput> FormKeyDecoder::feed(std::string_view bytes) {
    std::vector<FormInput> inputs;
    for (const char c : bytes) {
        if (!sequence_.empty()) {
            if (c == esc) {  // a new sequence begins; the old one was ESC pressed alone
                sequence_.assign(1, esc);
                continue;
            }
            sequence_ += c;
            if (complete(sequence_)) {
                const std::string_view body = std::string_view(sequence_).substr(1);
                for (const SequenceKey &k : sequence_keys)
                    if (k.sequence == body) inputs.push_back({k.key, 0});
                sequence_.clear();
            } else if (sequence_.size() > longest_sequence) {
                sequence_.clear();
            }
            continue;
        }
        const bool follows_cr = after_cr_;
        after_cr_ = false;
        if (c == esc) {
            sequence_.assign(1, esc);
            continue;
        }
        if (c == '\r') {
            inputs.push_back({FormKey::enter, 0});
            after_cr_ = true;
            continue;
        }
        if (c == '\n' || c == '\0') {
            if (!follows_cr && c == '\n') inputs.push_back({FormKey::enter, 0});
            continue;
        }
        if (c >= 0x20 && c <= 0x7e) {
            inputs.push_back({FormKey::character, c});
            continue;
        }
        for (const SingleByteKey &k : single_byte_keys)
            if (k.byte == c) inputs.push_back({k.key, 0});
    }
    return inputs;
}

}  // namespace bbshost
