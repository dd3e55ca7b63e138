// module_registry.cpp - loading, starting and shutting down modules, and the
// register_module service.
#include "bbshost/modules/module_registry.h"

#include <dlfcn.h>
#include <fmt/format.h>

#include <cstring>
#include <map>

#include "bbshost/core/host_context.h"
#include "bbshost/core/host_core.h"
#include "bbshost/messages/module_description.h"
#include "bbshost/modules/module_files.h"
#include "bbshost/modules/routine_call.h"

namespace bbshost {
namespace {

// Loads plug-ins, runs module init routines and keeps the table of started modules, in which a
// module's number is its position plus one. start_module notes the name in the table and runs the
// init routine; register_module, called from inside that routine, appends an entry under the noted
// name. start_module then judges the outcome by the table's growth and the recorded host failures,
// and undoes a failed start by cutting the table back to its earlier length. Entries hold bare
// pointers to the modules' records, so a plug-in must stay loaded until shut_down_modules has run.
struct Module {
    std::string name;
    ModuleRecord *record = nullptr;
    bool shut_down = false;
};

struct ModuleTable final : ServiceState {
    std::vector<Module> modules;  // module number n is modules[n - 1]
    std::string starting;         // the module whose init routine runs
};

ModuleTable &modules() { return host_context().get<ModuleTable>(Service::modules); }

}  // namespace

// The name becomes part of a file name and of a symbol, so "HELLO" passes while "hello" and any
// nine-character name do not.
bool valid_module_name(const std::string &name) {
    if (name.empty() || name.size() > 8) return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

Plugin::Plugin(const std::filesystem::path &path, const std::string &name) {
    dlerror();
    // RTLD_NOW makes an unresolved function fail here rather than at its first call; RTLD_LOCAL
    // keeps one plug-in's symbols from satisfying another's.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char *why = dlerror();
        const std::string message =
            fmt::format("module {}: cannot load {}: {}", name, path.string(), why ? why : "unknown error");
        host_log(message);
        throw ModuleError(message);
    }
    const std::string symbol = "_INIT__" + name;
    // Clears any older error, since the dlerror() after dlsym would otherwise report it as a
    // failed lookup.
    dlerror();
    void *address = dlsym(handle_, symbol.c_str());
    const char *why = dlerror();
    if (!address || why) {
        const std::string message = fmt::format("module {}: {} has no init routine {}: {}", name, path.string(),
                                                symbol, why ? why : "the symbol is null");
        host_log(message);
        // A constructor that throws gets no destructor call, so the handle is closed here. The
        // message already holds its own copy of the dlerror() text.
        dlclose(handle_);
        handle_ = nullptr;
        throw ModuleError(message);
    }
    init_ = reinterpret_cast<InitRoutine>(address);
}

Plugin::~Plugin() {
    if (handle_) dlclose(handle_);
}

Plugin::Plugin(Plugin &&other) noexcept : handle_(other.handle_), init_(other.init_) {
    // With a null handle the moved-from object's destructor closes nothing, so the library is
    // closed once.
    other.handle_ = nullptr;
    other.init_ = nullptr;
}

namespace {

// Refuses DESCRIPTION when it declares a record file or a menu key that a
// module started before it has declared already.
void check_against_started_modules(const ModuleDescription &description) {
    // The module being started is not in the table yet, so the first one started has nothing to be
    // compared with.
    for (const Module &other : modules().modules) {
        const ModuleDescription *taken = find_module_description(other.name + ".MDF");
        if (taken == nullptr) continue;
        for (const RecordFileLayout &file : description.files)
            if (taken->file(file.name) != nullptr)
                throw DescriptionError(fmt::format("{}: files: expected record files of its own ({} declares {} too)",
                                                   description.file_name, taken->file_name, file.name));
        if (description.menu && taken->menu && description.menu->key == taken->menu->key)
            throw DescriptionError(fmt::format("{}:{}: menu.key: expected a key no other module uses ({} has {})",
                                               description.file_name, description.menu->line, other.name,
                                               taken->menu->key));
    }
}

}  // namespace

int16_t start_module(const std::string &name, InitRoutine init) {
    ModuleTable &mt = modules();
    const std::string description_file = name + ".MDF";
    try {
        const ModuleDescription &description = load_module_description(description_file);
        check_against_started_modules(description);
        if (Database *database = active_database()) {
            create_files_of_new_module(data_folder(), description);
            check_declared_files(*database, data_folder(), description);
        }
    } catch (const std::exception &e) {
        throw ModuleError(fmt::format("module {}: {}", name, e.what()));
    }
    clear_host_failures();
    const FailureCollection collecting;  // reported below, in the ModuleError
    const size_t before = mt.modules.size();
    mt.starting = name;
    try {
        call_for_host([&] { init(); });
    } catch (...) {
        mt.starting.clear();
        mt.modules.resize(before);
        throw;
    }
    mt.starting.clear();

    std::string problems;
    for (const std::string &failure : host_failures()) problems += "\n  " + failure;
    if (mt.modules.size() == before) problems += fmt::format("\n  its init routine registered no module record");
    if (!problems.empty()) {
        mt.modules.resize(before);
        throw ModuleError(fmt::format("module {} could not start:{}", name, problems));
    }
    return static_cast<int16_t>(before + 1);
}

void shut_down_modules() {
    ModuleTable &mt = modules();
    for (size_t i = 0; i < mt.modules.size(); ++i) {
        if (mt.modules[i].shut_down) continue;
        // Set before the routine runs, so if it throws, a later call skips this module and goes on
        // with the next.
        mt.modules[i].shut_down = true;
        if (void (*routine)() = mt.modules[i].record->shutdown) call_for_host([&] { routine(); });
    }
    mt.modules.clear();
}

ModuleRecord *module_record(int16_t number) {
    ModuleTable &mt = modules();
    // Zero and negative numbers are refused before the cast, which would turn a negative one into
    // a huge index.
    if (number < 1 || static_cast<size_t>(number) > mt.modules.size()) return nullptr;
    return mt.modules[static_cast<size_t>(number) - 1].record;
}

// Returns 0 for an unknown name, which no module can have as numbers begin at 1.
int16_t module_number(const std::string &name) {
    ModuleTable &mt = modules();
    for (size_t i = 0; i < mt.modules.size(); ++i)
        if (mt.modules[i].name == name) return static_cast<int16_t>(i + 1);
    return 0;
}

std::vector<std::string> module_names() {
    std::vector<std::string> names;
    for (const Module &m : modules().modules) names.push_back(m.name);
    return names;
}

int16_t module_count() { return static_cast<int16_t>(modules().modules.size()); }

}  // namespace bbshost

using namespace bbshost;

extern "C" int16_t register_module(ModuleRecord *record) {
    ModuleTable &mt = modules();
    // The length is bounded because a title may fill its field without a terminating null.
    trace_call("register_module", record ? std::string_view(record->title, strnlen(record->title, MODULE_TITLE_SIZE))
                                         : std::string_view("(null)"));
    if (!record) {
        host_fail("register_module was given no module record");
        return 0;
    }
    // Registering the same record again returns its existing number and adds no entry.
    for (size_t i = 0; i < mt.modules.size(); ++i)
        if (mt.modules[i].record == record) return static_cast<int16_t>(i + 1);
    // 32767 is the largest number an int16_t can return.
    if (mt.modules.size() >= 32767) {
        host_fail("register_module: too many modules");
        return 0;
    }
    // The name comes from start_module, not from the record; outside an init routine it is empty.
    mt.modules.push_back(Module{mt.starting, record, false});
    return static_cast<int16_t>(mt.modules.size());
}
