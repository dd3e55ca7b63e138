// rates_grid_test.cpp - `bbshost rates DIR` on real data folders with the
// VELKO module: the week grid by the module's own rules (the start-up
// resolution at --at, the change minutes, the end of the week, two schedules
// at one minute), a class's price, a call's cost across price changes, the
// picture, and what the command refuses.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cairo.h>

#include <cstring>
#include <fstream>
#include <span>

#include "bbshost/core/temp_folder.h"
#include "bbshost/tools/grid_picture.h"
#include "rates_folder.h"

namespace rates_test {
namespace {

// Channel groups 1 and 2 with the week's schedules; classes VIP (surcharge
// 2) and LOCAL; NORMAL is moved to LOCAL on group 2; GUEST is barred there.
class PricedFolder : public testing::Test {
protected:
    PricedFolder() : folder({1, 2}) {
        folder.add(week_schedules(1));
        folder.add(week_schedules(2));
        folder.add_class("VIP");
        folder.add_class("LOCAL");
        folder.add(std::vector<ClassSurcharge>{surcharge("VIP", 2, 0), surcharge("GUEST", 0, 0x0002),
                                               surcharge("LOCAL", 0, 0)});
        folder.add(std::vector<ClassMapEntry>{class_map(2, "NORMAL", "LOCAL")});
    }
    RatesFolder folder;
};

TEST_F(PricedFolder, GridFollowsStartUpChangeMinutesWeekEndAndTheFirstOfTwoAtOneMinute) {
    // Started on Wednesday at 13:00 the host resolves Wednesday 12:00 (of the
    // two schedules there, 7 stored first); Saturday 00:01's weekend rate
    // lasts across the end of the week to Monday 08:00.
    EXPECT_EQ(folder.rates({"--group", "1", "--at", "2024-03-06 13:00"}),
              "Channel group 1: rates in force through the week from Wed 2024-03-06 13:00\n"
              "  From   To         Sun    Mon    Tue    Wed    Thu    Fri    Sat\n"
              "  00:00  00:01        1      1      2      2      2      2      2\n"
              "  00:01  08:00        1      1      2      2      2      2      1\n"
              "  08:00  12:00        1      4      4      4      4      4      1\n"
              "  12:00  18:00        1      4      4      7      4      4      1\n"
              "  18:00  24:00        1      2      2      2      2      2      1\n");
}

TEST_F(PricedFolder, FirstOfTwoSchedulesAtOneMinuteWhenTheHostStartsBeforeAtOrAfterIt) {
    // Before Wednesday 12:00 the minute comes as a change (the tick's
    // lookup); at it or after it the start-up resolution finds it. Either
    // way the first stored (7) counts, never the second (9).
    const char *starts[] = {"2024-03-06 11:00", "2024-03-06 12:00", "2024-03-06 17:59", "2024-03-10 10:00"};
    for (const char *at : starts) {
        const std::string grid = folder.rates({"--group", "1", "--at", at});
        EXPECT_NE(grid.find("        1      4      4      7      4      4      1\n"), std::string::npos) << at << grid;
        EXPECT_EQ(grid.find("      9"), std::string::npos) << at << grid;  // no cell of 9
    }
    // Started on Sunday, Saturday's weekend rate is in force, as before Monday 08:00.
    EXPECT_NE(folder.rates({"--group", "1", "--at", "2024-03-10 10:00"})
                  .find("  00:01  08:00        1      1      2      2      2      2      1\n"),
              std::string::npos);
}

TEST_F(PricedFolder, EveryServedGroupWithoutGroupOption) {
    const std::string out = folder.rates({"--at", "2024-03-06 13:00"});
    const std::size_t one = out.find("Channel group 1:"), two = out.find("Channel group 2:");
    ASSERT_NE(one, std::string::npos) << out;
    ASSERT_NE(two, std::string::npos) << out;
    EXPECT_LT(one, two);
}

TEST_F(PricedFolder, PriceForAClass) {
    struct Case {
        const char *group;
        const char *class_name;
        const char *at;
        const char *line;
    } cases[] = {
        {"1", "VIP", "2024-03-06 13:00",
         "Class VIP on channel group 1 at Wed 2024-03-06 13:00: rate 7 + surcharge 2, 36 credits per minute, "
         "until Wed 18:00, then 16.\n"},
        {"1", "vip", "2024-03-09 10:00",
         "Class VIP on channel group 1 at Sat 2024-03-09 10:00: rate 1 + surcharge 2, 12 credits per minute, "
         "until Mon 08:00, then 24.\n"},
        {"1", "NORMAL", "2024-03-06 13:00",
         "Class NORMAL on channel group 1 at Wed 2024-03-06 13:00: rate 7 + surcharge 0, 28 credits per minute, "
         "until Wed 18:00, then 8.\n"},
        {"2", "NORMAL", "2024-03-06 13:00",
         "Class NORMAL, charged as LOCAL on this group, on channel group 2 at Wed 2024-03-06 13:00: rate 7 + "
         "surcharge 0, 28 credits per minute, until Wed 18:00, then 8.\n"},
        {"2", "GUEST", "2024-03-06 13:00",
         "Class GUEST is barred on channel group 2: its callers are turned away at logon.\n"},
        {"1", "GUEST", "2024-03-06 13:00",
         "Class GUEST on channel group 1 at Wed 2024-03-06 13:00: rate 7 + surcharge 0, 28 credits per minute, "
         "until Wed 18:00, then 8.\n"},
    };
    for (const Case &c : cases) {
        const std::string out = folder.rates({"--group", c.group, "--class", c.class_name, "--at", c.at});
        EXPECT_NE(out.find(c.line), std::string::npos) << c.class_name << " on " << c.group << "\n" << out;
    }
}

TEST_F(PricedFolder, CostOfACallAcrossPriceChanges) {
    struct Case {
        const char *at;
        const char *minutes;
        std::vector<std::string> lines;
    } cases[] = {
        {"2024-03-08 17:30", "90",
         {"  Fri 2024-03-08 17:30  Fri 2024-03-08 18:00        30         24         720\n",
          "  Fri 2024-03-08 18:00  Fri 2024-03-08 19:00        60         16         960\n",
          "  Total: 1680 credits\n"}},
        // Across the end of the week, into Monday's day rate.
        {"2024-03-11 07:50", "20",
         {"  Mon 2024-03-11 07:50  Mon 2024-03-11 08:00        10         12         120\n",
          "  Mon 2024-03-11 08:00  Mon 2024-03-11 08:10        10         24         240\n",
          "  Total: 360 credits\n"}},
        // A whole week, round to next Wednesday's 12:00 at the first stored (7).
        {"2024-03-06 13:00", "10080",
         {"  Wed 2024-03-06 13:00  Wed 2024-03-06 18:00       300         36       10800\n",
          "  Sat 2024-03-09 00:01  Mon 2024-03-11 08:00      3359         12       40308\n",
          "  Wed 2024-03-13 12:00  Wed 2024-03-13 13:00        60         36        2160\n",
          "  Total: 176164 credits\n"}},
    };
    for (const Case &c : cases) {
        const std::string out =
            folder.rates({"--group", "1", "--class", "VIP", "--at", c.at, "--cost", c.minutes});
        EXPECT_NE(out.find(std::string("A call of ") + c.minutes + " minutes on channel group 1 from "), std::string::npos)
            << out;
        for (const std::string &line : c.lines) EXPECT_NE(out.find(line), std::string::npos) << line << out;
    }
    EXPECT_NE(folder.rates({"--group", "2", "--class", "GUEST", "--at", "2024-03-06 13:00", "--cost", "5"})
                  .find("Class GUEST is barred on channel group 2: no call can be made there.\n"),
              std::string::npos);
}

TEST_F(PricedFolder, PictureIsAPngOfOnePanelPerGroup) {
    const std::filesystem::path png = folder.cli().root() / "week.png";
    const std::string out = folder.rates({"--at", "2024-03-06 13:00", "--png", png.string()});
    EXPECT_NE(out.find("wrote " + png.string() + " (832 x 1164 pixels)"), std::string::npos) << out;
    std::ifstream in(png, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(bytes.size(), 33u);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(bytes.substr(12, 4), "IHDR");
    auto big_endian = [&](std::size_t at) {
        uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    EXPECT_EQ(big_endian(16), 832u);
    EXPECT_EQ(big_endian(20), 1164u);

    const CommandResult unwritable =
        folder.run({"rates", folder.dir(), "--png", (folder.cli().root() / "no" / "such.png").string()});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.err.find("such.png: cannot write the picture: No such file or directory"), std::string::npos)
        << unwritable.err;
    const CommandResult folder_named = folder.run({"rates", folder.dir(), "--png", folder.cli().root().string()});
    EXPECT_EQ(folder_named.status, 1);
    EXPECT_NE(folder_named.err.find("cannot write the picture: Is a directory"), std::string::npos) << folder_named.err;
}

// One tariff of a single rate all week on GROUP, asked on 2024-03-04.
bbshost::Tariff flat_tariff(int16_t group, int32_t rate) {
    TariffHead head{};
    head.group = group;
    head.status = TARIFF_CHARGED;
    const TariffStep step{0, 0, rate, 0, 4 * rate};
    bbshost::CivilTime monday{};
    monday.year = 2024, monday.month = 3, monday.day = 4, monday.weekday = 1;
    return bbshost::Tariff(head, std::span<const TariffStep>(&step, 1), monday);
}

TEST(GridPicture, OneShadeIsOneRateInEveryPanel) {
    // Alone in their panels a 4 and a 6 would each be the middle of their
    // own scale; on one scale they differ, and two 4s agree.
    const std::vector<bbshost::Tariff> tariffs{flat_tariff(1, 4), flat_tariff(2, 6), flat_tariff(3, 4)};
    bbshost::TempFolder folder{"grid"};
    const std::filesystem::path png = folder / "grid.png";
    bbshost::CivilTime at{};
    at.year = 2024, at.month = 3, at.day = 4, at.hour = 10, at.weekday = 1;
    bbshost::write_grid_picture(tariffs, at, png);
    cairo_surface_t *picture = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(picture), CAIRO_STATUS_SUCCESS);
    const bbshost::PictureSize size = bbshost::grid_picture_size(3);
    ASSERT_EQ(cairo_image_surface_get_width(picture), size.width);
    ASSERT_EQ(cairo_image_surface_get_height(picture), size.height);
    // Each panel's Wednesday at 18:00, well inside the one band of the day
    // and away from its label (which stands at the band's middle).
    const int panel_height = (size.height - bbshost::grid_picture_size(0).height) / 3;
    const auto pixel = [&](int panel) {
        const int x = 56 + 104 * 3 + 10;
        const int y = bbshost::grid_picture_size(0).height + panel * panel_height + 52 + 480 * 18 / 24;
        const unsigned char *row = cairo_image_surface_get_data(picture) + y * cairo_image_surface_get_stride(picture);
        uint32_t value = 0;
        std::memcpy(&value, row + 4 * x, 4);
        return value & 0xffffff;
    };
    EXPECT_EQ(pixel(0), pixel(2));
    EXPECT_NE(pixel(0), pixel(1));
    EXPECT_NE(pixel(0), 0xffffffu) << "not a cell";
    cairo_surface_destroy(picture);
    cairo_debug_reset_static_data();
}

TEST_F(PricedFolder, RefusesWhatItCannotAnswer) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *message;
    } cases[] = {
        {{"--cost", "10"}, 1, "--cost needs --class"},
        {{"--class", "VIP", "--cost", "0"}, 1, "--cost 0: expected 1 to 1000000 minutes"},
        {{"--at", "2024-03-06"}, 1, "--at \"2024-03-06\": expected a moment \"YYYY-MM-DD HH:MM\""},
        {{"--at", "2024-02-30 10:00"}, 1, "expected a moment"},
        {{"--class", "NOSUCH"}, 1, "--class NOSUCH: no such class"},
        {{"--class", "no good"}, 1, "--class \"no good\""},
        {{"--group", "x"}, 2, "--group"},
        {{"--group", "17"}, 2, "--group: Value 17 not in range 0 to 16"},
        {{"--group", "-1"}, 2, "--group: Value -1 not in range 0 to 16"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args{"rates", folder.dir()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CommandResult result = folder.run(args);
        EXPECT_EQ(result.status, c.status) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
    const CommandResult missing = folder.run({"rates", (folder.cli().root() / "nothing").string()});
    EXPECT_EQ(missing.status, 1);
}

}  // namespace
}  // namespace rates_test

namespace rates_test {
namespace {

TEST(RatesLimits, AWeekOfMoreChangesThanATariffHoldsEndsInNotKnown) {
    // Mondays and Tuesdays a change every minute from 00:01 to 01:40: from
    // Monday 00:00 (at Tuesday 01:40's rate 6) a tariff holds, as a price
    // plan does, the rate then, 126 changes and the step that says the rest
    // is not known: Monday's 100 and Tuesday's first 26, so from Tuesday
    // 00:27 on nothing is known.
    RatesFolder folder;
    std::vector<RateEntry> entries;
    for (int day = 1; day <= 2; ++day)
        for (int minute = 1; minute <= 100; ++minute)
            entries.push_back(rate(1, day, fmt::format("{:02}:{:02}", minute / 60, minute % 60).c_str(),
                                   minute % 2 != 0 ? 5 : 6));
    folder.add(entries);
    const std::string out =
        folder.rates({"--at", "2024-03-04 00:00", "--class", "NORMAL", "--cost", "10080"});
    for (const char *row : {"  00:00  00:01        ?      6      6      ?      ?      ?      ?\n",
                            "  00:26  00:27        ?      6      6      ?      ?      ?      ?\n",
                            "  00:27  00:28        ?      5      ?      ?      ?      ?      ?\n",
                            "  01:40  24:00        ?      6      ?      ?      ?      ?      ?\n"})
        EXPECT_NE(out.find(row), std::string::npos) << row << out.substr(0, 6000);
    EXPECT_NE(out.find("  the price after 1467 minutes is not known: the total is of those minutes only\n"),
              std::string::npos);
}

// A holiday in the week ahead: Friday 2024-03-08 kept as a Sunday.
class HolidayFolder : public PricedFolder {
protected:
    HolidayFolder() { EXPECT_EQ(folder.run({"holiday", "add", folder.dir(), "2024-03-08", "SUN"}).status, 0); }
};

TEST_F(HolidayFolder, TheHolidayHasTheRatesOfTheDayItIsKeptAs) {
    // No change on Sunday: Thursday evening's rate lasts all Friday, to
    // Saturday 00:01.
    EXPECT_EQ(folder.rates({"--group", "1", "--at", "2024-03-06 13:00"}),
              "Channel group 1: rates in force through the week from Wed 2024-03-06 13:00\n"
              "  From   To         Sun    Mon    Tue    Wed    Thu    Fri    Sat\n"
              "  00:00  00:01        1      1      2      2      2      2      2\n"
              "  00:01  08:00        1      1      2      2      2      2      1\n"
              "  08:00  12:00        1      4      4      4      4      2      1\n"
              "  12:00  18:00        1      4      4      7      4      2      1\n"
              "  18:00  24:00        1      2      2      2      2      2      1\n");
    struct Case {
        const char *at;
        const char *line;
    } prices[] = {
        {"2024-03-07 20:00",
         "Class VIP on channel group 1 at Thu 2024-03-07 20:00: rate 2 + surcharge 2, 16 credits per minute, until "
         "Sat 00:01, then 12.\n"},
        // Started on the holiday itself, the start-up resolution looks back
        // as on a Sunday, to Saturday 00:01's weekend rate.
        {"2024-03-08 09:00",
         "Class VIP on channel group 1 at Fri 2024-03-08 09:00: rate 1 + surcharge 2, 12 credits per minute, until "
         "Mon 08:00, then 24.\n"},
    };
    for (const Case &c : prices) {
        const std::string price = folder.rates({"--group", "1", "--class", "VIP", "--at", c.at});
        EXPECT_NE(price.find(c.line), std::string::npos) << price;
    }
    const std::string cost = folder.rates({"--group", "1", "--class", "VIP", "--at", "2024-03-07 17:30", "--cost", "1000"});
    for (const char *line : {"  Thu 2024-03-07 17:30  Thu 2024-03-07 18:00        30         24         720\n",
                             "  Thu 2024-03-07 18:00  Fri 2024-03-08 10:10       970         16       15520\n",
                             "  Total: 16240 credits\n"})
        EXPECT_NE(cost.find(line), std::string::npos) << line << cost;
    // Once the holiday is past the week ahead, Friday is a Friday again.
    EXPECT_NE(folder.rates({"--group", "1", "--at", "2024-03-09 13:00"})
                  .find("  08:00  12:00        1      4      4      4      4      4      1\n"),
              std::string::npos);
}

}  // namespace
}  // namespace rates_test
