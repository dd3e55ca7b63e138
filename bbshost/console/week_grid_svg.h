// week_grid_svg.h - the week grids of the console's rates page as one SVG
// picture drawn by the host: the same grids as `bbshost rates --png`
// (tools/week_grid.h), a panel per channel group with the days side by side
// and the time of day downwards, each band a box shaded on one scale for
// all groups, a legend of the rates in credits per minute, and the moment
// the week starts at marked on its day with a line.
//
// Elements a test or a script may look for: <svg class="week-grid">, one
// <g class="panel" data-group="G"> per group, in it one <rect class="band"
// data-day="D" data-from="MIN" data-to="MIN" data-rate="R"
// data-per-minute="P"> per box (no data-rate where the rate is not known),
// one <g class="legend-entry" data-rate="R"> per rate, and <line
// class="now" data-day="D" data-minute="MIN">. Every text is escaped.
#pragma once

#include <string>
#include <vector>

#include "bbshost/clock/host_clock.h"
#include "bbshost/tools/tariff.h"

namespace bbshost {

// The grids of TARIFFS for the week from AT. An empty list gives a picture
// that says there is nothing to show.
std::string week_grid_svg(const std::vector<Tariff> &tariffs, const CivilTime &at);

}  // namespace bbshost
