// record_binding.cpp - the module's record-file services (the C functions of
// bbs/host_record_files.h) over the host's active database.
//
// Every handle the module gets is registered here; a handle that is not (a
// closed one, or any other pointer) is never dereferenced. A file that could
// not be opened gets a registered handle without a file: every operation on
// it answers 0. No exception ever leaves these functions: a failure is
// recorded with host_fail() and the call answers 0.
#include "bbshost/records/record_binding.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bbshost/core/host_context.h"
#include "bbshost/core/host_core.h"
#include "bbshost/records/known_files.h"
#include "bbshost/records/record_file.h"
#include "bbs/host_session.h"

// The object behind a RECORD_FILE handle.
struct HostRecordFile {
    std::string name;                          // as the module opened it, for traces
    std::unique_ptr<bbshost::RecordFile> file; // null: the file could not be opened
};

namespace bbshost {
namespace {

// The module's open record files. While the context is current the binding's
// host_class_file is this host's class file.
struct OpenRecordFiles final : ServiceState {
    std::vector<std::unique_ptr<HostRecordFile>> open;  // in the order opened
    HostRecordFile *current = nullptr;                  // the selected file, or null
    RECORD_FILE class_file = nullptr;                   // host_class_file while not current

    void enter() override { host_class_file = class_file; }
    void leave() override {
        class_file = host_class_file;
        host_class_file = nullptr;
    }
    ~OpenRecordFiles() override {
        current = nullptr;
        while (!open.empty()) open.pop_back();  // the last opened goes first
    }
};

OpenRecordFiles &files() { return host_context().get<OpenRecordFiles>(Service::record_files); }

HostRecordFile *registered(RECORD_FILE handle) {
    for (const auto &f : files().open)
        if (f.get() == handle) return f.get();
    return nullptr;
}

// A file name fit for a message: control characters shown as \xNN.
std::string printable(const char *name) {
    if (!name) return "(no name)";
    std::string out;
    for (const char *p = name; *p && out.size() < 80; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7f) {
            out += fmt::format("\\x{:02x}", c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string selected_name() {
    const HostRecordFile *current = files().current;
    return current ? current->name : std::string("(none)");
}

// Runs OP on the selected file's RecordFile; answers 0 when no usable file is
// selected or OP throws (recorded with host_fail, prefixed with CALL).
template <typename Op>
auto with_current(const char *call, Op op) -> decltype(op(std::declval<RecordFile &>())) {
    try {
        OpenRecordFiles &of = files();
        if (!of.current) {
            host_fail(fmt::format("{}: no record file is selected", call));
            return 0;
        }
        if (!of.current->file) return 0;  // its opening failed and was reported
        return op(*of.current->file);
    } catch (const std::exception &e) {
        host_fail(fmt::format("{}: {}", call, e.what()));
    } catch (...) {
        host_fail(fmt::format("{}: {}: unexpected failure", call, selected_name()));
    }
    return 0;
}

void trace(std::string_view name, std::string_view detail = {}) noexcept {
    try {
        trace_call(name, detail);
    } catch (...) {
    }
}

// Opens NAME of the data folder; never throws. A failure is recorded and gives
// a handle without a file.
RECORD_FILE open_file(const char *name, int16_t record_length) noexcept {
    try {
        OpenRecordFiles &of = files();
        auto handle = std::make_unique<HostRecordFile>();
        handle->name = printable(name);
        try {
            const std::filesystem::path path = data_file(name ? name : "");
            if (path.empty())
                throw RecordError(fmt::format("\"{}\": not a plain file name of the data folder",
                                              handle->name));
            if (record_length < 1)
                throw RecordError(fmt::format("{}: record length {} is not valid", handle->name,
                                              record_length));
            Database *db = active_database();
            if (!db)
                throw RecordError(fmt::format("{}: cannot open the record file: the host "
                                              "database is not open",
                                              handle->name));
            handle->file = std::make_unique<RecordFile>(*db, path,
                                                        static_cast<std::uint16_t>(record_length));
        } catch (const std::exception &e) {
            host_fail(e.what());
        }
        of.open.push_back(std::move(handle));
        return of.open.back().get();
    } catch (...) {
        // Out of memory: not even a refusing handle.
        try {
            host_fail(fmt::format("{}: cannot open the record file", printable(name)));
        } catch (...) {
        }
        return nullptr;
    }
}

void close_file(HostRecordFile *file) noexcept {
    OpenRecordFiles &of = files();
    if (of.current == file) of.current = nullptr;
    if (host_class_file == file) host_class_file = nullptr;
    auto it = std::find_if(of.open.begin(), of.open.end(),
                           [file](const auto &f) { return f.get() == file; });
    if (it != of.open.end()) of.open.erase(it);
}

}  // namespace

bool open_host_class_file() {
    if (HostRecordFile *old = registered(host_class_file)) close_file(old);
    host_class_file = open_file(std::string(HOST_CLASS_FILE).c_str(), HOST_CLASS_RECORD_SIZE);
    return record_file_of(host_class_file) != nullptr;
}

void close_all_record_files() {
    OpenRecordFiles &of = files();
    of.current = nullptr;
    host_class_file = nullptr;
    while (!of.open.empty()) of.open.pop_back();  // the last opened goes first
}

RecordFile *record_file_of(RECORD_FILE handle) {
    HostRecordFile *f = registered(handle);
    return f ? f->file.get() : nullptr;
}

}  // namespace bbshost

using namespace bbshost;

extern "C" {

RECORD_FILE open_record_file(const char *name, int16_t record_length) {
    try {
        if (trace_on()) trace("open_record_file", fmt::format("{} {}", printable(name), record_length));
    } catch (...) {
    }
    return open_file(name, record_length);
}

void close_record_file(RECORD_FILE file) {
    HostRecordFile *f = registered(file);
    if (trace_on()) trace("close_record_file", f ? f->name : std::string("(none)"));
    if (!f) {
        try {
            host_fail("close_record_file: not an open record file");
        } catch (...) {
        }
        return;
    }
    close_file(f);
}

void select_record_file(RECORD_FILE file) {
    HostRecordFile *f = registered(file);
    try {
        if (trace_on()) trace("select_record_file", f ? f->name : std::string("(none)"));
        if (!f) host_fail("select_record_file: not an open record file");
    } catch (...) {
    }
    files().current = f;
}

int16_t get_record(void *buffer, const void *key, int16_t key_number, int16_t operation) {
    try {
        if (trace_on()) trace("get_record", fmt::format("{} {}", key_number, operation));
    } catch (...) {
    }
    return with_current("get_record", [&](RecordFile &f) -> int16_t {
        GetOperation op{};
        if (!to_get_operation(operation, op))
            throw RecordError(fmt::format("{}: unknown operation {}", f.name(), operation));
        return f.get(buffer, key, key_number, op) ? 1 : 0;
    });
}

int16_t query_record(int16_t operation) {
    try {
        if (trace_on()) trace("query_record", fmt::format("{}", operation));
    } catch (...) {
    }
    return with_current("query_record", [&](RecordFile &f) -> int16_t {
        if (operation != QUERY_NEXT)
            throw RecordError(fmt::format("{}: unknown operation {}", f.name(), operation));
        return f.next() ? 1 : 0;
    });
}

int32_t record_position(void) {
    trace("record_position");
    return with_current("record_position", [](RecordFile &f) -> int32_t { return f.position(); });
}

int16_t get_record_at(void *buffer, int32_t position, int16_t key_number) {
    try {
        if (trace_on()) trace("get_record_at", fmt::format("{}", key_number));
    } catch (...) {
    }
    return with_current("get_record_at", [&](RecordFile &f) -> int16_t {
        return f.get_at(buffer, position, key_number) ? 1 : 0;
    });
}

int16_t insert_record(const void *record) {
    trace("insert_record");
    return with_current("insert_record",
                        [&](RecordFile &f) -> int16_t { return f.insert(record) ? 1 : 0; });
}

int16_t delete_record(void) {
    trace("delete_record");
    return with_current("delete_record",
                        [](RecordFile &f) -> int16_t { return f.remove() ? 1 : 0; });
}

}  // extern "C"
