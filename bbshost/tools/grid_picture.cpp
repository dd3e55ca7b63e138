// grid_picture.cpp - week grids drawn with cairo (grid_picture.h).
#include "bbshost/tools/grid_picture.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "bbshost/prices/price_plan.h"
#include "bbshost/prices/price_plan_text.h"
#include "bbshost/tools/week_grid.h"

namespace bbshost {
namespace {

constexpr double kLeft = 56;         // room for the hour labels
constexpr double kTop = 52;          // the panel's heading and the day names
constexpr double kDayWidth = 104;
constexpr double kDayHeight = 480;   // 1440 minutes, 3 a pixel
constexpr double kRight = 48;        // room for the change times
constexpr double kHeader = 60;       // the picture's title and the legend
constexpr double kBottom = 20;
// 52 + 480 + 20 = 552 pixels; panel number i starts at 552 * i.
constexpr double kPanelHeight = kTop + kDayHeight + kBottom;

struct SurfaceFree {
    void operator()(cairo_surface_t *s) const { cairo_surface_destroy(s); }
};
struct ContextFree {
    void operator()(cairo_t *c) const { cairo_destroy(c); }
};

// Minute 540 (09:00) lies 480 * 540 / 1440 = 180 pixels into the day, at top + 232. The
// multiplication by a double comes first, so no fraction is lost to integer division.
double y_of(double top, int minute) { return top + kTop + kDayHeight * minute / kMinutesPerDay; }

// The rates of every panel on one scale, so that one shade is one rate
// wherever it stands; with the per-minute price each rate comes to.
struct RateScale {
    int32_t lowest = 0;
    int32_t highest = 0;
    std::map<int32_t, int32_t> per_minute;  // rate -> credits per minute
};

RateScale rate_scale(const std::vector<Tariff> &tariffs) {
    RateScale scale;
    for (const Tariff &tariff : tariffs)
        for (const TariffBand &band : tariff.steps())
            if (band.price) scale.per_minute.emplace(band.price->rate, band.price->per_minute);
    if (!scale.per_minute.empty()) {
        scale.lowest = scale.per_minute.begin()->first;
        scale.highest = scale.per_minute.rbegin()->first;
    }
    return scale;
}

// A shade from pale (the lowest rate of the picture) to deep (the highest).
void set_shade(cairo_t *cr, int32_t rate, const RateScale &scale) {
    const double t = scale.highest > scale.lowest ? double(rate - scale.lowest) / double(scale.highest - scale.lowest)
                                                  : 0.5;
    cairo_set_source_rgb(cr, 0.92 - 0.62 * t, 0.95 - 0.45 * t, 1.0 - 0.25 * t);
}

// cairo places text by its origin on the baseline, not by a corner of its box. Taking off the
// bearings as well as half the size puts the middle of the inked area at X, Y.
void centred_text(cairo_t *cr, const std::string &text, double x, double y) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    cairo_move_to(cr, x - extents.width / 2 - extents.x_bearing, y - extents.height / 2 - extents.y_bearing);
    cairo_show_text(cr, text.c_str());
}

// The picture's title (the host clock's moment the week starts at) and a
// legend of the shades: each rate, in credits per 15-second tick, with what
// it comes to per minute.
void draw_header(cairo_t *cr, const RateScale &scale, const CivilTime &at) {
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 15);
    cairo_move_to(cr, kLeft, 22);
    const std::string title = fmt::format("Rates in force for the week from {} (host clock)", moment_label(at));
    cairo_show_text(cr, title.c_str());

    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 11);
    cairo_move_to(cr, kLeft, 44);
    cairo_show_text(cr, "Rate per 15-second tick (per minute):");
    cairo_text_extents_t extents;
    cairo_text_extents(cr, "Rate per 15-second tick (per minute):", &extents);
    double x = kLeft + extents.x_advance + 10;
    const double right = kLeft + 7 * kDayWidth + kRight;
    // As many rates as fit, spread over the scale when there are more.
    std::vector<std::pair<int32_t, int32_t>> shown(scale.per_minute.begin(), scale.per_minute.end());
    constexpr std::size_t kMostShown = 8;
    if (shown.size() > kMostShown) {
        std::vector<std::pair<int32_t, int32_t>> spread;
        for (std::size_t i = 0; i < kMostShown; ++i) spread.push_back(shown[i * (shown.size() - 1) / (kMostShown - 1)]);
        shown = std::move(spread);
    }
    for (const auto &[rate, per_minute] : shown) {
        const std::string label = fmt::format("{} ({})", rate, per_minute);
        cairo_text_extents(cr, label.c_str(), &extents);
        if (x + 18 + extents.x_advance > right) break;
        set_shade(cr, rate, scale);
        cairo_rectangle(cr, x, 34, 14, 14);
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        cairo_move_to(cr, x + 18, 45);
        cairo_show_text(cr, label.c_str());
        x += 18 + extents.x_advance + 12;
    }
}

void draw_panel(cairo_t *cr, const Tariff &tariff, const CivilTime &at, const RateScale &scale, double top) {
    const WeekGrid grid = week_grid(tariff);

    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 14);
    cairo_move_to(cr, kLeft, top + 20);
    const std::string heading =
        fmt::format("Channel group {}: rates in force through the week from {}", tariff.group(), moment_label(at));
    cairo_show_text(cr, heading.c_str());

    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 12);
    for (int day = 0; day < 7; ++day)
        centred_text(cr, day_name(day), kLeft + kDayWidth * (day + 0.5), top + kTop - 10);

    for (const WeekGrid::Row &row : grid.rows) {
        const double y0 = y_of(top, row.from), y1 = y_of(top, row.to);
        for (int day = 0; day < 7; ++day) {
            const double x0 = kLeft + kDayWidth * day;
            const std::optional<int32_t> &rate = row.rates[std::size_t(day)];
            if (rate)
                set_shade(cr, *rate, scale);
            else
                cairo_set_source_rgb(cr, 0.8, 0.8, 0.8);
            cairo_rectangle(cr, x0, y0, kDayWidth, y1 - y0);
            cairo_fill(cr);
            if (y1 - y0 >= 13) {
                cairo_set_source_rgb(cr, 0, 0, 0);
                centred_text(cr, rate ? fmt::format("{}", *rate) : std::string("?"), x0 + kDayWidth / 2,
                             (y0 + y1) / 2);
            }
        }
        // The band's start, between the hour labels.
        cairo_set_source_rgba(cr, 0, 0, 0, 0.55);
        cairo_set_line_width(cr, 1);
        cairo_move_to(cr, kLeft, y0 + 0.5);
        cairo_line_to(cr, kLeft + 7 * kDayWidth, y0 + 0.5);
        cairo_stroke(cr);
    }
    // The time each band begins, on the right, where there is room.
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_font_size(cr, 10);
    double last_label = -1e9;
    for (const WeekGrid::Row &row : grid.rows) {
        const double y = y_of(top, row.from);
        if (row.from == 0 || y - last_label < 11) continue;
        cairo_move_to(cr, kLeft + 7 * kDayWidth + 6, y + 4);
        cairo_show_text(cr, fmt::format("{:02}:{:02}", row.from / 60, row.from % 60).c_str());
        last_label = y;
    }

    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_font_size(cr, 10);
    for (int hour = 0; hour <= 24; hour += 3) {
        const double y = y_of(top, hour * 60);
        cairo_move_to(cr, 8, y + 4);
        cairo_show_text(cr, fmt::format("{:02}:00", hour).c_str());
        cairo_move_to(cr, kLeft - 6, y + 0.5);
        cairo_line_to(cr, kLeft, y + 0.5);
        cairo_stroke(cr);
    }
    cairo_set_line_width(cr, 1);
    for (int day = 0; day <= 7; ++day) {
        cairo_move_to(cr, kLeft + kDayWidth * day + 0.5, top + kTop);
        cairo_line_to(cr, kLeft + kDayWidth * day + 0.5, top + kTop + kDayHeight);
        cairo_stroke(cr);
    }
    cairo_rectangle(cr, kLeft + 0.5, top + kTop + 0.5, 7 * kDayWidth, kDayHeight);
    cairo_stroke(cr);
}

// The fonts the labels were drawn with are let go once the picture is made:
// cairo's font caches, then fontconfig's, which nothing else in the host
// uses. A picture is drawn once a command, so nothing is kept for the next.
struct FontRelease {
    FontRelease() = default;
    // Not copyable, since each copy would run the release again in its destructor.
    FontRelease(const FontRelease &) = delete;
    FontRelease &operator=(const FontRelease &) = delete;
    ~FontRelease() {
        // cairo allows this call only when no cairo object is alive any more. It also drops
        // cairo's hold on fontconfig's data, so it has to come before FcFini().
        cairo_debug_reset_static_data();
        FcFini();
    }
};

struct FileClose {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

// Where cairo's PNG writer puts its bytes, and the first write error met.
struct PngSink {
    std::FILE *file;
    int error;
};

cairo_status_t write_png_bytes(void *closure, const unsigned char *data, unsigned int length) {
    auto *sink = static_cast<PngSink *>(closure);
    if (std::fwrite(data, 1, length, sink->file) == length) return CAIRO_STATUS_SUCCESS;
    sink->error = errno ? errno : EIO;
    return CAIRO_STATUS_WRITE_ERROR;
}

void draw_picture(const std::vector<Tariff> &tariffs, const CivilTime &at, const std::filesystem::path &file) {
    const PictureSize size = grid_picture_size(tariffs.size());
    std::unique_ptr<cairo_surface_t, SurfaceFree> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.width, size.height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error(fmt::format("{}: cannot make a picture of {} x {}: {}", file.string(), size.width,
                                             size.height, cairo_status_to_string(cairo_surface_status(surface.get()))));
    std::unique_ptr<cairo_t, ContextFree> cr(cairo_create(surface.get()));
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
    const RateScale scale = rate_scale(tariffs);
    draw_header(cr.get(), scale, at);
    for (std::size_t i = 0; i < tariffs.size(); ++i)
        draw_panel(cr.get(), tariffs[i], at, scale, kHeader + kPanelHeight * double(i));
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error(
            fmt::format("{}: cannot draw the grid: {}", file.string(), cairo_status_to_string(cairo_status(cr.get()))));
    cairo_surface_flush(surface.get());
    // The file is opened and written here rather than by cairo, whose own
    // error ("error while writing to output stream") never says why.
    std::unique_ptr<std::FILE, FileClose> out(std::fopen(file.c_str(), "wb"));
    if (!out) throw std::runtime_error(fmt::format("{}: cannot write the picture: {}", file.string(), std::strerror(errno)));
    PngSink sink{out.get(), 0};
    const cairo_status_t written = cairo_surface_write_to_png_stream(surface.get(), write_png_bytes, &sink);
    const int closed = std::fclose(out.release()) == 0 ? 0 : errno;
    const int fault = sink.error ? sink.error : closed;
    if (written != CAIRO_STATUS_SUCCESS || fault)
        throw std::runtime_error(fmt::format("{}: cannot write the picture: {}", file.string(),
                                             fault ? std::strerror(fault) : cairo_status_to_string(written)));
}

}  // namespace

PictureSize grid_picture_size(std::size_t count) {
    return {int(kLeft + 7 * kDayWidth + kRight), int(kHeader + kPanelHeight * double(count))};
}

void write_grid_picture(const std::vector<Tariff> &tariffs, const CivilTime &at, const std::filesystem::path &file) {
    if (tariffs.empty()) throw std::invalid_argument("no grid to draw");
    // Lives in this function and not in draw_picture(), whose surface and context are destroyed by
    // the time it returns or throws. Only then does this destructor run.
    const FontRelease release;  // once every cairo object of the drawing is gone
    draw_picture(tariffs, at, file);
}

}  // namespace bbshost
