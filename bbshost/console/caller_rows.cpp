// caller_rows.cpp - who is on (caller_rows.h).
#include "bbshost/console/caller_rows.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "bbshost/sessions/channels.h"

namespace bbshost {

std::vector<CallerRow> collect_callers(const CallerSources &sources, const CivilTime &now) {
    std::vector<CallerRow> rows;
    collect_callers(sources, now, 0, channel_count, rows);
    return rows;
}

void collect_callers(const CallerSources &sources, const CivilTime &now, int first, int end,
                     std::vector<CallerRow> &rows) {
    std::map<std::pair<int16_t, std::string>, std::optional<TariffPrice>> prices;
    std::map<std::string, bool> post_paid;
    const int64_t now_seconds = civil_seconds(now);
    end = std::min<int>(end, channel_count);
    for (int16_t channel = static_cast<int16_t>(std::max(first, 0)); channel < end; ++channel) {
        const SessionRecord &session = session_of(channel);
        if (!is_logged_on(session.status)) continue;
        const AccountRecord &account = account_record_of(channel);
        CallerRow row;
        row.channel = channel;
        row.group = session.group;
        row.user_id.assign(account.user_id, strnlen(account.user_id, sizeof account.user_id));
        row.class_name.assign(account.class_name, strnlen(account.class_name, sizeof account.class_name));
        if (sources.line) {
            LineFacts facts = sources.line(channel);
            row.kind = std::move(facts.kind);
            row.idle_seconds = facts.idle_seconds;
        }
        if (sources.tariff_price) {
            auto key = std::make_pair(row.group, row.class_name);
            auto found = prices.find(key);
            if (found == prices.end()) found = prices.emplace(key, sources.tariff_price(row.group, row.class_name)).first;
            if (found->second) {
                row.rate = found->second->rate;
                row.surcharge = found->second->surcharge;
                row.per_minute = found->second->per_minute;
            }
        }
        if (sources.line_price)
            if (std::optional<int32_t> price = sources.line_price(channel)) row.per_minute = price;
        if (sources.post_paid) {
            auto found = post_paid.find(row.class_name);
            if (found == post_paid.end()) found = post_paid.emplace(row.class_name, sources.post_paid(row.class_name)).first;
            row.post_paid = found->second;
        }
        if (sources.balance) row.balance = sources.balance(row.user_id);
        if (row.balance && row.per_minute && *row.per_minute > 0 && !row.post_paid)
            row.minutes_left = *row.balance > 0 ? *row.balance / *row.per_minute : 0;
        if (auto since = sources.logged_on_since.find(channel); since != sources.logged_on_since.end())
            if (std::optional<CivilTime> at = parse_moment(since->second))
                row.seconds_on = std::max<int64_t>(0, now_seconds - civil_seconds(*at));
        rows.push_back(std::move(row));
    }
}

void write_caller_rows(JsonWriter &json, const std::vector<CallerRow> &rows) {
    json.begin_array();
    for (const CallerRow &r : rows) {
        json.begin_object()
            .member("channel", r.channel)
            .member("kind", r.kind)
            .member("group", r.group)
            .member("user", r.user_id)
            .member("class", r.class_name)
            .member("rate", r.rate)
            .member("surcharge", r.surcharge)
            .member("per_minute", r.per_minute)
            .member("balance", r.balance)
            .member("post_paid", r.post_paid)
            .member("minutes_left", r.minutes_left)
            .member("seconds_on", r.seconds_on)
            .member("idle_seconds", r.idle_seconds)
            .end_object();
    }
    json.end_array();
}

}  // namespace bbshost
