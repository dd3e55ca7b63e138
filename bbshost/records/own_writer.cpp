// own_writer.cpp - the in-process writer of host.db and the host's own
// writes (own_writer.h). The two flags are set before the other is read
// (sequentially consistent), so that the fold and a routine never both go
// on thinking the other is not there.
#include "bbshost/records/own_writer.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace bbshost {
namespace {

std::atomic<int> folds{0};
std::atomic<int> host_writes{0};

}  // namespace

bool own_writer_begins() noexcept {
    folds.fetch_add(1);
    if (host_writes.load() > 0) {
        folds.fetch_sub(1);
        return false;
    }
    return true;
}

void own_writer_ends() noexcept { folds.fetch_sub(1); }
bool own_writer_active() noexcept { return folds.load() > 0; }
bool own_writer_yield_asked() noexcept { return host_writes.load() > 0; }

void own_host_write_begins() noexcept {
    host_writes.fetch_add(1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(OWN_WRITER_WAIT_MS);
    while (folds.load() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

void own_host_write_ends() noexcept { host_writes.fetch_sub(1); }

}  // namespace bbshost
