// fuzz_telnet.cpp - bytes from a telnet client, in chunks of any size, through
// the host's telnet endpoint (subnegotiation filter and libtelnet) to the line
// editor, with the commands a caller can send (EC, EL) applied as the caller
// code applies them.
//
// Input: byte 0 sets the line's maximum length (1..128) and hidden mode (its
// top bit); then chunks, each a length byte (1..64) and that many bytes.
// Checked: a line never holds more than the maximum nor any byte the editor
// does not take (printable ASCII; a Tab arrives as a blank), an overlong line
// comes with no text, hidden mode echoes nothing but line ends (and the
// bell of an overlong line), the window
// is never negative, and a refused stream names its reason.
#include <cstddef>
#include <optional>
#include <string>

#include <libtelnet.h>

#include "bbshost/net/line_editor.h"
#include "bbshost/net/telnet_endpoint.h"
#include "fuzz_support.h"

namespace {

class Handler : public bbshost::TelnetHandler {
public:
    explicit Handler(std::size_t max_length, bool hidden) : editor_(max_length) {
        editor_.set_hidden(hidden);
    }

    void telnet_data(std::string_view bytes) override {
        std::size_t pos = 0;
        while (pos < bytes.size()) {
            const std::size_t before = pos;
            std::string echo;
            std::optional<bbshost::LineEvent> event = editor_.feed(bytes, pos, echo);
            fuzz::check(pos > before || event.has_value(), "the line editor read nothing");
            check_echo(echo);
            if (event) check_line(*event);
            fuzz::check(editor_.partial().size() <= editor_.max_length(),
                        "a partial line longer than its maximum");
        }
    }
    void telnet_send(std::string_view bytes) override { sent_ += bytes.size(); }
    void telnet_command(unsigned char command) override {
        std::string echo;
        if (command == TELNET_EC) editor_.erase_char(echo);
        if (command == TELNET_EL) editor_.erase_line(echo);
        check_echo(echo);
    }
    void telnet_window(int columns, int rows) override {
        fuzz::check(columns >= 0 && rows >= 0, "a negative window size");
    }

private:
    void check_line(const bbshost::LineEvent &event) {
        if (event.kind == bbshost::LineEvent::Kind::too_long) {
            fuzz::check(event.text.empty(), "an overlong line that carries text");
            return;
        }
        fuzz::check(event.text.size() <= editor_.max_length(), "a line longer than its maximum");
        for (unsigned char c : event.text) {
            fuzz::check(c >= 0x20 && c <= 0x7e, "a line with a byte the editor does not take");
        }
    }
    void check_echo(const std::string &echo) {
        if (!editor_.hidden()) return;
        // The bell for a line past its maximum is the one other echo.
        for (char c : echo) {
            fuzz::check(c == '\r' || c == '\n' || c == '\a', "hidden mode echoed more than a line end");
        }
    }

    bbshost::LineEditor editor_;
    std::size_t sent_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    fuzz::Input input(data, size);
    const uint8_t head = input.byte();
    Handler handler(1 + (head & 0x7f) % 128, (head & 0x80) != 0);
    bbshost::TelnetEndpoint telnet(handler, 512);
    telnet.start();
    while (!input.empty()) {
        const std::size_t length = 1 + input.byte() % 64;
        const std::string_view chunk = input.take(length);
        if (!telnet.receive(chunk)) {
            // The caller drops the connection here.
            fuzz::check(!telnet.failure().empty(), "a refusal that gives no reason");
            break;
        }
    }
    telnet.send_text("bye\n\xff");
    return 0;
}
