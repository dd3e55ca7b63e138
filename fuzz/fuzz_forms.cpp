// fuzz_forms.cpp - the three VELKO forms (rates, a group's class map, the
// class surcharges) on the test host, driven by the bytes a terminal sends,
// with console lines between forms.
//
// Input: byte 0 picks the form the sysop opens ("R A", "R E n", "C n" or
// "R R"), byte 1 the number n; then chunks, each a control byte and up to 63
// bytes: while a form runs, the chunk goes to the form's key decoder (the
// control byte's top bit lets the escape wait run out after it); otherwise
// its printable bytes are a console line. A control byte 0x40 moves the clock
// on by one charging tick. At the end the sysop hangs up, which ends a form
// still running as QUIT.
// Checked: nothing the sanitizers catch, no failure on the console log, the
// form gone after the hang-up, and the screen never asked to place the cursor
// outside 80 x 24.
//
// One host serves many inputs (start-up makes a data folder and an account),
// and what a form saves stays on file for the inputs after it, as on a real
// host; it is started afresh every few thousand inputs.
#include <memory>
#include <string>

#include "bbshost/core/host_core.h"
#include "bbshost/forms/form_driver.h"
#include "bbshost/forms/form_engine.h"
#include "bbshost/runtime/test_host.h"
#include "tests/support/module_record_files.h"
#include "fuzz_support.h"

extern "C" void _INIT__VELKO(void);

namespace {

constexpr int16_t channel = 0;
constexpr int inputs_per_host = 4000;

bbshost::TestHost &host() {
    static std::unique_ptr<bbshost::TestHost> host;
    static int inputs = 0;
    if (!host || ++inputs > inputs_per_host) {
        host.reset();
        host = std::make_unique<bbshost::TestHost>(
            bbshost::TestHostOptions{.modules = {{"VELKO", _INIT__VELKO}},
                                     .files = module_files_test::empty_record_files(std::filesystem::path(VELKO_SOURCE_DATA) / "VELKO.MDF")});
        inputs = 1;
    }
    return *host;
}

bbshost::TestUser sysop() {
    bbshost::TestUser user;
    user.user_id = "SYSOP";
    user.class_name = "SYSOP";
    user.sysop = true;
    user.rate_console = true;
    user.credits = 2000000000;
    return user;
}

// Every cursor placement ESC [ ROW ; COLUMN H in OUTPUT lies on the screen.
void check_cursor_moves(const std::string &output) {
    for (std::size_t at = output.find("\x1b["); at != std::string::npos; at = output.find("\x1b[", at + 2)) {
        std::size_t end = at + 2;
        int row = 0, column = 0;
        bool second = false;
        while (end < output.size() && ((output[end] >= '0' && output[end] <= '9') || output[end] == ';')) {
            if (output[end] == ';') {
                second = true;
            } else if (second) {
                column = std::min(column * 10 + (output[end] - '0'), 10000);
            } else {
                row = std::min(row * 10 + (output[end] - '0'), 10000);
            }
            ++end;
        }
        if (end < output.size() && output[end] == 'H' && second) {
            fuzz::check(row >= 1 && row <= 24 && column >= 1 && column <= 80,
                        "a cursor placement off the 80 x 24 screen");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    fuzz::Input input(data, size);
    bbshost::TestHost &test_host = host();
    const uint8_t pick = input.byte();
    const int number = input.byte() % 20;
    static const char *const openings[] = {"R A", "R E", "C", "R R"};
    std::string opening = openings[pick % 4];
    if (pick % 4 == 1 || pick % 4 == 2) opening += " " + std::to_string(number);

    bbshost::clear_host_failures();
    const bbshost::LogonOutcome logon = test_host.log_on(channel, sysop());
    fuzz::check(!logon.turned_away, "the sysop was turned away");
    test_host.enter_module(channel, {}, "");
    test_host.send_line(channel, opening);
    check_cursor_moves(test_host.take_output(channel));

    while (!input.empty()) {
        const uint8_t control = input.byte();
        const std::string_view chunk = input.take(control & 0x3f);
        if (control == 0x40) test_host.advance(15);
        if (bbshost::form_running(channel)) {
            bbshost::form_bytes(channel, chunk);
            if ((control & 0x80) != 0 && bbshost::form_bytes_pending(channel)) {
                bbshost::form_bytes_timeout(channel);
            }
        } else {
            std::string line;
            for (char c : chunk) {
                if (c >= 0x20 && c <= 0x7e) line += c;
            }
            if (test_host.send_line(channel, line) < 0) test_host.enter_module(channel, {}, "");
        }
        check_cursor_moves(test_host.take_output(channel));
    }
    test_host.log_off(channel);
    test_host.take_output(channel);
    fuzz::check(!bbshost::form_running(channel), "a form still running after the hang-up");
    for (const std::string &failure : bbshost::host_failures()) {
        std::fprintf(stderr, "failure: %s\n", failure.c_str());
    }
    fuzz::check(bbshost::host_failures().empty(), "a host failure while the forms ran");
    return 0;
}
