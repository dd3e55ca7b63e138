// module_registry.h - the modules the host runs: loading a plug-in (a shared
// object exporting _INIT__<NAME>) or taking a statically linked init routine,
// registering its description, running its init routine, the register_module
// service, and shutting every module down.
//
// A module is known by its NAME (e.g. "HELLO"): its plug-in file is
// <NAME>.so in the module folder, its init routine _INIT__<NAME>, its
// description file <NAME>.MDF in the data folder. Module numbers are 1, 2, ...
// in the order the modules register.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bbs/host_session.h"

namespace bbshost {

using InitRoutine = void (*)();

// Start-up of a module failed; what() says which module and why (every
// failure a service recorded, one per line).
class ModuleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A loaded plug-in: the dlopen handle is closed when this is destroyed.
class Plugin {
public:
    // Loads PATH and finds _INIT__<NAME> in it. Throws ModuleError naming the
    // path and dlerror() when the file cannot be loaded or lacks the routine
    // (after closing what was opened); the message is also logged on stderr.
    Plugin(const std::filesystem::path &path, const std::string &name);
    ~Plugin();
    Plugin(Plugin &&other) noexcept;
    Plugin &operator=(Plugin &&) = delete;
    Plugin(const Plugin &) = delete;

    InitRoutine init() const { return init_; }

private:
    void *handle_ = nullptr;
    InitRoutine init_ = nullptr;
};

// Checks that NAME can name a module: 1 to 8 characters A-Z, 0-9, '_'.
bool valid_module_name(const std::string &name);

// Starts module NAME: registers its description (NAME.MDF of the data
// folder), checks the record files it declares (module_files.h; when a
// database is active) and that no module started before declares the same
// file or menu key, then runs INIT through call_for_host. Throws ModuleError
// when the description cannot be read or a check fails, when INIT registers
// no module record, or when
// any service recorded a failure during INIT (host_failures(), which is
// cleared first); the module's record, if registered, is then dropped again.
// Returns the module's number.
int16_t start_module(const std::string &name, InitRoutine init);

// Calls the shutdown routine (slot 8) of every started module once, in the
// order they started, each through call_for_host; then forgets them. A second
// call does nothing.
void shut_down_modules();

// The record of module NUMBER, or null.
ModuleRecord *module_record(int16_t number);
// The number of the module called NAME, or 0.
int16_t module_number(const std::string &name);
// The names of the started modules, by number (index 0 is module 1).
std::vector<std::string> module_names();
int16_t module_count();

}  // namespace bbshost
