// host_core.cpp - the shared host state of host_core.h.
#include "bbshost/core/host_core.h"

#include <cstddef>
#include <cstdio>
#include <map>

namespace bbshost {
namespace {

std::filesystem::path g_data_folder = ".";
std::vector<std::string> g_failures;
bool g_trace = false;
std::vector<std::string> g_trace_log;
std::map<int16_t, std::string> g_pending;
FlushHandler g_flush;
std::function<std::string()> g_log_time;
int g_collecting = 0;  // FailureCollection objects alive

}  // namespace

void set_data_folder(std::filesystem::path folder) { g_data_folder = std::move(folder); }
const std::filesystem::path &data_folder() { return g_data_folder; }

std::filesystem::path data_file(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return {};
    for (unsigned char c : name) {
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return {};
    }
    return g_data_folder / std::string(name);
}

namespace {

// LINE with every control byte shown as \xNN, so that no text a failure
// quotes can move the console's cursor or change its colours.
std::string printable_line(std::string_view line) {
    std::string out;
    out.reserve(line.size());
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

FailureCollection::FailureCollection() { ++g_collecting; }
FailureCollection::~FailureCollection() { --g_collecting; }
bool collecting_failures() { return g_collecting > 0; }

void host_fail(std::string message) {
    if (g_collecting == 0) {
        host_log("failure: " + printable_line(message));
        if (g_failures.size() >= max_kept_failures) {
            g_failures.erase(g_failures.begin(),
                             g_failures.begin() +
                                 static_cast<std::ptrdiff_t>(g_failures.size() - max_kept_failures + 1));
        }
    }
    g_failures.push_back(std::move(message));
}
const std::vector<std::string> &host_failures() { return g_failures; }
void clear_host_failures() { g_failures.clear(); }

void set_trace(bool on) { g_trace = on; }
bool trace_on() { return g_trace; }
void trace_call(std::string_view name, std::string_view detail) {
    if (!g_trace) return;
    std::string line(name);
    if (!detail.empty()) {
        line += ' ';
        line += detail;
    }
    g_trace_log.push_back(std::move(line));
}
const std::vector<std::string> &trace_log() { return g_trace_log; }
void clear_trace() { g_trace_log.clear(); }

void host_log(std::string_view line) {
    if (g_log_time) {
        const std::string time = g_log_time();
        std::fprintf(stderr, "bbshost: %s %.*s\n", time.c_str(), static_cast<int>(line.size()), line.data());
    } else {
        std::fprintf(stderr, "bbshost: %.*s\n", static_cast<int>(line.size()), line.data());
    }
}
void set_log_time_source(std::function<std::string()> source) { g_log_time = std::move(source); }

std::string &pending_output(int16_t channel) { return g_pending[channel]; }
void set_flush_handler(FlushHandler handler) { g_flush = std::move(handler); }
void flush_pending_output(int16_t channel) {
    auto it = g_pending.find(channel);
    if (it == g_pending.end() || it->second.empty()) return;
    std::string text = std::move(it->second);
    it->second.clear();
    if (g_flush) g_flush(channel, std::move(text));
}
void clear_pending_output() { g_pending.clear(); }

}  // namespace bbshost
