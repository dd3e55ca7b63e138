// fuzz_support.h - what the fuzz targets share: reading a fuzz input as a
// stream of small numbers and byte runs, and a check that stops the run with
// a message when an invariant of the code under test breaks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzz {

// The input, taken from the front: a byte at a time or a run of bytes.
class Input {
public:
    Input(const uint8_t *data, std::size_t size)
        : bytes_(reinterpret_cast<const char *>(data), size) {}
    bool empty() const { return bytes_.empty(); }
    std::size_t size() const { return bytes_.size(); }
    // The next byte; 0 once the input is used up.
    uint8_t byte() {
        if (bytes_.empty()) return 0;
        const auto b = static_cast<uint8_t>(bytes_.front());
        bytes_.remove_prefix(1);
        return b;
    }
    // The next COUNT bytes, or fewer at the end.
    std::string_view take(std::size_t count) {
        std::string_view run = bytes_.substr(0, count);
        bytes_.remove_prefix(run.size());
        return run;
    }
    std::string_view rest() { return take(bytes_.size()); }

private:
    std::string_view bytes_;
};

// Stops the run (libFuzzer keeps the input as a crash) when CONDITION fails.
inline void check(bool condition, const char *what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

}  // namespace fuzz
