// transport_kinds.cpp - the listener kinds besides telnet, by name
// (caller_transport.h).
#include <map>

#include "bbshost/net/caller_transport.h"

namespace bbshost {
namespace {

std::map<std::string, TransportKindMaker> &kinds() {
    static std::map<std::string, TransportKindMaker> registered;
    return registered;
}

}  // namespace

bool register_transport_kind(const std::string &name, TransportKindMaker maker) {
    kinds()[name] = std::move(maker);
    return true;
}

const TransportKindMaker *transport_kind(const std::string &name) {
    const auto it = kinds().find(name);
    return it == kinds().end() ? nullptr : &it->second;
}

}  // namespace bbshost
