// web_test_host.h - the net test host (net_test_host.h) with a web listener
// after its two telnet ones: listener 2, on 127.0.0.1 with a free port,
// channels 4 and on of group 2; and the little the web tests share.
#pragma once

#include <memory>
#include <string>

#include "bbshost/web/web_front.h"
#include "net_test_host.h"
#include "ws_client.h"

namespace bbshost::test {

inline constexpr std::size_t kWebListener = 2;

// OPTIONS with the web listener of CHANNELS channels added and the web
// front installed.
inline NetTestOptions with_web_listener(NetTestOptions options = {}, int16_t channels = 2) {
    ListenerConfig web;
    web.kind = "web";
    web.address = "127.0.0.1";
    web.port = 0;
    web.first_channel = static_cast<int16_t>(options.group1_channels + options.group2_channels);
    web.channel_count = channels;
    web.group = 2;
    options.more_listeners.push_back(web);
    std::function<void(NetOptions &)> before = options.net;
    options.net = [before](NetOptions &net) {
        net.fronts["web"] = web_front_maker();
        if (before) before(net);
    };
    return options;
}

// The origin of the web listener's page.
inline std::string page_origin(NetTestHost &host) {
    return "http://127.0.0.1:" + std::to_string(host.port(kWebListener));
}

// Turns HOST's loop and polls CLIENT until DONE or TIMEOUT_MS.
inline bool pump_ws(NetTestHost &host, WsClient &client, const std::function<bool()> &done, int timeout_ms = 5000) {
    return host.pump_until(
        [&] {
            client.poll();
            return done();
        },
        {}, timeout_ms);
}

// A browser caller that has logged in as USER and sees the host menu.
inline std::unique_ptr<WsClient> ws_logged_in(NetTestHost &host, const std::string &user) {
    auto client = std::make_unique<WsClient>(host.port(kWebListener), page_origin(host));
    client->resize(80, 24);
    if (!pump_ws(host, *client, [&] { return client->contains("User id: "); })) return nullptr;
    client->take();
    client->line(user);
    if (!pump_ws(host, *client, [&] { return client->contains("Password: "); })) return nullptr;
    client->take();
    client->line(host.password(user));
    if (!pump_ws(host, *client, [&] { return client->contains(kMenuPrompt); })) return nullptr;
    return client;
}

// Sends LINE and waits for EXPECT.
inline bool ws_say(NetTestHost &host, WsClient &client, const std::string &line, const std::string &expect) {
    client.line(line);
    return pump_ws(host, client, [&] { return client.contains(expect); });
}

}  // namespace bbshost::test
