// telnet_client.h - a small telnet client for the end-to-end tests: connects
// to the host on 127.0.0.1, answers its negotiation as a terminal would
// (DO ECHO, DO/WILL SGA, WILL NAWS with 80 x 24; everything else refused),
// answers the ANSI cursor position query (ESC [ 6 n) as an ANSI terminal
// does, and keeps what the host sent with telnet taken off. Each of these can
// be changed to play another kind of client.
//
// Nothing blocks: poll() reads what has arrived. The tests turn the host's
// loop and poll their clients in turn (net_test_host.h pump_until).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bbshost::test {

class TelnetClient {
public:
    // Connects to 127.0.0.1:PORT. NEGOTIATE false: a raw client that never
    // answers telnet (as netcat would). RECEIVE_BUFFER > 0 makes the
    // socket's receive buffer that small (a caller whose line is slow).
    explicit TelnetClient(uint16_t port, bool negotiate = true, int receive_buffer = 0);
    ~TelnetClient();
    TelnetClient(const TelnetClient &) = delete;
    TelnetClient &operator=(const TelnetClient &) = delete;

    // Sends BYTES as they are (no IAC doubling): for malformed telnet.
    void send_raw(std::string_view bytes);
    // Sends TEXT as typed keys.
    void type(std::string_view text) { send_raw(text); }
    // TEXT and CR LF.
    void line(std::string_view text);
    // Closes the socket at once (the caller hangs up).
    void hang_up();

    // The window size reported when the host asks for NAWS (before that).
    void set_window(int columns, int rows) { columns_ = columns, rows_ = rows; }
    // Reports a new window size now (the caller resized the window).
    void resize(int columns, int rows);
    // False: the cursor position query goes unanswered (no ANSI terminal).
    void set_answers_cursor_query(bool answers) { answers_query_ = answers; }
    // True: the host's WILL SGA is refused (a line-mode client that wants
    // go-ahead).
    void set_refuses_sga(bool refuses) { refuses_sga_ = refuses; }
    // How many cursor position queries have come.
    int cursor_queries() const { return cursor_queries_; }

    // Reads what has arrived and answers negotiation. Returns false once the
    // host has closed the connection.
    bool poll();

    // Everything received, telnet taken off, since the last take().
    const std::string &text() const { return text_; }
    std::string take();
    bool contains(std::string_view part) const { return text_.find(part) != std::string::npos; }
    // True when the text has PART, or has it with line ends where PART has
    // blanks: the host breaks a line that runs past the window's width.
    bool contains_wrapped(std::string_view part) const;
    bool closed() const { return closed_; }
    // The telnet commands received, as raw bytes (IAC ... sequences).
    const std::string &telnet() const { return telnet_; }

private:
    void answer(unsigned char command, unsigned char option);
    void parse(std::string_view bytes);

    int fd_ = -1;
    bool negotiate_;
    bool closed_ = false;
    std::string text_;
    std::string telnet_;
    enum class State { data, iac, option, sb, sb_iac } state_ = State::data;
    unsigned char command_ = 0;
    bool answered_[4][256] = {};
    int columns_ = 80;
    int rows_ = 24;
    bool answers_query_ = true;
    bool refuses_sga_ = false;
    int cursor_queries_ = 0;
    std::size_t query_matched_ = 0;  // bytes of ESC [ 6 n seen so far
};

}  // namespace bbshost::test
