// console_events.cpp - the live who-is-on streams (console_events.h).
#include "bbshost/console/console_events.h"

#include <chrono>
#include <cstring>
#include <string_view>

#include "bbshost/sessions/channels.h"

namespace bbshost {
namespace {

// FNV-1a over BYTES.
uint64_t mixed(uint64_t hash, const void *bytes, std::size_t size) {
    const auto *p = static_cast<const unsigned char *>(bytes);
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * 1099511628211ULL;
    return hash;
}

}  // namespace

ConsoleEvents::ConsoleEvents(Build rows, std::function<uint64_t()> signature)
    : rows_(std::move(rows)), signature_(std::move(signature)) {}

ConsoleEvents::~ConsoleEvents() { *alive_ = false; }

std::string ConsoleEvents::event_text(const std::string &json) { return event_text(std::string(json)); }

std::string ConsoleEvents::event_text(std::string &&json) {
    constexpr std::string_view head = "event: callers\ndata: ";
    std::string text = std::move(json);
    text.insert(0, head);
    text += "\n\n";
    return text;
}

bool ConsoleEvents::add(Send send) {
    if (streams_.size() >= kMostStreams) return false;
    rows_([this, alive = alive_, send = std::move(send)](std::string json) {
        if (!*alive) return;
        if (!json.empty() && send(event_text(std::move(json))) && streams_.size() < kMostStreams)
            streams_.push_back(send);
    });
    return true;
}

void ConsoleEvents::send_all(const std::string &text) {
    std::vector<Send> kept;
    for (Send &send : streams_)
        if (send(text)) kept.push_back(std::move(send));
    streams_ = std::move(kept);
}

namespace {

int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void ConsoleEvents::poll() {
    if (building_) return;  // the next poll looks again
    if (steady_ms() < next_build_) return;  // the last build's share of the time
    const uint64_t signature = signature_();
    const bool changed = !have_last_ || signature != last_;
    last_ = signature;
    have_last_ = true;
    if (streams_.empty()) return;
    if (changed) {
        building_ = true;
        const int64_t started = steady_ms();
        rows_([this, alive = alive_, started](std::string json) {
            if (!*alive) return;
            building_ = false;
            const int64_t ended = steady_ms();
            next_build_ = ended + kCostShare * (ended - started);
            if (!json.empty()) send_all(event_text(std::move(json)));
        });
        polls_ = 0;
    } else if (++polls_ >= 15) {
        send_all(": still here\n\n");
        polls_ = 0;
    }
}

uint64_t sessions_signature(int64_t newest) {
    uint64_t hash = 14695981039346656037ULL;
    hash = mixed(hash, &newest, sizeof newest);
    for (int16_t channel = 0; channel < channel_count; ++channel) {
        const SessionRecord &session = session_of(channel);
        hash = mixed(hash, &session.status, sizeof session.status);
        if (!is_logged_on(session.status)) continue;
        const AccountRecord &account = account_record_of(channel);
        hash = mixed(hash, &session.group, sizeof session.group);
        hash = mixed(hash, account.user_id, strnlen(account.user_id, sizeof account.user_id));
        hash = mixed(hash, account.class_name, strnlen(account.class_name, sizeof account.class_name));
    }
    return hash;
}

}  // namespace bbshost
