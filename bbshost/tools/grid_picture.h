// grid_picture.h - the week grids of `bbshost rates --png FILE` as one PNG
// picture drawn with cairo: a title with the host clock's moment, a legend
// of the rates (per 15-second tick and per minute), then a panel per channel
// group, the days side by side, the time of day downwards, each band a box
// shaded by its rate on one scale for all groups and labelled with it where
// there is room, and the time each band begins beside the panel.
#pragma once

#include <filesystem>
#include <vector>

#include "bbshost/clock/host_clock.h"
#include "bbshost/tools/tariff.h"

namespace bbshost {

// Draws the grids of TARIFFS (the week from AT) into FILE. Throws
// std::runtime_error naming FILE and cairo's reason when it cannot be
// written, and std::invalid_argument when TARIFFS is empty.
void write_grid_picture(const std::vector<Tariff> &tariffs, const CivilTime &at, const std::filesystem::path &file);

// The picture's size in pixels for COUNT panels.
struct PictureSize {
    int width = 0;
    int height = 0;
};
PictureSize grid_picture_size(std::size_t count);

}  // namespace bbshost
