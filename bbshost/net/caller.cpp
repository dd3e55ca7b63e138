// caller.cpp - a caller's input dispatch, the host's calls into a caller, and
// the end of a stay. The login dialogue is in caller_login.cpp, the host menu
// and the module in caller_online.cpp.
#include "bbshost/net/caller.h"

#include <libtelnet.h>

#include <fmt/format.h>

#include "bbshost/core/host_core.h"
#include "bbshost/forms/form_driver.h"
#include "bbshost/forms/form_engine.h"
#include "bbshost/forms/form_render.h"
#include "bbshost/modules/user_flow.h"
#include "bbshost/net/connection.h"
#include "bbshost/net/net_server.h"
#include "bbshost/net/password_worker.h"
#include "bbshost/sessions/channel_events.h"
#include "bbshost/sessions/channel_output.h"
#include "bbshost/sessions/channels.h"

namespace bbshost {

namespace {

constexpr std::string_view kOutOfCreditText =
    "\n\nYour credit is used up. Please top up your account. Goodbye.\n";
// Asks the terminal where its cursor is: an ANSI terminal answers at once
// with ESC [ row ; column R.
constexpr std::string_view kCursorQuery = "\x1b[6n";
constexpr std::string_view kAnsiQuestion = "ANSI colour and full-screen forms? (Y/n) ";
constexpr std::string_view kClearScreen = "\x1b[0m\x1b[2J\x1b[H";
// The window when the caller's telnet does not tell it (NAWS).
constexpr int kDefaultColumns = 80;
constexpr int kDefaultRows = 24;
// The most of one screen line kept to be drawn again after a notice.
constexpr std::size_t kLongestPrompt = 1024;

// Finds a cursor position report (ESC [ digits ; digits R) in TEXT: its start
// and length, or npos.
std::pair<std::size_t, std::size_t> cursor_report(std::string_view text) {
    for (std::size_t start = text.find("\x1b["); start != std::string_view::npos;
         start = text.find("\x1b[", start + 1)) {
        std::size_t i = start + 2;
        int digit_runs = 0;
        for (;;) {
            const std::size_t run = i;
            while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
            if (i == run || i >= text.size()) break;
            ++digit_runs;
            if (text[i] == ';' && digit_runs == 1) {
                ++i;
                continue;
            }
            if (text[i] == 'R' && digit_runs == 2) return {start, i + 1 - start};
            break;
        }
    }
    return {std::string_view::npos, 0};
}

ConnectionLimits connection_limits(const NetOptions &options) {
    ConnectionLimits limits;
    limits.max_output_queue = static_cast<std::size_t>(options.limits.max_output_queue);
    limits.max_subnegotiation = static_cast<std::size_t>(options.limits.max_subnegotiation);
    limits.linger_ms = options.linger_ms;
    return limits;
}

}  // namespace

Caller::Caller(NetServer &server, uint64_t id, int fd, std::string address, int16_t channel, int16_t group,
               TransportKind *kind)
    : Caller(server, id,
             [&server, fd, kind](ConnectionEvents &events) -> std::unique_ptr<CallerTransport> {
                 const ConnectionLimits limits = connection_limits(server.options());
                 if (kind) return kind->make(fd, limits, events);
                 return std::make_unique<Connection>(server.host().loop(), server.timers(), fd, limits, events);
             },
             std::move(address), channel, group) {}

Caller::Caller(NetServer &server, uint64_t id, const CallerTransportMaker &make_transport, std::string address,
               int16_t channel, int16_t group)
    : server_(server),
      id_(id),
      address_(std::move(address)),
      channel_(channel),
      group_(group),
      connection_(make_transport(events())),
      editor_(static_cast<std::size_t>(std::max(1, server.options().limits.max_line_length))) {
    if (channel_ < 0) {
        phase_ = Phase::refused;
        released_ = true;
    }
}

Caller::~Caller() {
    RealTimers &timers = server_.timers();
    for (RealTimers::Id timer : {login_timer_, pause_timer_, idle_timer_, escape_timer_, probe_timer_})
        timers.cancel(timer);
    wipe(password_);
}

void Caller::start() {
    connection_->start();
    set_session_status(channel_, SESSION_CONNECTED);
    const int timeout = server_.options().limits.login_timeout;
    if (timeout > 0)
        login_timer_ = server_.timers().add(int64_t(timeout) * 1000, [this, timeout] {
            login_timer_ = 0;
            if (phase_ != Phase::online && !leaving())
                leave(fmt::format("\n\nYou did not log in within {} second{}. Goodbye.\n", timeout,
                                  timeout == 1 ? "" : "s"),
                      "login time out");
        });
    // The transport's own login comes first; its terminal type then says
    // what the terminal is.
    if (connection_->authenticates()) {
        phase_ = Phase::handshake;
        return;
    }
    // What the terminal is decides the greeting's colour: ask it first.
    phase_ = Phase::probing;
    connection_->send_bytes(kCursorQuery);
    probe_timer_ = server_.timers().add(server_.options().terminal_probe_ms, [this] {
        probe_timer_ = 0;
        if (phase_ == Phase::probing) ask_ansi();
    });
}

// ---- the terminal -----------------------------------------------------------

void Caller::probe_answered() {
    if (phase_ != Phase::probing) return;
    const auto [start, length] = cursor_report(held_);
    if (start == std::string::npos) return;
    held_.erase(start, length);
    server_.timers().cancel(probe_timer_);
    probe_timer_ = 0;
    terminal_known(true);
}

void Caller::ask_ansi() {
    // Whatever was typed while the terminal was silent is no answer to a
    // question not yet asked.
    held_.clear();
    phase_ = Phase::asking;
    editor_.clear();
    say(std::string("\n") + std::string(kAnsiQuestion));
}

void Caller::terminal_known(bool ansi) {
    ansi_ = ansi;
    attach_form_terminal(channel_, form_terminal(), [this](int16_t, FormFit fit, const FormTerminal &terminal) {
        form_unfit(fit, terminal);
    });
    terminal_attached_ = true;
    say(fmt::format("\n\x1b[1;36mbbshost\x1b[0m  channel {}, group {}\n\n", channel_, group_));
    if (phase_ == Phase::opening) {
        terminal_opened();
        return;
    }
    ask_user_id();
    resume_held();
}

FormTerminal Caller::form_terminal() const { return {ansi_, connection_->columns(), connection_->rows()}; }

void Caller::form_unfit(FormFit fit, const FormTerminal &terminal) {
    if (leaving()) return;
    // What the module printed before it opened the form goes out first.
    flush_pending_output(channel_);
    if (fit == FormFit::not_ansi) {
        say("\nThat full-screen form needs an ANSI terminal; it was left without saving.\n");
        // The form is ended from the loop: this runs inside the form engine,
        // perhaps inside the module's call that opened the form.
        server_.later(id_, [](Caller &caller) { caller.leave_unshown_form(); });
        return;
    }
    // A client may report one side only (0 for the other).
    std::string size = fmt::format("{}x{}", terminal.columns, terminal.rows);
    if (terminal.rows <= 0) size = fmt::format("{} columns wide", terminal.columns);
    else if (terminal.columns <= 0) size = fmt::format("{} rows high", terminal.rows);
    say(fmt::format("{}Forms need an 80x24 window; yours is {}. Enlarge it, or Ctrl-X leaves.\n", kClearScreen,
                    size));
}

void Caller::leave_unshown_form() {
    if (!in_form() || channel_form_fit(channel_) != FormFit::not_ansi) return;
    begin_response();
    quit_form(channel_);
    after_module_call();
    end_response();
}

void Caller::say(std::string_view text) {
    std::string out = ansi_ ? std::string(text) : plain_.filter(text);
    if (in_form()) {
        // A form places every character itself.
        connection_->send_text(out);
        at_line_start();
        return;
    }
    out = wrap_.wrap(out, screen_columns());
    const std::size_t end = out.find_last_of("\r\n");
    if (end == std::string::npos) screen_line_ += out;
    else screen_line_.assign(out, end + 1);
    // A line that long is no prompt: nothing of it is drawn again.
    if (screen_line_.size() > kLongestPrompt) screen_line_.clear();
    connection_->send_text(out);
}

// ---- the screen -------------------------------------------------------------

int Caller::screen_columns() const {
    const int columns = connection_->columns();
    return columns > 0 ? columns : kDefaultColumns;
}

int Caller::screen_rows() const {
    const int rows = connection_->rows();
    return rows > 0 ? rows : kDefaultRows;
}

bool Caller::prompt_open() const {
    if (responding_ || leaving()) return false;
    switch (phase_) {
    case Phase::asking:
    case Phase::user_id:
    case Phase::password:
    case Phase::confirm:
        return true;
    case Phase::online:
        return !logging_on_ && !in_form() && valid_channel(channel_) &&
               (session_of(channel_).status == SESSION_MENU || session_of(channel_).status == SESSION_IN_MODULE);
    default:
        return false;
    }
}

void Caller::notice(std::string_view text) {
    if (!redraw_due_) {
        // The prompt as it stands, and the line it is on ended, unless the
        // notice starts with a line end of its own.
        prompt_ = screen_line_;
        const bool typed_shown = connection_->echo() && !editor_.hidden() && !editor_.partial().empty();
        const bool line_used = visible_width(screen_line_) > 0 || typed_shown;
        if (line_used && !text.starts_with('\n') && !text.starts_with("\r\n")) say("\n");
        redraw_due_ = true;
        // After every notice that comes in this turn of the loop.
        server_.later(id_, [](Caller &caller) { caller.redraw_prompt(); });
    }
    say(text);
}

void Caller::redraw_prompt() {
    if (!redraw_due_) return;
    redraw_due_ = false;
    if (!prompt_open()) return;
    std::string text;
    if (visible_width(screen_line_) > 0) text += "\n";  // the notice left its last line open
    text += prompt_;
    // What was typed, and the cursor back to its place in it.
    if (connection_->echo() && !editor_.hidden()) {
        text += editor_.partial();
        text.append(editor_.partial().size() - editor_.cursor(), '\b');
    }
    if (text.empty()) return;
    connection_->send_text(text);
    screen_line_ = prompt_;
    wrap_.set_column(visible_width(prompt_));
}

void Caller::at_line_start() {
    wrap_.set_column(0);
    screen_line_.clear();
}

void Caller::begin_response() { responding_ = true; }

void Caller::end_response() {
    // The answer's output comes once its commit has ended.
    after_commit([](Caller &caller) { caller.responding_ = false; });
}

void Caller::refuse(std::string_view message) {
    connection_->start();
    connection_->send_text(message);
    connection_->close_after_output();
}

// ---- input ----------------------------------------------------------------

void Caller::connection_data(std::string_view bytes) {
    if (leaving()) return;
    if (phase_ == Phase::online) last_input_ms_ = RealTimers::now_ms();
    process(bytes);
}

void Caller::hold(std::string_view bytes) {
    const auto cap = static_cast<std::size_t>(server_.options().limits.max_input_buffer);
    if (held_.size() + bytes.size() > cap) {
        leave("\n\nToo much input at once. Goodbye.\n", "dropped: input buffer full");
        return;
    }
    held_.append(bytes);
}

void Caller::resume_held() {
    if (held_.empty()) return;
    const std::string held = std::move(held_);
    held_.clear();
    process(held);
}

bool Caller::in_form() const {
    return phase_ == Phase::online && valid_channel(channel_) && session_of(channel_).status == SESSION_IN_FORM &&
           form_running(channel_);
}

void Caller::process(std::string_view bytes) {
    server_.timers().cancel(escape_timer_);
    escape_timer_ = 0;
    // A notice went out since the last key: its prompt comes first, so that
    // the echo lands after it.
    if (redraw_due_) redraw_prompt();
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        if (leaving()) return;
        if (phase_ == Phase::probing) {
            hold(bytes.substr(pos));
            probe_answered();
            return;
        }
        if (phase_ == Phase::waiting || phase_ == Phase::checking || phase_ == Phase::pausing ||
            phase_ == Phase::handshake || phase_ == Phase::opening) {
            hold(bytes.substr(pos));
            return;
        }
        if (phase_ == Phase::online && waits_for_commit()) {
            // What the last line or key did is not on file yet: the rest is
            // read (and echoed) once it is, after its output.
            hold(bytes.substr(pos));
            if (!resume_after_commit_ && !leaving()) {
                resume_after_commit_ = true;
                after_commit([](Caller &caller) {
                    caller.resume_after_commit_ = false;
                    caller.resume_held();
                });
            }
            return;
        }
        // The LF or NUL of a CR pair belongs to the CR, whichever reader
        // took the CR: a line that opened a form must not press Enter in it.
        if (after_cr_) {
            after_cr_ = false;
            if (bytes[pos] == '\n' || bytes[pos] == '\0') {
                ++pos;
                editor_.forget_line_end();
                decoder_.reset();
                continue;
            }
        }
        const bool form = in_form();
        if (form != was_in_form_) {
            was_in_form_ = form;
            decoder_.reset();
            editor_.clear();
        }
        if (form) {
            begin_response();
            feed_form(bytes[pos++]);
            end_response();
            continue;
        }
        std::string echo;
        std::optional<LineEvent> event = editor_.feed(bytes, pos, echo);
        send_echo(echo);
        if (!event) break;
        after_cr_ = bytes[pos - 1] == '\r';
        at_line_start();
        begin_response();
        handle_line(*event);
        end_response();
    }
    arm_escape_timer();
}

void Caller::arm_escape_timer() {
    if (leaving()) return;
    const bool form = in_form();
    if (!(form ? decoder_.pending() : editor_.pending())) return;
    escape_timer_ = server_.timers().add(server_.options().escape_wait_ms, [this] {
        escape_timer_ = 0;
        if (leaving()) return;
        if (!in_form()) {
            editor_.timeout();  // a key's sequence left unfinished is dropped
            return;
        }
        // ESC pressed on its own goes to the closing choice (twice: leaves
        // the form); an unfinished sequence is dropped.
        begin_response();
        for (const FormInput &input : decoder_.timeout())
            if (!in_form() || !form_input(channel_, input)) break;
        if (!in_form()) after_module_call();
        end_response();
    });
}

void Caller::feed_form(char byte) {
    after_cr_ = byte == '\r';
    for (const FormInput &input : decoder_.feed(std::string_view(&byte, 1)))
        if (!in_form() || !form_input(channel_, input)) break;
}


bool Caller::waits_for_commit() const { return valid_channel(channel_) && bbshost::waits_for_commit(channel_); }

void Caller::after_commit(std::function<void(Caller &)> then) {
    if (!waits_for_commit()) {
        then(*this);
        return;
    }
    // From the loop: the wait ends inside the host's own call, and the
    // caller may be gone by then.
    after_commit_wait(channel_, [&server = server_, id = id_, then = std::move(then)] { server.later(id, then); });
}

void Caller::send_echo(const std::string &echo) {
    if (!echo.empty() && connection_->echo()) connection_->send_bytes(echo);
}

void Caller::handle_line(LineEvent &event) {
    if (event.kind == LineEvent::Kind::too_long) {
        say(fmt::format("That line was longer than {} characters and was not used.\n", editor_.max_length()));
        switch (phase_) {
        case Phase::asking: ask_ansi(); break;
        case Phase::user_id: ask_user_id(); break;
        case Phase::password: ask_password(); break;
        case Phase::online: online_line(""); break;  // shows the menu or prompt again
        default: break;
        }
        return;
    }
    switch (phase_) {
    case Phase::asking: {
        const size_t start = event.text.find_first_not_of(' ');
        terminal_known(start == std::string::npos || (event.text[start] != 'n' && event.text[start] != 'N'));
        return;
    }
    case Phase::user_id: {
        const size_t start = event.text.find_first_not_of(' ');
        if (start == std::string::npos) {
            ask_user_id();
            return;
        }
        const size_t end = event.text.find_last_not_of(' ');
        user_id_ = event.text.substr(start, end - start + 1);
        ask_password();
        return;
    }
    case Phase::password:
        password_ = event.text;
        wipe(event.text);
        check_password();
        return;
    case Phase::online:
        editor_.remember(event.text);
        online_line(event.text);
        return;
    case Phase::confirm:
        answer_log_off(event.text);
        return;
    default:
        return;
    }
}

void Caller::connection_command(unsigned char command) {
    if (leaving()) return;
    std::string echo;
    switch (command) {
    case TELNET_AYT:
        if (prompt_open()) notice("\n[Yes]\n");
        else say("\n[Yes]\n");
        return;
    case TELNET_EC:
        if (in_form()) form_key(channel_, FormKey::backspace);
        else editor_.erase_char(echo);
        break;
    case TELNET_EL:
        if (in_form()) form_key(channel_, FormKey::clear_field);
        else editor_.erase_line(echo);
        break;
    default:
        // NOP, DM, BRK, IP, AO, GA, EOR and the rest ask nothing of a BBS.
        return;
    }
    send_echo(echo);
}

void Caller::connection_window(int, int) {
    // The size is kept by the telnet endpoint; the form engine repaints a
    // running form for it, or says that it no longer fits.
    if (terminal_attached_ && !leaving()) set_form_terminal(channel_, form_terminal());
}

// ---- from the host ----------------------------------------------------------

void Caller::host_output(const std::string &text) {
    // Output that answers nothing the caller typed is a notice.
    if (prompt_open()) notice(text);
    else say(text);
}

void Caller::host_disconnect() {
    if (leaving()) return;
    if (logging_on_) leave("", "turned away");
    else if (out_of_credit_) leave("", "out of credit: logged off");
    else leave("", "logged off by the host");
}

void Caller::host_menu_event() {
    if (phase_ == Phase::online && valid_channel(channel_) && session_of(channel_).status == SESSION_MENU)
        show_menu();
}

void Caller::host_out_of_credit() {
    if (out_of_credit_ || leaving()) return;
    out_of_credit_ = true;
    say(kOutOfCreditText);
    request_disconnect(channel_);
}

void Caller::shut_down(std::string_view message) {
    if (!leaving()) {
        say(message);
        if (seated_) log("logoff: the host is shutting down");
        phase_ = Phase::leaving;
    }
    release();
    connection_->abort();
}

// ---- the end ----------------------------------------------------------------

void Caller::connection_refused_input(const std::string &reason) {
    leave(fmt::format("\n\nYour telnet program sent what this host does not take ({}). Goodbye.\n", reason),
          "dropped: " + reason);
}

void Caller::connection_lost(const std::string &reason) {
    if (leaving()) return;
    leave("", reason == "hung up" ? (seated_ ? "logoff: hung up" : "hung up") : "dropped: " + reason);
}

void Caller::connection_closed() {
    closed_ = true;
    if (!leaving()) leave("", "");
    if (released_) server_.retire(id_);
}

void Caller::leave(std::string_view message, std::string_view log_event) {
    if (leaving()) return;
    phase_ = Phase::leaving;
    wipe(password_);
    if (!log_event.empty()) log(log_event);
    if (!message.empty()) say(message);
    connection_->close_after_output();
    // The session ends from the loop: this may run inside a module routine
    // or a form's keystroke, which must finish first.
    server_.later(id_, [](Caller &caller) { caller.release(); });
}

void Caller::release() {
    if (released_) return;
    released_ = true;
    server_.withdraw_check(id_, address_);
    if (valid_channel(channel_)) {
        if (seated_) {
            // Ends a running form as QUIT, frees the channel; the last output
            // still reaches the connection while it closes.
            server_.host().log_off(channel_);
        } else if (session_of(channel_).status != SESSION_FREE) {
            free_channel(channel_);
        }
        set_channel_output_sink(channel_, nullptr);
        pending_output(channel_).clear();
        if (terminal_attached_) detach_form_terminal(channel_);
        terminal_attached_ = false;
    }
    server_.channel_released(channel_);
    if (closed_) server_.retire(id_);
}

void Caller::log(std::string_view event) const {
    server_.log(channel_, user_id_, event);
}

}  // namespace bbshost
