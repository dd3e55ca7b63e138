// telnet_endpoint.h - the host's side of one telnet connection, on libtelnet:
// option negotiation, commands, the window size, and text going out.
//
// Options (RFC 1143 Q-method, libtelnet's option table):
//   ECHO  we offer WILL ECHO and echo ourselves once the client agrees (DO);
//         we never ask the client to echo.
//   SGA   we offer WILL SGA and ask DO SGA: character at a time, no go-ahead.
//         A client that speaks telnet but does not agree (DONT SGA, or never
//         DO SGA) gets IAC GA after every text that leaves its line open (a
//         prompt), so that line-mode clients show the prompt; a client that
//         never negotiates anything (netcat) gets none.
//   NAWS  we ask DO NAWS (and agree when the client offers WILL NAWS); the
//         window size the client reports is kept. A size report counts when
//         the option stands agreed at its place in the stream: after WILL
//         NAWS, not after WONT NAWS, whatever else the same read holds.
//   Every other option is refused (DONT / WONT), whoever asks.
// Subnegotiations never reach libtelnet (subneg_filter.h); only NAWS, once
// agreed, is read, and only as exactly four bytes. Nothing a client sends
// during negotiation is taken as a user id or password: user names in
// NEW-ENVIRON or similar options are refused and their data dropped.
//
// Text going out: send_text turns each line end into CR LF (a lone LF
// becomes CR LF, a lone CR becomes CR NUL, CR LF stays) and doubles IAC;
// send_bytes only doubles IAC (screens that place the cursor themselves).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bbshost/net/subneg_filter.h"

struct telnet_t;
union telnet_event_t;

namespace bbshost {

// What the endpoint reports. Calls come from inside receive() and the send
// calls; a handler must not destroy the endpoint while one runs.
class TelnetHandler {
public:
    virtual ~TelnetHandler() = default;
    // Data bytes the caller typed (telnet taken off; IAC IAC as one 255).
    virtual void telnet_data(std::string_view bytes) = 0;
    // Bytes for the socket.
    virtual void telnet_send(std::string_view bytes) = 0;
    // A telnet command other than negotiation: TELNET_AYT, TELNET_EC,
    // TELNET_EL, TELNET_IP, TELNET_AO, TELNET_BREAK, TELNET_NOP, ...
    virtual void telnet_command(unsigned char command) = 0;
    // The client reported its window: COLUMNS x ROWS (0 when it does not know).
    virtual void telnet_window(int columns, int rows) = 0;
};

class TelnetEndpoint {
public:
    // MAX_SUBNEGOTIATION: the most data bytes one subnegotiation may carry.
    TelnetEndpoint(TelnetHandler &handler, std::size_t max_subnegotiation);
    ~TelnetEndpoint();
    TelnetEndpoint(const TelnetEndpoint &) = delete;
    TelnetEndpoint &operator=(const TelnetEndpoint &) = delete;

    // Sends the host's opening negotiation: WILL ECHO, WILL SGA, DO SGA, DO NAWS.
    void start();

    // Parses BYTES from the socket. Returns false when the connection must be
    // dropped: a subnegotiation past the cap, or an error libtelnet cannot
    // recover from (failure() says which); nothing more is parsed then.
    bool receive(std::string_view bytes);

    void send_text(std::string_view text);
    void send_bytes(std::string_view bytes);

    // True once the client has agreed that the host echoes (DO ECHO).
    bool echo_agreed() const { return echo_agreed_; }
    // True once the client has agreed to send its window size (WILL NAWS).
    bool naws_agreed() const { return naws_agreed_; }
    // True once the client has agreed that the host sends no go-ahead (DO SGA).
    bool sga_agreed() const { return sga_agreed_; }
    // True when prompts are followed by IAC GA: the client has negotiated
    // something, but not the suppression of go-ahead.
    bool go_ahead() const { return negotiated_ && !sga_agreed_; }
    int columns() const { return columns_; }  // 0 until known
    int rows() const { return rows_; }        // 0 until known
    // Why receive() returned false; empty while all is well.
    const std::string &failure() const { return failure_; }
    // Malformed sequences seen (subnegotiations cut short, libtelnet's warnings).
    std::size_t malformed() const { return filter_.malformed() + warnings_; }

private:
    static void on_event(telnet_t *telnet, telnet_event_t *event, void *self);
    void handle(const telnet_event_t &event);
    void subnegotiation(const Subnegotiation &sub);
    // Marks the client as one that negotiates at its first WILL, WONT, DO or
    // DONT: libtelnet answers a refusal of an option the host offered (DONT
    // SGA to WILL SGA) with no event, so a client that refuses every offer
    // would otherwise seem not to speak telnet at all.
    void note_negotiation(std::string_view bytes);

    TelnetHandler &handler_;
    SubnegotiationFilter filter_;
    telnet_t *telnet_ = nullptr;
    bool echo_agreed_ = false;
    bool naws_agreed_ = false;
    bool sga_agreed_ = false;
    bool negotiated_ = false;  // the client has answered or asked for an option
    bool after_iac_ = false;   // the last byte received was an IAC (note_negotiation)
    int columns_ = 0;
    int rows_ = 0;
    std::size_t warnings_ = 0;
    std::string failure_;
};

// Text for a terminal that takes no ANSI sequences: every escape sequence
// (ESC [ parameters and a final byte, or ESC, intermediate bytes and a final
// byte) is taken out, also one cut between two texts. Everything else stays.
class PlainText {
public:
    void filter(std::string_view text, std::string &out);
    std::string filter(std::string_view text);

private:
    enum class State { text, escape, control };
    State state_ = State::text;
};

// TEXT with every line end as CR LF and every lone CR as CR NUL (the NVT
// rules); IAC is not touched.
std::string network_line_ends(std::string_view text);

}  // namespace bbshost
