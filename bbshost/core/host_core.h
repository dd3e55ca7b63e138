// host_core.h - what every host service shares: the data folder, the record
// of a failure during a module's start-up, the trace of service calls, and
// the users' pending output.
//
// A module has no error path of its own: when a service it calls cannot do its
// job (a file missing, an option out of bounds, a message it cannot print),
// the service reports the failure with host_fail and answers as harmlessly as
// it can. During a start-up step (while a FailureCollection lives) the
// failures are collected, and the step reads host_failures() once the module's
// init routine returns and stops start-up with them. At any other time a
// failure is also written to the console log at once, since nothing else
// would ever show it.
#pragma once

#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace bbshost {

// The data folder that the module's file names are relative to.
void set_data_folder(std::filesystem::path folder);
const std::filesystem::path &data_folder();

// The path of a module's data file NAME inside the data folder. Returns an
// empty path when NAME is not a plain file name (empty, a separator, "." or
// "..", a control character), so no name can reach outside the folder.
std::filesystem::path data_file(std::string_view name);

// Records a failure; outside a FailureCollection it also goes to the console
// log as "failure: MESSAGE" (control characters shown as \xNN).
void host_fail(std::string message);
// The failures recorded since the last clear, oldest first. Outside a
// collection only the latest max_kept_failures are kept, so a failure that
// repeats every tick cannot grow the list without bound.
const std::vector<std::string> &host_failures();
void clear_host_failures();
inline constexpr std::size_t max_kept_failures = 256;

// While one lives, host_fail only records: the start-up step that made it
// reports what host_failures() holds. Collections may nest.
class FailureCollection {
public:
    FailureCollection();
    ~FailureCollection();
    FailureCollection(const FailureCollection &) = delete;
    FailureCollection &operator=(const FailureCollection &) = delete;
};
// True while a FailureCollection lives.
bool collecting_failures();

// The trace of service calls: off by default. When on, each service a module
// calls appends one line, its name, then a blank and its arguments if any.
void set_trace(bool on);
// The hosts of this process whose trace is on: when none is, trace_on()
// answers without looking for the current host (the tick asks per channel).
extern std::atomic<int> traces_on;
bool trace_on_in_current_host();
inline bool trace_on() {
    return traces_on.load(std::memory_order_relaxed) > 0 && trace_on_in_current_host();
}
void trace_call(std::string_view name, std::string_view detail = {});
// trace_call with its detail formatted by {fmt}, only when the trace is on, so
// that a service's trace costs nothing on the tick's path otherwise.
template <typename... Args>
void trace_callf(std::string_view name, fmt::format_string<Args...> format, Args &&...args) {
    if (trace_on()) trace_call(name, fmt::format(format, std::forward<Args>(args)...));
}
const std::vector<std::string> &trace_log();
void clear_trace();

// The host's console log: one line per event on standard error, as
// "bbshost: <host time> <line>". The time comes from the source the running
// host installs (its clock); without one the line has no time.
void host_log(std::string_view line);
void set_log_time_source(std::function<std::string()> source);

// Pending output of each channel: print_message appends, flush_output hands
// it to the flush handler (the network front end, or a test) and empties it.
std::string &pending_output(int16_t channel);
using FlushHandler = std::function<void(int16_t channel, std::string text)>;
void set_flush_handler(FlushHandler handler);
void flush_pending_output(int16_t channel);
void clear_pending_output();

}  // namespace bbshost
