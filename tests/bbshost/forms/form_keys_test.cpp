// form_keys_test.cpp - the bytes of a terminal turned into form inputs:
// every key of the table, line ends, sequences cut between reads, and bytes
// that mean nothing.
#include <gtest/gtest.h>

#include "bbshost/forms/form_keys.h"

namespace bbshost {
namespace {

FormInput key(FormKey k) { return {k, 0}; }
FormInput ch(char c) { return {FormKey::character, c}; }
std::vector<FormInput> typed(const std::string &text) {
    std::vector<FormInput> inputs;
    for (const char c : text) inputs.push_back(ch(c));
    return inputs;
}

TEST(FormKeys, BytesBecomeInputs) {
    struct Case {
        std::string bytes;
        std::vector<FormInput> inputs;
    };
    const Case cases[] = {
        {"aZ ~", {ch('a'), ch('Z'), ch(' '), ch('~')}},
        {"\t", {key(FormKey::next)}},
        {"\x1b[Z", {key(FormKey::previous)}},
        {"\r", {key(FormKey::enter)}},
        {"\r\n", {key(FormKey::enter)}},
        {std::string("\r\0", 2), {key(FormKey::enter)}},
        {"\n", {key(FormKey::enter)}},
        {"\r\r", {key(FormKey::enter), key(FormKey::enter)}},
        {"\n\n", {key(FormKey::enter), key(FormKey::enter)}},
        {"\b\x7f", {key(FormKey::backspace), key(FormKey::backspace)}},
        {"\x1b[A\x1b[B\x1b[C\x1b[D", {key(FormKey::up), key(FormKey::down), key(FormKey::right), key(FormKey::left)}},
        {"\x1bOA\x1bOB\x1bOC\x1bOD", {key(FormKey::up), key(FormKey::down), key(FormKey::right), key(FormKey::left)}},
        {"\x1b[H\x1b[1~\x1b[7~\x1bOH\x01", {key(FormKey::home), key(FormKey::home), key(FormKey::home), key(FormKey::home), key(FormKey::home)}},
        {"\x1b[F\x1b[4~\x1b[8~\x1bOF\x05", {key(FormKey::end), key(FormKey::end), key(FormKey::end), key(FormKey::end), key(FormKey::end)}},
        {"\x1b[2~\x1b[3~", {key(FormKey::toggle_insert), key(FormKey::delete_char)}},
        {"\x15\x0c", {key(FormKey::clear_field), key(FormKey::redraw)}},
        {"\x1b[5~\x1b[6~\x1bOM", {key(FormKey::previous), key(FormKey::next), key(FormKey::enter)}},
        {"\x04\x14", {key(FormKey::done), key(FormKey::first)}},  // Ctrl-D, Ctrl-T
        {"\x1b[1;5F\x1b[8^\x1b[1;5H\x1b[7^",
         {key(FormKey::done), key(FormKey::done), key(FormKey::first), key(FormKey::first)}},  // Ctrl-End, Ctrl-Home
        {"\x1b[1;5C", {}},                    // Ctrl-Right: not a form key
        {"\x1b[99~x", {ch('x')}},              // unknown sequence dropped, the rest kept
        {"\x1bx", {}},                         // Alt-x
        {"\x1b\x1b[A", {key(FormKey::up)}},    // ESC pressed alone, then Up
        {"\x80\xff\x07\x03\x1f", {}},          // bytes that are no key
        // A sequence that grows past 16 bytes is dropped; what follows it is typed.
        {"\x1b[" + std::string(40, '1') + "~a", typed(std::string(25, '1') + "~a")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        FormKeyDecoder decoder;
        EXPECT_EQ(decoder.feed(c.bytes), c.inputs);
        EXPECT_FALSE(decoder.pending());
    }
}

TEST(FormKeys, ASequenceCutBetweenReadsIsCompletedByTheNext) {
    FormKeyDecoder decoder;
    EXPECT_TRUE(decoder.feed("a\x1b").size() == 1);
    EXPECT_TRUE(decoder.pending());
    EXPECT_TRUE(decoder.feed("[").empty());
    EXPECT_EQ(decoder.feed("Zb"), (std::vector<FormInput>{key(FormKey::previous), ch('b')}));
    EXPECT_EQ(decoder.feed("\r"), (std::vector<FormInput>{key(FormKey::enter)}));
    EXPECT_TRUE(decoder.feed("\n").empty());  // the LF of that CR LF
    decoder.feed("\x1b[");
    decoder.reset();
    EXPECT_EQ(decoder.feed("A"), (std::vector<FormInput>{ch('A')}));
}

TEST(FormKeys, WhenTheWaitRunsOutALoneEscapeGoesToTheClosingChoice) {
    struct Case {
        std::string bytes;               // fed before the wait runs out
        std::vector<FormInput> inputs;   // what timeout() gives
    };
    const Case cases[] = {
        {"\x1b", {key(FormKey::done)}},
        {"a\x1b", {key(FormKey::done)}},
        {"\x1b\x1b", {key(FormKey::quit)}},  // two in a row: leave the form
        {"\x1b[", {}},                        // a sequence begun is dropped
        {"\x1bO", {}},
        {"\x1b[1;5", {}},
        {"\x1b[A", {}},                       // nothing is waiting
        {"", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        FormKeyDecoder decoder;
        decoder.feed(c.bytes);
        EXPECT_EQ(decoder.timeout(), c.inputs);
        EXPECT_FALSE(decoder.pending());
        EXPECT_EQ(decoder.feed("A"), (std::vector<FormInput>{ch('A')}));  // typed, not part of a sequence
    }
}

}  // namespace
}  // namespace bbshost
