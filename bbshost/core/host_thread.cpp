// host_thread.cpp - threads started with the host's signals blocked
// (host_thread.h).
#include "bbshost/core/host_thread.h"

#include <pthread.h>

#include <system_error>

namespace bbshost {
namespace {

// Puts MASK in force for the calling thread while it lives, then the mask
// before.
class MaskScope {
public:
    explicit MaskScope(const sigset_t &mask) {
        if (int e = pthread_sigmask(SIG_SETMASK, &mask, &previous_); e != 0)
            throw std::system_error(e, std::generic_category(), "blocking the signals for a new host thread");
    }
    ~MaskScope() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    MaskScope(const MaskScope &) = delete;
    MaskScope &operator=(const MaskScope &) = delete;

private:
    sigset_t previous_;
};

}  // namespace

sigset_t host_thread_mask() {
    sigset_t mask;
    sigfillset(&mask);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) sigdelset(&mask, fault);
    return mask;
}

void block_host_loop_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
    if (int e = pthread_sigmask(SIG_BLOCK, &set, nullptr); e != 0)
        throw std::system_error(e, std::generic_category(), "blocking SIGINT, SIGTERM and SIGHUP");
}

std::thread start_host_thread(const std::string &name, std::function<void()> body) {
    const MaskScope blocked(host_thread_mask());
    const std::string short_name = name.substr(0, 15);
    // Named by the thread, so that it has its name from its first step, and
    // here, so that it has it as soon as this returns, run yet or not.
    std::thread thread([short_name, body = std::move(body)] {
        pthread_setname_np(pthread_self(), short_name.c_str());
        body();
    });
    pthread_setname_np(thread.native_handle(), short_name.c_str());
    return thread;
}

}  // namespace bbshost
