// ssh_kind.h - the listener kind "ssh": the host key of the data folder
// (host_key.h) and the algorithms (ssh_algorithms.h) in one libssh bind,
// and an SshTransport for each caller accepted. Registered under "ssh"
// (caller_transport.h) by this library.
#pragma once

#include <memory>
#include <string>

#include "bbshost/net/caller_transport.h"
#include "bbshost/ssh/ssh_handles.h"

namespace bbshost {

class SshKind : public TransportKind {
public:
    // Reads (or, in a folder that has none, makes) the host key. Throws
    // HostKeyError, or std::runtime_error when libssh refuses a setting.
    explicit SshKind(const TransportSetting &setting);

    std::unique_ptr<CallerTransport> make(int fd, ConnectionLimits limits, ConnectionEvents &events) override;
    std::string description() const override;

    const std::string &fingerprint() const { return fingerprint_; }

private:
    EventLoop &loop_;
    RealTimers &timers_;
    SshBind bind_;
    std::string fingerprint_;
    bool created_ = false;
    bool legacy_ = false;
};

}  // namespace bbshost
