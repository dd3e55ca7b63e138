// fuzz_config.cpp - the configuration file reader and the check of how its
// parts fit together, on any bytes as bbshost.toml.
//
// Checked: the reader returns a configuration or throws ConfigError (a TOML
// syntax error included; any other exception ends the run as a crash); the
// error names the file; a configuration that reads has its values inside the
// documented bounds, and one that also passes the check has every channel
// range non-empty, inside 0..32767 and of a group 0 or above.
#include <string>

#include "bbshost/config/config_file.h"
#include "bbshost/runtime/host_config.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const std::filesystem::path file = "/fuzz/data/bbshost.toml";
    bbshost::HostConfig config;
    try {
        config = bbshost::parse_host_config(text, file, "/fuzz/modules");
    } catch (const bbshost::ConfigError &error) {
        fuzz::check(std::string_view(error.what()).find(file.string()) != std::string_view::npos,
                    "a configuration error that does not name the file");
        return 0;
    }
    fuzz::check(config.data_folder == file.parent_path(), "a data folder that is not the file's folder");
    for (const bbshost::ListenerConfig &listener : config.listeners) {
        fuzz::check(listener.port >= 1, "a listener on port 0");
        fuzz::check(listener.group >= 0, "a listener of a negative group");
    }
    fuzz::check(config.clock.speed >= 1.0, "a clock speed below 1");
    const std::vector<std::string> faults = bbshost::validate_host_config(config);
    if (!faults.empty()) return 0;
    const std::vector<bbshost::ChannelRange> ranges = bbshost::effective_channel_ranges(config);
    for (const bbshost::ChannelRange &range : ranges) {
        fuzz::check(range.first >= 0 && range.count >= 1, "an empty or negative channel range");
        fuzz::check(static_cast<int>(range.first) + range.count - 1 <= 32767,
                    "a channel range past channel 32767");
        fuzz::check(range.group >= 0, "a channel range of a negative group");
    }
    return 0;
}
