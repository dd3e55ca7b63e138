// week_grid_svg.cpp - the week grids as SVG (week_grid_svg.h).
#include "bbshost/console/week_grid_svg.h"

#include <fmt/format.h>

#include <array>
#include <map>

#include "bbshost/console/html_text.h"
#include "bbshost/tools/week_grid.h"

namespace bbshost {
namespace {

constexpr int kDayWidth = 90;
constexpr int kDayHeight = 480;  // the panel's height for 24 hours
constexpr int kLeft = 56;        // the time labels
constexpr int kPanelTop = 44;    // the panel's title and the day names
constexpr int kPanelGap = 24;
constexpr int kHeader = 70;      // the title and the legend
constexpr std::array<const char *, 7> kDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// Every rate of the picture with what it comes to per minute.
std::map<int32_t, int32_t> rate_scale(const std::vector<Tariff> &tariffs) {
    std::map<int32_t, int32_t> per_minute;
    for (const Tariff &tariff : tariffs)
        for (const TariffBand &band : tariff.steps())
            if (band.price) per_minute.emplace(band.price->rate, band.price->per_minute);
    return per_minute;
}

// A shade from pale (the lowest rate) to deep (the highest), as the PNG has it.
std::string shade(int32_t rate, const std::map<int32_t, int32_t> &scale) {
    const int32_t low = scale.begin()->first, high = scale.rbegin()->first;
    const double t = high > low ? double(rate - low) / double(high - low) : 0.5;
    const auto channel = [](double v) { return static_cast<int>(v * 255 + 0.5); };
    return fmt::format("#{:02x}{:02x}{:02x}", channel(0.92 - 0.62 * t), channel(0.95 - 0.45 * t),
                       channel(1.0 - 0.25 * t));
}

std::string clock_text(int minute) { return fmt::format("{:02}:{:02}", minute / 60, minute % 60); }

double y_of(int top, int minute) { return top + kPanelTop + double(kDayHeight) * minute / kMinutesPerDay; }

void panel(std::string &svg, const Tariff &tariff, const CivilTime &at, int top,
           const std::map<int32_t, int32_t> &scale) {
    const WeekGrid grid = week_grid(tariff);
    fmt::format_to(std::back_inserter(svg), "<g class=\"panel\" data-group=\"{}\">\n", tariff.group());
    fmt::format_to(std::back_inserter(svg), "<text class=\"panel-title\" x=\"{}\" y=\"{}\">Channel group {}{}</text>\n",
                   kLeft, top + 16, tariff.group(), tariff.barred() ? " (barred)" : "");
    for (int day = 0; day < 7; ++day)
        fmt::format_to(std::back_inserter(svg), "<text class=\"day\" x=\"{}\" y=\"{}\" text-anchor=\"middle\">{}</text>\n",
                       kLeft + day * kDayWidth + kDayWidth / 2, top + kPanelTop - 6, kDays[day]);
    for (const WeekGrid::Row &row : grid.rows) {
        const double y0 = y_of(top, row.from), y1 = y_of(top, row.to);
        fmt::format_to(std::back_inserter(svg), "<text class=\"time\" x=\"{}\" y=\"{:.1f}\" text-anchor=\"end\">{}</text>\n",
                       kLeft - 6, y0 + 10, clock_text(row.from));
        for (int day = 0; day < 7; ++day) {
            const std::optional<int32_t> &rate = row.rates[day];
            const int x = kLeft + day * kDayWidth;
            if (rate) {
                const auto per_minute = scale.find(*rate);
                const int32_t minute_price = per_minute == scale.end() ? 0 : per_minute->second;
                fmt::format_to(std::back_inserter(svg),
                               "<rect class=\"band\" data-day=\"{}\" data-from=\"{}\" data-to=\"{}\" data-rate=\"{}\" "
                               "data-per-minute=\"{}\" x=\"{}\" y=\"{:.1f}\" width=\"{}\" height=\"{:.1f}\" "
                               "fill=\"{}\" stroke=\"#778\" stroke-width=\"0.5\"><title>{} {}-{}: {} credits per "
                               "minute</title></rect>\n",
                               day, row.from, row.to, *rate, minute_price, x, y0, kDayWidth, y1 - y0,
                               shade(*rate, scale), kDays[day], clock_text(row.from), clock_text(row.to),
                               minute_price);
                if (y1 - y0 >= 14)
                    fmt::format_to(std::back_inserter(svg),
                                   "<text class=\"band-label\" x=\"{}\" y=\"{:.1f}\" text-anchor=\"middle\">{}</text>\n",
                                   x + kDayWidth / 2, (y0 + y1) / 2 + 4, minute_price);
            } else {
                fmt::format_to(std::back_inserter(svg),
                               "<rect class=\"band\" data-day=\"{}\" data-from=\"{}\" data-to=\"{}\" x=\"{}\" "
                               "y=\"{:.1f}\" width=\"{}\" height=\"{:.1f}\" fill=\"#eee\" stroke=\"#778\" "
                               "stroke-width=\"0.5\"><title>not known</title></rect>\n",
                               day, row.from, row.to, x, y0, kDayWidth, y1 - y0);
            }
        }
    }
    const int minute = at.hour * 60 + at.minute;
    const double y = y_of(top, minute);
    const int x = kLeft + at.weekday * kDayWidth;
    fmt::format_to(std::back_inserter(svg),
                   "<line class=\"now\" data-day=\"{}\" data-minute=\"{}\" x1=\"{}\" y1=\"{:.1f}\" x2=\"{}\" "
                   "y2=\"{:.1f}\" stroke=\"#d22\" stroke-width=\"2.5\"><title>now: {}</title></line>\n",
                   at.weekday, minute, x, y, x + kDayWidth, y, html_escaped(moment_label(at)));
    svg += "</g>\n";
}

}  // namespace

std::string week_grid_svg(const std::vector<Tariff> &tariffs, const CivilTime &at) {
    const int width = kLeft + 7 * kDayWidth + 20;
    const int panel_height = kPanelTop + kDayHeight + kPanelGap;
    const int height = kHeader + int(tariffs.size()) * panel_height + 10;
    std::string svg = fmt::format(
        "<svg class=\"week-grid\" xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{1}\" "
        "viewBox=\"0 0 {0} {1}\" font-family=\"sans-serif\" font-size=\"11\" role=\"img\">\n",
        width, height);
    fmt::format_to(std::back_inserter(svg), "<text class=\"title\" x=\"10\" y=\"18\" font-size=\"14\">Rates through the week from {}</text>\n",
                   html_escaped(moment_label(at)));
    const std::map<int32_t, int32_t> scale = rate_scale(tariffs);
    if (tariffs.empty() || scale.empty()) {
        svg += "<text class=\"empty\" x=\"10\" y=\"50\">No module tells its tariffs.</text>\n</svg>\n";
        return svg;
    }
    svg += "<text x=\"10\" y=\"42\">Credits per minute:</text>\n";
    int x = 130;
    for (const auto &[rate, per_minute] : scale) {
        fmt::format_to(std::back_inserter(svg),
                       "<g class=\"legend-entry\" data-rate=\"{}\" data-per-minute=\"{}\"><rect x=\"{}\" y=\"31\" "
                       "width=\"14\" height=\"14\" fill=\"{}\" stroke=\"#778\"/><text x=\"{}\" y=\"42\">{}</text></g>\n",
                       rate, per_minute, x, shade(rate, scale), x + 18, per_minute);
        x += 60;
    }
    for (std::size_t i = 0; i < tariffs.size(); ++i) panel(svg, tariffs[i], at, kHeader + int(i) * panel_height, scale);
    svg += "</svg>\n";
    return svg;
}

}  // namespace bbshost
