// trace_capture.cpp - the trace capture of trace_capture.h.
#include "bbshost/runtime/trace_capture.h"

#include "bbshost/core/host_core.h"

namespace bbshost {

// Switches one host's trace on for the lifetime of an object. Each method enters the stored
// context first, so the capture works whichever host is current; destruction discards lines not
// taken.
TraceCapture::TraceCapture(HostContext &context, Start start) : context_(context) {
    const ContextScope scope(context_);
    if (start == Start::empty) clear_trace();
    set_trace(true);
}

TraceCapture::TraceCapture() : TraceCapture(host_context()) {}

TraceCapture::~TraceCapture() {
    const ContextScope scope(context_);
    set_trace(false);
    clear_trace();
}

std::vector<std::string> TraceCapture::take() {
    const ContextScope scope(context_);
    std::vector<std::string> taken = trace_log();
    clear_trace();
    return taken;
}

std::vector<std::string> TraceCapture::lines() const {
    const ContextScope scope(context_);
    return trace_log();
}

void TraceCapture::pause(bool paused) {
    const ContextScope scope(context_);
    // PAUSED true switches tracing off, false switches it on again; collected lines are untouched.
    set_trace(!paused);
}

}  // namespace bbshost
