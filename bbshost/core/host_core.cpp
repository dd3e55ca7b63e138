// host_core.cpp - the shared host state of host_core.h.
#include "bbshost/core/host_core.h"

#include <cstddef>
#include <cstdio>
#include <map>

#include "bbshost/core/host_context.h"

namespace bbshost {
namespace {

// Keeps the state shared by the services in the core slot of the current host context, so each
// host has its own failures, trace and pending output. Most functions go through core(), which
// throws when no host is current; logging, failure reports and trace checks use core_if_any() and
// also work without one. A failure is logged at once unless a collection is alive, then recorded.
// Output gathers per channel until a flush hands it to the installed handler.
struct CoreState final : ServiceState {
    ~CoreState() override { set(false); }
    // Keeps the count of traces on (trace_on's fast answer) true.
    void set(bool on) {
        // Only a real change moves the process-wide count, so switching the trace on twice still
        // adds one, and the destructor's set(false) takes back just what this host added.
        if (on != trace) traces_on += on ? 1 : -1;
        trace = on;
    }
    std::filesystem::path data_folder = ".";
    std::vector<std::string> failures;
    bool trace = false;
    std::vector<std::string> trace_log;
    std::map<int16_t, std::string> pending;
    FlushHandler flush;
    std::function<std::string()> log_time;
    int collecting = 0;  // FailureCollection objects alive
};

CoreState &core() { return host_context().get<CoreState>(Service::core); }
// The core state when a host runs, or null: the console log and the trace
// also work with none.
CoreState *core_if_any() {
    HostContext *context = current_host_context();
    return context ? &context->get<CoreState>(Service::core) : nullptr;
}

}  // namespace

void set_data_folder(std::filesystem::path folder) { core().data_folder = std::move(folder); }
const std::filesystem::path &data_folder() { return core().data_folder; }

std::filesystem::path data_file(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return {};
    // Refusing both separators keeps a name such as ../x from leaving the folder; callers must
    // check for the empty path.
    for (unsigned char c : name) {
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return {};
    }
    return core().data_folder / std::string(name);
}

namespace {

// LINE with every control byte shown as \xNN, so that no text a failure
// quotes can move the console's cursor or change its colours.
std::string printable_line(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    // Reading bytes as unsigned keeps those from 0x80 up out of the control range, so UTF-8 text
    // passes unchanged while an escape byte becomes \x1b.
    for (unsigned char c : line) {
        if (c < 0x20 || c == 0x7f) {
            out += fmt::format("\\x{:02x}", c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace

FailureCollection::FailureCollection() { ++core().collecting; }
FailureCollection::~FailureCollection() {
    // A destructor must not throw, so this avoids core(), which would when no context is current.
    if (CoreState *state = core_if_any()) --state->collecting;
}
bool collecting_failures() {
    const CoreState *state = core_if_any();
    return state && state->collecting > 0;
}

void host_fail(std::string message) {
    CoreState *state = core_if_any();
    if (!state || state->collecting == 0) {
        host_log("failure: " + printable_line(message));
        // With no host there is nowhere to record the failure, so the log line is all that remains
        // of it.
        if (!state) return;
        std::vector<std::string> &failures = state->failures;
        if (failures.size() >= max_kept_failures) {
            // Makes room for the new entry. A collection may have grown the list past the limit:
            // with 300 entries, 45 go, 255 stay and the push below makes 256.
            failures.erase(failures.begin(),
                           failures.begin() + static_cast<std::ptrdiff_t>(failures.size() - max_kept_failures + 1));
        }
    }
    state->failures.push_back(std::move(message));
}
const std::vector<std::string> &host_failures() { return core().failures; }
void clear_host_failures() { core().failures.clear(); }

std::atomic<int> traces_on{0};

void set_trace(bool on) { core().set(on); }
bool trace_on_in_current_host() {
    const CoreState *state = core_if_any();
    return state && state->trace;
}
void trace_call(std::string_view name, std::string_view detail) {
    CoreState *state = core_if_any();
    if (!state || !state->trace) return;
    std::string line(name);
    if (!detail.empty()) {
        line += ' ';
        line += detail;
    }
    state->trace_log.push_back(std::move(line));
}
const std::vector<std::string> &trace_log() { return core().trace_log; }
void clear_trace() { core().trace_log.clear(); }

void host_log(std::string_view line) {
    const CoreState *state = core_if_any();
    if (state && state->log_time) {
        const std::string time = state->log_time();
        // A string_view need not end in a zero byte, so its length is passed as the precision.
        std::fprintf(stderr, "bbshost: %s %.*s\n", time.c_str(), static_cast<int>(line.size()), line.data());
    } else {
        std::fprintf(stderr, "bbshost: %.*s\n", static_cast<int>(line.size()), line.data());
    }
}
void set_log_time_source(std::function<std::string()> source) { core().log_time = std::move(source); }

std::string &pending_output(int16_t channel) { return core().pending[channel]; }
void set_flush_handler(FlushHandler handler) { core().flush = std::move(handler); }
void flush_pending_output(int16_t channel) {
    CoreState &state = core();
    auto it = state.pending.find(channel);
    if (it == state.pending.end() || it->second.empty()) return;
    // The text is taken out before the handler runs, so output the handler adds for this channel
    // waits for the next flush. With no handler installed the text is dropped.
    std::string text = std::move(it->second);
    it->second.clear();
    if (state.flush) state.flush(channel, std::move(text));
}
void clear_pending_output() { core().pending.clear(); }

}  // namespace bbshost
