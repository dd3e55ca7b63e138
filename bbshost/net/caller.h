// caller.h - one telnet caller from connection to goodbye: the login
// dialogue, the host's menu, lines to a module, keystrokes to a form, the
// limits on time and input, and the end of the stay.
//
// Phases (the channel's session status beside them):
//   refused    told why the call cannot be taken (all lines busy, too many
//              connections or failed logins from the address), then closed;
//              no channel
//   handshake  a transport that authenticates (SSH) is in its opening, or
//              waits for the caller's next password or key       SESSION_CONNECTED
//   opening    its caller is in: the terminal (pty and shell) is awaited
//                                                              SESSION_CHECKING
//   probing    the terminal is asked where its cursor is (ESC [ 6 n); an
//              answer within a moment means ANSI      SESSION_CONNECTED
//   asking     no answer came: "ANSI colour and full-screen forms? (Y/n)"
//              is asked once                          SESSION_CONNECTED
//   user_id    "User id: " asked, echoed                       SESSION_LOGIN
//   password   "Password: " asked, not echoed                  SESSION_LOGIN
//   waiting    the password waits its turn: other checks from the caller's
//              address are running (check_queue.h); told "Checking..."
//                                                              SESSION_CHECKING
//   checking   the password is checked on a worker thread      SESSION_CHECKING
//   pausing    after a failed attempt, before the answer       SESSION_LOGIN
//   confirm    the user id is on another channel: "Log that call off?"
//              asked; yes logs the older call off, then this one on SESSION_CHECKING
//   online     logged on: the host's menu (4), inside a module (5) or in a
//              form (6); lines or keys go where the status says
//   leaving    the stay is over: the last output goes out, the session is
//              ended (deferred to the loop, never inside a host routine),
//              the connection closes
// While probing, waiting, checking or pausing, what the caller types is held
// (up to the input cap) and read once a prompt is there again.
//
// The terminal: with ANSI (the answer to the probe, or yes to the question)
// the caller gets colour and full-screen forms; without, every text goes out
// with its escape sequences taken out (the module's texts too), and a form
// the module opens is left at once as QUIT with a line that says why. The
// window size (NAWS) is handed to the form engine, which draws a form only
// on a window of 80x24 or more; a smaller window is told so in one line, and
// a resize while in a form paints it again.
//
// The screen: every text outside a form is broken at word boundaries for the
// window's width (NAWS, 80 when unknown; word_wrap.h), and the host's long
// tables (prices, who is on) come a page of the window's rows (24 when
// unknown) at a time (text_pager.h). Output that arrives while a prompt
// waits for the caller (a low-credit warning, a price change, a message) is
// a notice: it goes on a line of its own, and the prompt and what was typed
// so far are drawn again after it with the cursor where it was, as readline
// does (a hidden password is not drawn). A form is not touched: the host
// holds its notices until the form is over.
//
// A transport that authenticates (caller_transport.h) hands over the user id
// with a password, which goes through the same check, throttle and holds as
// one typed at the prompt, or with a stored key it proved to hold; refusals
// are answered to the transport after the same pause. Once in, the terminal
// type it reports decides ANSI ("dumb" or none: plain text), and the caller
// goes on as one who typed a right password.
//
// Everything the host does to a caller from inside its own code (the output
// sink, the disconnect request, the menu event, the out-of-credit hook) only
// queues, sends or marks; the session itself is ended from the loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bbshost/forms/form_keys.h"
#include "bbshost/forms/form_terminal.h"
#include "bbshost/modules/user_flow.h"
#include "bbshost/net/caller_transport.h"
#include "bbshost/net/line_editor.h"
#include "bbshost/net/real_timers.h"
#include "bbshost/net/telnet_endpoint.h"
#include "bbshost/net/text_pager.h"
#include "bbshost/net/word_wrap.h"

namespace bbshost {

struct MenuEntry;
struct MenuUser;

class NetServer;
struct Account;

class Caller : private ConnectionEvents {
public:
    // A caller on CHANNEL of channel group GROUP, or, with CHANNEL -1, one to
    // be refused. Takes FD; over telnet, or over KIND's transport when given.
    Caller(NetServer &server, uint64_t id, int fd, std::string address, int16_t channel, int16_t group,
           TransportKind *kind = nullptr);
    // The same on the transport MAKE_TRANSPORT makes (a line that came in
    // another way than a socket of its own, such as a WebSocket).
    Caller(NetServer &server, uint64_t id, const CallerTransportMaker &make_transport, std::string address,
           int16_t channel, int16_t group);
    ~Caller() override;
    Caller(const Caller &) = delete;
    Caller &operator=(const Caller &) = delete;

    // Opens telnet, greets the caller and asks for the user id.
    void start();
    // Opens telnet, shows MESSAGE and closes.
    void refuse(std::string_view message);

    uint64_t id() const { return id_; }
    int16_t channel() const { return channel_; }
    const std::string &address() const { return address_; }
    // When the caller last typed (RealTimers::now_ms), from the logon on.
    int64_t last_input_ms() const { return last_input_ms_; }
    // True once the stay is over (the connection may still be closing).
    bool leaving() const { return phase_ == Phase::leaving || phase_ == Phase::refused; }

    // ---- from the host ------------------------------------------------
    void host_output(const std::string &text);  // the channel's flushed output
    void host_disconnect();                     // the host asked for the user to go
    void host_menu_event();                     // an event for the user in the host's menu
    void host_out_of_credit();                  // a charge could not be paid
    // The caller's turn in its address's check queue has come: its password
    // goes to the worker. False when it no longer waits (it is leaving), or
    // when its account cannot be read (it is told so and let go).
    bool start_check();
    // The caller's address became held while it waited: it is told so and
    // let go, its password unchecked.
    void refuse_held_address();
    // The password worker's answer for this caller's login.
    void password_checked(bool matched);
    // The idle time-out changed (the configuration was read again): an
    // online caller's idle time runs on the new one, from the last input.
    void idle_limit_changed();
    // Host shutdown: tells the caller MESSAGE, closes, and ends the session
    // now (the loop no longer turns).
    void shut_down(std::string_view message);

private:
    enum class Phase {
        refused, handshake, opening, probing, asking, user_id, password, waiting, checking, pausing, confirm, online, leaving
    };

    // ConnectionEvents
    ConnectionEvents &events() { return *this; }
    void connection_data(std::string_view bytes) override;
    void connection_command(unsigned char command) override;
    void connection_window(int columns, int rows) override;
    void connection_refused_input(const std::string &reason) override;
    void connection_lost(const std::string &reason) override;
    void connection_closed() override;
    void connection_password(const std::string &user, std::string password) override;
    bool connection_key_known(const std::string &user, const std::string &key) override;
    void connection_key(const std::string &user) override;
    void connection_terminal(const std::string &term, int columns, int rows) override;

    // Input.
    void process(std::string_view bytes);
    void hold(std::string_view bytes);
    void resume_held();
    void feed_form(char byte);
    bool in_form() const;
    void handle_line(LineEvent &event);
    void send_echo(const std::string &echo);
    void arm_escape_timer();
    // True while the routine this caller's channel ran waits for its commit
    // (channel_output.h): its output, and so the caller's next step, come
    // after it. after_commit runs THEN now, or from the loop once the wait
    // has ended (when the caller is still there).
    bool waits_for_commit() const;
    void after_commit(std::function<void(Caller &)> then);
    // TEXT to the caller, without escape sequences for a caller without ANSI,
    // broken for the window's width outside a form.
    void say(std::string_view text);

    // The screen (caller.cpp).
    int screen_columns() const;
    int screen_rows() const;
    // True while a prompt waits for the caller's line: output now is a notice.
    bool prompt_open() const;
    // TEXT as a notice: on its own line, the prompt drawn again after it.
    void notice(std::string_view text);
    void redraw_prompt();
    // The line ended (the caller's echo went to the next line).
    void at_line_start();
    // The host is at work on the caller's line until its output is out.
    void begin_response();
    void end_response();

    // The terminal (caller.cpp).
    void probe_answered();
    void ask_ansi();
    void terminal_known(bool ansi);
    FormTerminal form_terminal() const;
    void form_unfit(FormFit fit, const FormTerminal &terminal);
    void leave_unshown_form();

    // Login (caller_login.cpp).
    void ask_user_id();
    void ask_password();
    void check_password();
    void login_failed();
    void after_pause();
    void admit(const Account &account);
    // A right password or key: in at once, or, over a transport that
    // authenticates, once its terminal is there.
    void login_accepted(const Account &account);
    std::optional<Account> account_still_there();
    void terminal_opened();
    void answer_log_off(const std::string &line);
    void older_call_ended();
    void log_on(const Account &account);
    void logged_on(const LogonOutcome &outcome);

    // Online (caller_online.cpp).
    void online_line(const std::string &line);
    void menu_line(const std::string &line);
    void show_menu();
    MenuUser menu_user() const;  // who the menu is offered to: this caller
    void show_account();
    void show_who();
    // TEXT a screenful at a time, then the menu's prompt.
    void show_paged(const std::string &text);
    void show_page();
    void page_line(const std::string &line);
    void show_menu_prompt();
    void enter_module(const MenuEntry &entry, const std::string &line);
    void after_module_call();
    void arm_idle_timer();
    void check_idle();

    // The end.
    void leave(std::string_view message, std::string_view log_event);
    void release();
    void log(std::string_view event) const;

    NetServer &server_;
    uint64_t id_;
    std::string address_;
    int16_t channel_;
    int16_t group_;
    std::unique_ptr<CallerTransport> connection_;
    LineEditor editor_;
    FormKeyDecoder decoder_;
    Phase phase_ = Phase::user_id;

    std::string user_id_;      // as typed at the prompt
    std::string password_;     // wiped once handed to the worker
    int failures_ = 0;         // failed logins on this connection
    int16_t older_channel_ = -1;  // confirm: the channel the user is on already
    std::string held_;         // input while checking, pausing or waiting for a commit
    bool resume_after_commit_ = false;  // held input goes on once the commit has ended
    bool after_cr_ = false;    // the last byte read was CR
    bool was_in_form_ = false;
    bool seated_ = false;      // the user has been seated on the channel
    bool logging_on_ = false;  // the modules' logon routines are running
    bool menu_shown_ = false;  // the host menu is on screen, waiting for a line
    bool out_of_credit_ = false;
    bool ansi_ = true;          // the caller's terminal takes ANSI (known once probed)
    bool terminal_attached_ = false;  // the form engine knows the terminal
    PlainText plain_;           // escape sequences out, for a caller without ANSI
    WordWrap wrap_;             // the column the output left the cursor at
    std::string screen_line_;   // the host's output on the cursor's line (no echo)
    std::string prompt_;        // the prompt a notice interrupted, drawn again after it
    bool redraw_due_ = false;   // a notice went out: the prompt comes again
    bool responding_ = false;   // the caller's line is being answered
    TextPager pager_;           // a long table being shown a page at a time
    bool released_ = false;    // the channel has been given back
    bool closed_ = false;      // the connection is closed
    int64_t last_input_ms_ = 0;
    RealTimers::Id login_timer_ = 0;
    RealTimers::Id pause_timer_ = 0;
    RealTimers::Id idle_timer_ = 0;
    RealTimers::Id escape_timer_ = 0;
    RealTimers::Id probe_timer_ = 0;
};

}  // namespace bbshost
