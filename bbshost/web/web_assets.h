// web_assets.h - the browser terminal's page and the scripts and styles it
// loads, built into the program (bbshost/web/CMakeLists.txt embeds them):
// the page needs nothing from any other host, and the host needs no files
// beside it to serve it.
//
// xterm.js and its attach and fit add-ons come from the npm packages
// web/package.json pins (scripts/deps installs them in web/node_modules); a
// build made without them serves the page alone, which then says the
// terminal's scripts are missing.
#pragma once

#include <cstddef>
#include <string_view>

namespace bbshost {

struct WebAsset {
    std::string_view path;  // the URL path: "/", "/assets/xterm.js"
    std::string_view type;  // Content-Type
    std::string_view body;
};

// The asset served at PATH, or null.
const WebAsset *find_web_asset(std::string_view path);
// True when the build holds the terminal's scripts (xterm.js and add-ons).
bool web_terminal_built();

// The generated table (web_assets_data.cpp).
extern const WebAsset kWebAssetTable[];
extern const std::size_t kWebAssetCount;

}  // namespace bbshost
