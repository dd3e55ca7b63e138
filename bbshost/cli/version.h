// version.h - the version of bbshost that `bbshost --version` prints.
#pragma once

#include <string_view>

namespace bbshost {

inline constexpr std::string_view BBSHOST_VERSION = "0.20.0";

}  // namespace bbshost
