// subneg_filter.cpp - the subnegotiation filter's byte state machine.
#include "bbshost/net/subneg_filter.h"

#include <libtelnet.h>

namespace bbshost {

namespace {

bool is_negotiation(unsigned char byte) {
    return byte == TELNET_WILL || byte == TELNET_WONT || byte == TELNET_DO || byte == TELNET_DONT;
}

}  // namespace

bool SubnegotiationFilter::inside() const {
    return state_ == State::sb_option || state_ == State::sb_data || state_ == State::sb_iac;
}

void SubnegotiationFilter::append_sb(unsigned char byte) {
    if (current_.data.size() >= max_data_) {
        state_ = State::overflowed;
        current_ = {};
        return;
    }
    current_.data.push_back(static_cast<char>(byte));
}

SubnegotiationFilter::Result SubnegotiationFilter::feed(std::string_view bytes, std::string &pass,
                                                        std::vector<Subnegotiation> &done) {
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        switch (state_) {
        case State::overflowed:
            return Result::overflow;
        case State::data:
            if (byte == TELNET_IAC) state_ = State::iac;
            else pass.push_back(c);
            break;
        case State::iac:
            if (byte == TELNET_SB) {
                state_ = State::sb_option;
                break;
            }
            pass.push_back(static_cast<char>(TELNET_IAC));
            pass.push_back(c);
            state_ = is_negotiation(byte) ? State::negotiation : State::data;
            break;
        case State::negotiation:
            pass.push_back(c);
            state_ = State::data;
            break;
        case State::sb_option:
            current_ = {};
            current_.option = byte;
            state_ = State::sb_data;
            break;
        case State::sb_data:
            if (byte == TELNET_IAC) state_ = State::sb_iac;
            else append_sb(byte);
            break;
        case State::sb_iac:
            if (byte == TELNET_SE) {
                current_.at = pass.size();
                done.push_back(std::move(current_));
                current_ = {};
                state_ = State::data;
            } else if (byte == TELNET_IAC) {
                state_ = State::sb_data;
                append_sb(byte);
            } else {
                // The subnegotiation never ended properly: drop it and read
                // IAC x as the command it would be outside one.
                ++malformed_;
                current_ = {};
                if (byte == TELNET_SB) {
                    state_ = State::sb_option;
                } else {
                    pass.push_back(static_cast<char>(TELNET_IAC));
                    pass.push_back(c);
                    state_ = is_negotiation(byte) ? State::negotiation : State::data;
                }
            }
            break;
        }
    }
    return state_ == State::overflowed ? Result::overflow : Result::ok;
}

}  // namespace bbshost
