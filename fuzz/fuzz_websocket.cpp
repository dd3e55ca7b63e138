// fuzz_websocket.cpp - bytes from a WebSocket client, in chunks of any size,
// through the host's WebSocket session (wslay) and the browser caller's
// reading of its messages (typed text, window sizes), with the host
// sending screens and closing in between as a caller's line does.
//
// Input: byte 0 picks the message bound (1..4096); then steps, each a
// byte whose top bit says "the host acts" (its low bits: send a screen of
// that many bytes, or close) and else a chunk of client bytes of that
// length (1..64).
// Checked: no message exceeds the bound; a window message gives a size of
// 1..1000 each way; once reading is over nothing more is reported, closed
// is reported once with a code the protocol allows, and a closed session
// sends nothing more after its close frame.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bbshost/web/websocket_link.h"
#include "bbshost/web/websocket_session.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Input in(data, size);
    const std::size_t bound = 1 + (std::size_t(in.byte()) << 4);
    bool over = false;
    int closes = 0;
    bbshost::WebSocketSession session(
        bound, {[&](std::string_view text) {
                    fuzz::check(!over, "a message after the end of reading");
                    fuzz::check(text.size() <= bound, "a text message past the bound");
                },
                [&](std::string_view bytes) {
                    fuzz::check(!over, "a message after the end of reading");
                    fuzz::check(bytes.size() <= bound, "a binary message past the bound");
                    int columns = 0, rows = 0;
                    if (bbshost::read_window_message(bytes, columns, rows))
                        fuzz::check(columns >= 1 && columns <= 1000 && rows >= 1 && rows <= 1000,
                                    "a window size out of range");
                },
                [&](uint16_t code) {
                    ++closes;
                    over = true;
                    fuzz::check(code >= 1000 && code < 5000, "a close code the protocol does not allow");
                }});
    while (!in.empty()) {
        const uint8_t step = in.byte();
        if (step & 0x80) {
            if (step == 0xff) {
                session.close(1000);
            } else {
                session.send_binary(std::string(step & 0x7f, 'x'));
            }
            session.take_output();
            continue;
        }
        const bool reading = session.receive(in.take(1 + step % 64));
        fuzz::check(reading == !over, "reading and the closed report disagree");
        session.take_output();
    }
    fuzz::check(closes <= 1, "closed reported more than once");
    if (session.close_sent()) {
        session.send_binary("after");
        fuzz::check(session.take_output().empty(), "a frame sent after the close frame");
    }
    return 0;
}
