// trace_capture.h - the service trace of one host, captured for a test:
// on (and empty) while a TraceCapture lives, off and emptied when it goes.
//
//   TraceCapture trace;                  // the current host's trace
//   open_record_file("RATES.DAT", 12);
//   EXPECT_EQ(trace.take(), (std::vector<std::string>{"open_record_file RATES.DAT 12"}));
#pragma once

#include <string>
#include <vector>

#include "bbshost/core/host_context.h"

namespace bbshost {

class TraceCapture {
public:
    enum class Start {
        empty,    // what was traced before is dropped
        keeping,  // what was traced before (start-up, say) is kept for take()
    };
    // Captures the trace of CONTEXT; REQUIRES it outlives the capture.
    explicit TraceCapture(HostContext &context, Start start = Start::empty);
    // Captures the trace of the current host (host_context()).
    TraceCapture();
    ~TraceCapture();
    TraceCapture(const TraceCapture &) = delete;
    TraceCapture &operator=(const TraceCapture &) = delete;

    // The lines traced since the capture began or the last take, oldest
    // first; the trace is emptied.
    std::vector<std::string> take();
    // The lines traced so far, left in place.
    std::vector<std::string> lines() const;

    // Stops (false) or resumes (true) tracing; what was traced stays.
    void pause(bool paused);

private:
    HostContext &context_;
};

}  // namespace bbshost
