// config_faults.h - what the config tests read bbshost.toml texts with, and
// their tables of faulty texts with the message each must give.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "bbshost/config/config_file.h"

namespace bbshost::test {

inline const std::filesystem::path kConfigFile = "/srv/bbs/bbshost.toml";
inline const std::filesystem::path kModulesFolder = "/opt/bbshost/modules";

// The message parsing TEXT as kConfigFile gives, or "" when it is accepted.
inline std::string config_fault(std::string_view text) {
    try {
        parse_host_config(text, kConfigFile, kModulesFolder);
        return "";
    } catch (const ConfigError &error) {
        return error.what();
    }
}

// A faulty text and what its message must hold.
struct ConfigFault {
    const char *text;
    const char *message;
};

// Expects every text of FAULTS refused, its message holding the case's.
inline void expect_config_faults(std::span<const ConfigFault> faults) {
    for (const ConfigFault &fault : faults) {
        const std::string message = config_fault(fault.text);
        if (message.empty()) {
            ADD_FAILURE() << "accepted:\n" << fault.text;
            continue;
        }
        EXPECT_NE(message.find(fault.message), std::string::npos)
            << "text:\n" << fault.text << "message: " << message;
    }
}

}  // namespace bbshost::test
