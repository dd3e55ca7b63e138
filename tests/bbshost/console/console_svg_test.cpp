// console_svg_test.cpp - the pictures the host draws for the console: the
// week grid and the earnings plots, checked by their elements; the
// earnings read from a real ledger.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <regex>
#include <span>

#include "bbshost/accounts/account_schema.h"
#include "bbshost/accounts/ledger.h"
#include "bbshost/console/earnings.h"
#include "bbshost/console/week_grid_svg.h"
#include "bbshost/core/temp_folder.h"

namespace bbshost {
namespace {

CivilTime moment(const char *text) { return *parse_moment(text); }

Tariff tariff_of(int16_t group, std::vector<TariffStep> steps) {
    TariffHead head{};
    head.group = group;
    head.status = TARIFF_CHARGED;
    return Tariff(head, std::span<const TariffStep>(steps), moment("2024-03-04 00:00:00"));
}

// The elements of SVG that match the element pattern (e.g. `rect class="band"[^>]*`).
std::vector<std::string> elements(const std::string &svg, const std::string &pattern) {
    std::vector<std::string> found;
    const std::regex re("<" + pattern + ">");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), re); it != std::sregex_iterator(); ++it)
        found.push_back(it->str());
    return found;
}

std::string attribute(const std::string &element, const std::string &name) {
    const std::regex re(" " + name + "=\"([^\"]*)\"");
    std::smatch m;
    return std::regex_search(element, m, re) ? m[1].str() : std::string("(none)");
}

TEST(ConsoleWeekGrid, PanelsBandsLegendAndTheMomentAreThere) {
    // Group 1: 4 on Mondays 08:00-18:00, else 1; group 2: 6 all week.
    const std::vector<Tariff> tariffs{
        tariff_of(1, {{0, 0, 1, 0, 4}, {0, 480, 4, 0, 16}, {0, 1080, 1, 0, 4}}),
        tariff_of(2, {{0, 0, 6, 0, 24}}),
    };
    const std::string svg = week_grid_svg(tariffs, moment("2024-03-04 10:00:00"));
    ASSERT_EQ(elements(svg, "svg class=\"week-grid\"[^>]*").size(), 1u);
    const std::vector<std::string> panels = elements(svg, "g class=\"panel\"[^>]*");
    ASSERT_EQ(panels.size(), 2u);
    EXPECT_EQ(attribute(panels[0], "data-group"), "1");
    EXPECT_EQ(attribute(panels[1], "data-group"), "2");
    // Group 1's Monday day band, and every band of group 2 at 6.
    std::map<std::string, std::string> fill_of_rate;
    int day_bands = 0, bands = 0;
    for (const std::string &band : elements(svg, "rect class=\"band\"[^>]*")) {
        ++bands;
        fill_of_rate[attribute(band, "data-rate")] = attribute(band, "fill");
        if (attribute(band, "data-rate") == "4") {
            ++day_bands;
            EXPECT_EQ(attribute(band, "data-day"), "1");
            EXPECT_EQ(attribute(band, "data-from"), "480");
            EXPECT_EQ(attribute(band, "data-to"), "1080");
            EXPECT_EQ(attribute(band, "data-per-minute"), "16");
        }
    }
    EXPECT_EQ(day_bands, 1);
    EXPECT_EQ(bands, 3 * 7 + 7);  // three bands of the day in group 1, one in group 2, each day
    // One scale for both groups: a legend entry per rate, each in its band's shade.
    const std::vector<std::string> legend = elements(svg, "g class=\"legend-entry\"[^>]*");
    ASSERT_EQ(legend.size(), 3u);
    for (const std::string &entry : legend) EXPECT_EQ(fill_of_rate.count(attribute(entry, "data-rate")), 1u) << entry;
    EXPECT_NE(fill_of_rate["1"], fill_of_rate["6"]);
    const std::vector<std::string> now = elements(svg, "line class=\"now\"[^>]*");
    ASSERT_EQ(now.size(), 2u);  // in each panel
    EXPECT_EQ(attribute(now[0], "data-day"), "1");
    EXPECT_EQ(attribute(now[0], "data-minute"), "600");
}

TEST(ConsoleWeekGrid, NoTariffIsSaidSo) {
    const std::string svg = week_grid_svg({}, moment("2024-03-04 10:00:00"));
    EXPECT_EQ(elements(svg, "g class=\"panel\"[^>]*").size(), 0u);
    EXPECT_NE(svg.find("No module tells its tariffs."), std::string::npos);
}

struct Ledger {
    Ledger() {
        EXPECT_EQ(sqlite3_open((folder / "host.db").c_str(), &db), SQLITE_OK);
        create_account_schema(db);
    }
    ~Ledger() { sqlite3_close(db); }
    void charge(const char *time, int16_t group, const char *class_name, int64_t charged, int16_t kind = CHARGE_TIME) {
        LedgerRow row;
        row.time = time;
        row.channel = kind == LEDGER_CREDIT ? -1 : 0;
        row.user_id = "Anna";
        row.class_name = class_name;
        row.channel_group = group;
        row.amount = row.charged = charged;
        row.kind = kind;
        write_ledger_row(db, row);
    }
    TempFolder folder{"earnings"};
    sqlite3 *db = nullptr;
};

TEST(ConsoleEarnings, ChargesAreSummedPerHourAndDayByGroupAndClass) {
    Ledger ledger;
    ledger.charge("2024-03-04 09:00:15", 1, "NORMAL", 5);
    ledger.charge("2024-03-04 09:59:45", 1, "NORMAL", 5);
    ledger.charge("2024-03-04 10:00:00", 2, "LOCAL", 6);
    ledger.charge("2024-03-03 23:59:59", 1, "NORMAL", 20);
    ledger.charge("2024-03-04 09:30:00", 1, "NORMAL", -500, LEDGER_CREDIT);  // a sysop's credit: no earning
    ledger.charge("2024-02-03 12:00:00", 1, "NORMAL", 99);                   // 31 days before
    ledger.charge("2024-03-05 00:00:00", 1, "NORMAL", 77);                   // tomorrow
    const Earnings e = read_earnings(ledger.db, moment("2024-03-04 10:30:00"));
    EXPECT_EQ(e.today, "2024-03-04");
    EXPECT_EQ(e.days.front(), "2024-02-04");
    EXPECT_EQ(e.days.back(), "2024-03-04");
    EXPECT_EQ(e.total_today, 16);
    EXPECT_EQ(e.total_days, 36);
    std::map<std::string, int64_t> hourly;
    for (const EarningsCell &cell : e.hourly) hourly[cell.bucket + " " + std::to_string(cell.group) + " " + cell.class_name] = cell.credits;
    EXPECT_EQ(hourly, (std::map<std::string, int64_t>{{"09 1 NORMAL", 10}, {"10 2 LOCAL", 6}}));

    const std::string by_group = earnings_svg(e, true, true);
    EXPECT_EQ(elements(by_group, "svg class=\"plot\" data-plot=\"hourly-by-group\"[^>]*").size(), 1u);
    int64_t drawn = 0;
    for (const std::string &bar : elements(by_group, "rect class=\"bar\"[^>]*")) drawn += std::stoll(attribute(bar, "data-credits"));
    EXPECT_EQ(drawn, 16);
    EXPECT_EQ(elements(by_group, "g class=\"series\"[^>]*").size(), 2u);
    const std::string by_class = earnings_svg(e, false, false);
    std::vector<std::string> bars = elements(by_class, "rect class=\"bar\"[^>]*");
    ASSERT_EQ(bars.size(), 3u);  // NORMAL on the 3rd and the 4th, LOCAL on the 4th
    EXPECT_EQ(attribute(bars[0], "data-bucket"), "2024-03-03");
    EXPECT_EQ(attribute(bars[0], "data-series"), "NORMAL");
    EXPECT_EQ(attribute(bars[0], "data-credits"), "20");
}

TEST(ConsoleEarnings, SeriesNamesAreEscaped) {
    Earnings e;
    e.today = "2024-03-04";
    e.hours = {"09"};
    e.hourly = {{"09", 1, "<b>&\"", 5}};
    const std::string svg = earnings_svg(e, true, false);
    EXPECT_EQ(svg.find("<b>"), std::string::npos);
    EXPECT_NE(svg.find("&lt;b&gt;&amp;&quot;"), std::string::npos);
}

}  // namespace
}  // namespace bbshost
