// telnet_endpoint.cpp - libtelnet set up with the host's option table, and
// its events turned into TelnetHandler calls.
#include "bbshost/net/telnet_endpoint.h"

#include <libtelnet.h>

#include <algorithm>
#include <new>
#include <vector>

namespace bbshost {

namespace {

// The options the host takes part in; libtelnet refuses every other one.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

}  // namespace

std::string network_line_ends(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16 + 2);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                out += "\r\n";
                ++i;
            } else {
                out.push_back('\r');
                out.push_back('\0');
            }
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

void PlainText::filter(std::string_view text, std::string &out) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (state_) {
        case State::text:
            if (c == '\x1b') state_ = State::escape;
            else out.push_back(c);
            break;
        case State::escape:
            // ESC [ starts a control sequence; ESC, intermediate bytes
            // (0x20..0x2f) and a final byte make any other sequence.
            if (c == '[') state_ = State::control;
            else if (byte < 0x20 || byte > 0x2f) state_ = State::text;
            break;
        case State::control:
            // Parameters and intermediates (0x20..0x3f) until the final byte.
            if (byte >= 0x40 && byte <= 0x7e) state_ = State::text;
            else if (byte < 0x20 || byte > 0x3f) {
                state_ = State::text;  // no sequence after all: keep the byte
                out.push_back(c);
            }
            break;
        }
    }
}

std::string PlainText::filter(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    filter(text, out);
    return out;
}

TelnetEndpoint::TelnetEndpoint(TelnetHandler &handler, std::size_t max_subnegotiation)
    : handler_(handler), filter_(max_subnegotiation) {
    telnet_ = telnet_init(kOptions, &TelnetEndpoint::on_event, 0, this);
    if (!telnet_) throw std::bad_alloc();
}

TelnetEndpoint::~TelnetEndpoint() { telnet_free(telnet_); }

void TelnetEndpoint::start() {
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
    telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
    telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_NAWS);
}

bool TelnetEndpoint::receive(std::string_view bytes) {
    if (!failure_.empty()) return false;
    std::string pass;
    std::vector<Subnegotiation> subs;
    if (filter_.feed(bytes, pass, subs) == SubnegotiationFilter::Result::overflow) {
        failure_ = "telnet subnegotiation too long";
        return false;
    }
    note_negotiation(pass);
    // Each subnegotiation is read at its place among the other bytes, so a
    // WILL NAWS before it counts and a WONT NAWS after it does not, and a
    // new window size comes between the keys typed before and after it.
    std::size_t done = 0;
    for (const Subnegotiation &sub : subs) {
        if (sub.at > done) telnet_recv(telnet_, pass.data() + done, sub.at - done);
        done = std::max(done, sub.at);
        if (!failure_.empty()) return false;
        subnegotiation(sub);
    }
    if (pass.size() > done) telnet_recv(telnet_, pass.data() + done, pass.size() - done);
    return failure_.empty();
}

void TelnetEndpoint::note_negotiation(std::string_view bytes) {
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (after_iac_) {
            after_iac_ = false;  // IAC IAC is a data byte 255
            if (c == TELNET_WILL || c == TELNET_WONT || c == TELNET_DO || c == TELNET_DONT) negotiated_ = true;
        } else if (c == TELNET_IAC) {
            after_iac_ = true;
        }
    }
}

void TelnetEndpoint::send_text(std::string_view text) {
    const std::string out = network_line_ends(text);
    if (out.empty()) return;
    telnet_send(telnet_, out.data(), out.size());
    // A text that leaves its line open is a prompt: a client that keeps
    // go-ahead shows it on GA.
    if (go_ahead() && out.back() != '\n') telnet_iac(telnet_, TELNET_GA);
}

void TelnetEndpoint::send_bytes(std::string_view bytes) {
    if (!bytes.empty()) telnet_send(telnet_, bytes.data(), bytes.size());
}

void TelnetEndpoint::on_event(telnet_t *, telnet_event_t *event, void *self) {
    static_cast<TelnetEndpoint *>(self)->handle(*event);
}

void TelnetEndpoint::handle(const telnet_event_t &event) {
    switch (event.type) {
    case TELNET_EV_DATA:
        if (failure_.empty() && event.data.size > 0)
            handler_.telnet_data(std::string_view(event.data.buffer, event.data.size));
        break;
    case TELNET_EV_SEND:
        if (event.data.size > 0) handler_.telnet_send(std::string_view(event.data.buffer, event.data.size));
        break;
    case TELNET_EV_IAC:
        if (failure_.empty()) handler_.telnet_command(event.iac.cmd);
        break;
    case TELNET_EV_DO:
        negotiated_ = true;
        if (event.neg.telopt == TELNET_TELOPT_ECHO) echo_agreed_ = true;
        if (event.neg.telopt == TELNET_TELOPT_SGA) sga_agreed_ = true;
        break;
    case TELNET_EV_DONT:
        negotiated_ = true;
        if (event.neg.telopt == TELNET_TELOPT_ECHO) echo_agreed_ = false;
        if (event.neg.telopt == TELNET_TELOPT_SGA) sga_agreed_ = false;
        break;
    case TELNET_EV_WILL:
        negotiated_ = true;
        if (event.neg.telopt == TELNET_TELOPT_NAWS) naws_agreed_ = true;
        break;
    case TELNET_EV_WONT:
        negotiated_ = true;
        if (event.neg.telopt == TELNET_TELOPT_NAWS) naws_agreed_ = false;
        break;
    case TELNET_EV_WARNING:
        ++warnings_;
        break;
    case TELNET_EV_ERROR:
        if (failure_.empty()) failure_ = "telnet protocol error";
        break;
    default:
        // Subnegotiation, compression, ZMP, TTYPE, ENVIRON, MSSP: never
        // produced, since no subnegotiation reaches libtelnet.
        break;
    }
}

void TelnetEndpoint::subnegotiation(const Subnegotiation &sub) {
    if (sub.option != TELNET_TELOPT_NAWS || !naws_agreed_ || sub.data.size() != 4) return;
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(sub.data[i]); };
    columns_ = byte(0) << 8 | byte(1);
    rows_ = byte(2) << 8 | byte(3);
    handler_.telnet_window(columns_, rows_);
}

}  // namespace bbshost
