// earnings.cpp - the board's earnings and their plots (earnings.h).
#include "bbshost/console/earnings.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "bbshost/accounts/ledger.h"
#include "bbshost/accounts/sql.h"
#include "bbshost/console/html_text.h"

namespace bbshost {
namespace {

std::string date_of(const CivilTime &t) { return fmt::format("{:04}-{:02}-{:02}", t.year, t.month, t.day); }

std::vector<EarningsCell> grouped(sqlite3 *db, const char *bucket, const std::string &from, const std::string &to) {
    sql::Statement query(db, fmt::format("SELECT {}, channel_group, class_name, SUM(charged) FROM ledger "
                                         "WHERE time >= ?1 AND time < ?2 AND kind <> {} "
                                         "GROUP BY 1, 2, 3 ORDER BY 1, 2, 3",
                                         bucket, LEDGER_CREDIT));
    query.bind(1, from).bind(2, to);
    std::vector<EarningsCell> cells;
    while (query.step())
        cells.push_back({query.text(0), static_cast<int16_t>(query.integer(1)), query.text(2), query.integer(3)});
    return cells;
}

int64_t total_of(const std::vector<EarningsCell> &cells) {
    int64_t total = 0;
    for (const EarningsCell &c : cells) total += c.credits;
    return total;
}

void write_cells(JsonWriter &json, const std::vector<EarningsCell> &cells) {
    json.begin_array();
    for (const EarningsCell &c : cells)
        json.begin_object()
            .member("bucket", c.bucket)
            .member("group", c.group)
            .member("class", c.class_name)
            .member("credits", c.credits)
            .end_object();
    json.end_array();
}

// Ten colours that stay apart; a series beyond them takes them again.
constexpr const char *kPalette[] = {"#4e79a7", "#f28e2b", "#59a14f", "#e15759", "#76b7b2",
                                    "#edc948", "#b07aa1", "#ff9da7", "#9c755f", "#bab0ac"};

}  // namespace

Earnings read_earnings(sqlite3 *db, const CivilTime &now) {
    Earnings e;
    e.today = date_of(now);
    for (int h = 0; h < 24; ++h) e.hours.push_back(fmt::format("{:02}", h));
    const CivilTime midnight = add_seconds(now, -(now.hour * 3600 + now.minute * 60 + now.second));
    for (int d = 29; d >= 0; --d) e.days.push_back(date_of(add_seconds(midnight, -int64_t(d) * 86400)));
    const std::string tomorrow = date_of(add_seconds(midnight, 86400 + 3600 * 2));  // past any short day
    e.hourly = grouped(db, "substr(time, 12, 2)", e.today, tomorrow);
    e.daily = grouped(db, "substr(time, 1, 10)", e.days.front(), tomorrow);
    e.total_today = total_of(e.hourly);
    e.total_days = total_of(e.daily);
    return e;
}

void write_earnings(JsonWriter &json, const Earnings &e) {
    json.begin_object().member("today", e.today).member("total_today", e.total_today)
        .member("total_30_days", e.total_days);
    json.key("hourly");
    write_cells(json, e.hourly);
    json.key("daily");
    write_cells(json, e.daily);
    json.end_object();
}

std::string earnings_svg(const Earnings &e, bool hourly, bool by_group) {
    const std::vector<std::string> &buckets = hourly ? e.hours : e.days;
    const std::vector<EarningsCell> &cells = hourly ? e.hourly : e.daily;
    const auto series_of = [by_group](const EarningsCell &c) {
        return by_group ? fmt::format("group {}", c.group) : c.class_name;
    };
    // The credits of each bucket and series, and each bucket's height.
    std::map<std::string, std::map<std::string, int64_t>> parts;
    std::map<std::string, int> series;
    for (const EarningsCell &c : cells) {
        parts[c.bucket][series_of(c)] += c.credits;
        series.emplace(series_of(c), 0);
    }
    int index = 0;
    for (auto &[name, colour] : series) colour = index++;
    int64_t highest = 1;
    for (const auto &[bucket, by_series] : parts) {
        int64_t sum = 0;
        for (const auto &[name, credits] : by_series) sum += std::max<int64_t>(credits, 0);
        highest = std::max(highest, sum);
    }
    constexpr int kLeft = 60, kTop = 30, kHeight = 220, kBar = 22, kGap = 4;
    const int width = kLeft + int(buckets.size()) * (kBar + kGap) + 20;
    const int legend_top = kTop + kHeight + 40;
    const int height = legend_top + 20 * int(std::max<std::size_t>(series.size(), 1)) + 10;
    const std::string name = fmt::format("{}-by-{}", hourly ? "hourly" : "daily", by_group ? "group" : "class");
    std::string svg = fmt::format("<svg class=\"plot\" data-plot=\"{0}\" xmlns=\"http://www.w3.org/2000/svg\" "
                                  "width=\"{1}\" height=\"{2}\" viewBox=\"0 0 {1} {2}\" font-family=\"sans-serif\" "
                                  "font-size=\"11\" role=\"img\">\n",
                                  name, width, height);
    fmt::format_to(std::back_inserter(svg), "<text class=\"title\" x=\"10\" y=\"16\" font-size=\"13\">{}</text>\n",
                   hourly ? fmt::format("Credits charged per hour on {}, by {}", e.today, by_group ? "channel group" : "class")
                          : fmt::format("Credits charged per day, last 30 days, by {}", by_group ? "channel group" : "class"));
    // The axis: 0 and the highest bar.
    fmt::format_to(std::back_inserter(svg),
                   "<line x1=\"{0}\" y1=\"{1}\" x2=\"{0}\" y2=\"{2}\" stroke=\"#333\"/>"
                   "<line x1=\"{0}\" y1=\"{2}\" x2=\"{3}\" y2=\"{2}\" stroke=\"#333\"/>\n"
                   "<text x=\"{4}\" y=\"{5}\" text-anchor=\"end\">{6}</text><text x=\"{4}\" y=\"{2}\" "
                   "text-anchor=\"end\">0</text>\n",
                   kLeft, kTop, kTop + kHeight, width - 10, kLeft - 4, kTop + 8, highest);
    for (std::size_t b = 0; b < buckets.size(); ++b) {
        const int x = kLeft + kGap + int(b) * (kBar + kGap);
        const std::string label = hourly ? buckets[b] : buckets[b].substr(8, 2);
        fmt::format_to(std::back_inserter(svg), "<text class=\"bucket\" x=\"{}\" y=\"{}\" text-anchor=\"middle\">{}</text>\n",
                       x + kBar / 2, kTop + kHeight + 14, label);
        auto found = parts.find(buckets[b]);
        if (found == parts.end()) continue;
        double y = kTop + kHeight;
        for (const auto &[series_name, credits] : found->second) {
            if (credits <= 0) continue;
            const double h = double(kHeight) * double(credits) / double(highest);
            y -= h;
            const std::string text = html_escaped(series_name);
            fmt::format_to(std::back_inserter(svg),
                           "<rect class=\"bar\" data-bucket=\"{}\" data-series=\"{}\" data-credits=\"{}\" x=\"{}\" "
                           "y=\"{:.1f}\" width=\"{}\" height=\"{:.1f}\" fill=\"{}\"><title>{} {}: {} credits</title></rect>\n",
                           html_escaped(buckets[b]), text, credits, x, y, kBar, h, kPalette[series[series_name] % 10],
                           html_escaped(buckets[b]), text, credits);
        }
    }
    if (series.empty())
        fmt::format_to(std::back_inserter(svg), "<text class=\"empty\" x=\"{}\" y=\"{}\">No charges.</text>\n", kLeft + 10,
                       legend_top);
    int row = 0;
    for (const auto &[series_name, colour] : series) {
        const int y = legend_top + 20 * row++;
        fmt::format_to(std::back_inserter(svg),
                       "<g class=\"series\" data-series=\"{0}\"><rect x=\"{1}\" y=\"{2}\" width=\"12\" height=\"12\" "
                       "fill=\"{3}\"/><text x=\"{4}\" y=\"{5}\">{0}</text></g>\n",
                       html_escaped(series_name), kLeft, y - 10, kPalette[colour % 10], kLeft + 18, y);
    }
    svg += "</svg>\n";
    return svg;
}

}  // namespace bbshost
