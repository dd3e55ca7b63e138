// rate_record.h - a record of VELKOATE.DAT, byte for byte, as the tests and
// benchmarks write and read it through the host's record service.
#pragma once

#include <cstddef>
#include <cstdint>

namespace record_layouts {

struct Rate {
    int16_t group;
    int16_t day;
    char time[6];
    int16_t rate;
};
static_assert(sizeof(Rate) == 12 && offsetof(Rate, time) == 4 && offsetof(Rate, rate) == 10);

}  // namespace record_layouts
