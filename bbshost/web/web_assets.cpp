// web_assets.cpp - looking the built-in page and scripts up.
#include "bbshost/web/web_assets.h"

namespace bbshost {

const WebAsset *find_web_asset(std::string_view path) {
    for (std::size_t i = 0; i < kWebAssetCount; ++i)
        if (kWebAssetTable[i].path == path) return &kWebAssetTable[i];
    return nullptr;
}

bool web_terminal_built() { return find_web_asset("/assets/xterm.js") != nullptr; }

}  // namespace bbshost
