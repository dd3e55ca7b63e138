// fuzz_form_keys.cpp - the ANSI key decoder of the forms on any bytes a
// terminal may send, split at any point, with the escape wait running out at
// any point.
//
// Input: chunks, each a control byte and up to 32 bytes: the control byte's
// low five bits are the chunk's length, its top bit asks for the wait to run
// out after the chunk.
// Checked: a character input is printable ASCII and a key input carries no
// character; and the inputs do not depend on where the bytes were split: the
// same bytes fed one at a time, and fed whole between the same wait
// run-outs, decode to the same inputs.
#include <vector>

#include "bbshost/forms/form_keys.h"
#include "fuzz_support.h"

namespace {

using Inputs = std::vector<bbshost::FormInput>;

void append(Inputs &to, const Inputs &from) { to.insert(to.end(), from.begin(), from.end()); }

void check_inputs(const Inputs &inputs) {
    for (const bbshost::FormInput &input : inputs) {
        if (input.key == bbshost::FormKey::character) {
            fuzz::check(input.character >= 0x20 && input.character <= 0x7e,
                        "a character input that is not printable ASCII");
        } else {
            fuzz::check(input.character == 0, "a key input that carries a character");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    fuzz::Input input(data, size);
    // The bytes between two wait run-outs, as the input splits them.
    std::vector<std::vector<std::string_view>> runs(1);
    while (!input.empty()) {
        const uint8_t control = input.byte();
        runs.back().push_back(input.take(control & 0x1f));
        if ((control & 0x80) != 0) runs.emplace_back();
    }

    bbshost::FormKeyDecoder chunked, bytewise, whole;
    Inputs from_chunks, from_bytes, from_whole;
    for (std::size_t run = 0; run < runs.size(); ++run) {
        std::string joined;
        for (std::string_view chunk : runs[run]) {
            append(from_chunks, chunked.feed(chunk));
            for (char c : chunk) append(from_bytes, bytewise.feed(std::string_view(&c, 1)));
            joined += chunk;
        }
        append(from_whole, whole.feed(joined));
        fuzz::check(chunked.pending() == whole.pending() && bytewise.pending() == whole.pending(),
                    "a pending sequence that depends on the split");
        if (run + 1 < runs.size()) {
            append(from_chunks, chunked.timeout());
            append(from_bytes, bytewise.timeout());
            append(from_whole, whole.timeout());
        }
    }
    check_inputs(from_whole);
    fuzz::check(from_chunks == from_whole, "inputs that depend on how the bytes were split");
    fuzz::check(from_bytes == from_whole, "inputs that differ when fed one byte at a time");
    whole.reset();
    fuzz::check(!whole.pending(), "a sequence still pending after reset");
    return 0;
}
