// subneg_filter.h - takes telnet subnegotiations (IAC SB option ... IAC SE)
// out of a caller's byte stream before libtelnet parses the rest.
//
// libtelnet acts on some subnegotiations by itself (COMPRESS2 switches the
// input to zlib, NEW-ENVIRON, TTYPE, ZMP and MSSP are parsed into argument
// lists) whether or not the option was ever agreed. The host agrees to none
// of them, so no subnegotiation reaches libtelnet at all: this filter passes
// every other byte through unchanged (data, IAC IAC, commands, option
// negotiation) and hands each complete subnegotiation, IAC IAC already undone,
// to the caller, who decides whether the option is one it agreed (NAWS).
//
// Malformed input, as libtelnet would read it:
//   IAC x inside a subnegotiation, x neither SE nor IAC: the subnegotiation
//     is dropped (counted in malformed()) and IAC x is passed on as a command,
//     so IAC WILL, IAC SB and the rest start afresh;
//   a subnegotiation whose data grows past the cap: feed() reports overflow,
//     and from then on every feed() does, passing nothing (the caller drops
//     the connection);
//   IAC SE outside a subnegotiation: passed on (libtelnet reports it as a
//     command, which the host ignores).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bbshost {

struct Subnegotiation {
    unsigned char option = 0;
    std::string data;  // between the option byte and IAC SE, IAC IAC as one 255
    // Where it ended among the bytes passed on: the size PASS had then, so
    // the bytes before it (a WILL or WONT for its option, say) can be read
    // first and the option's state judged as it stood at this point.
    std::size_t at = 0;
    bool operator==(const Subnegotiation &) const = default;
};

class SubnegotiationFilter {
public:
    // MAX_DATA: the most data bytes one subnegotiation may carry.
    explicit SubnegotiationFilter(std::size_t max_data) : max_data_(max_data) {}

    enum class Result {
        ok,        // BYTES were split; PASS and DONE have grown
        overflow,  // a subnegotiation went past the cap (now, or earlier)
    };

    // Appends to PASS every byte of BYTES that is not part of a
    // subnegotiation, and to DONE each subnegotiation BYTES completes, with
    // its place in PASS (Subnegotiation::at). A subnegotiation cut off at the
    // end of BYTES is completed by a later call.
    Result feed(std::string_view bytes, std::string &pass, std::vector<Subnegotiation> &done);

    // Subnegotiations dropped because an IAC inside them was followed by
    // something other than SE or IAC.
    std::size_t malformed() const { return malformed_; }
    // True while a subnegotiation has begun and not ended.
    bool inside() const;

private:
    enum class State : uint8_t {
        data,         // plain data
        iac,          // after IAC
        negotiation,  // after IAC WILL/WONT/DO/DONT: the option byte comes
        sb_option,    // after IAC SB: the option byte comes
        sb_data,      // inside a subnegotiation
        sb_iac,       // after IAC inside a subnegotiation
        overflowed,   // the cap was passed; nothing more is read
    };

    void append_sb(unsigned char byte);

    std::size_t max_data_;
    State state_ = State::data;
    Subnegotiation current_;
    std::size_t malformed_ = 0;
};

}  // namespace bbshost
