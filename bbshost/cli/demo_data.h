// demo_data.h - the host's part of the demo data `bbshost init --demo` adds,
// so that charging can be watched at once on the two demo listeners (channel
// groups 1 and 2):
//
//   classes: LOCAL (callers on the local line, group 2) besides the default ones
//   callers: Anna (NORMAL, 5000 credits), Bert (POSTPAID, 0 credits),
//            Gus (GUEST, 120 credits: out of credit within minutes)
//
// The records of the modules' files come from their descriptions (the demo
// lists of [[files]], module_files.h).
#pragma once

#include <cstdint>
#include <span>

#include "bbshost/accounts/class_book.h"

namespace bbshost {

struct DemoCaller {
    const char *user_id;
    const char *class_name;
    int64_t credits;
};

// The demo's extra classes, and its callers.
std::span<const ClassInfo> demo_classes();
std::span<const DemoCaller> demo_callers();

}  // namespace bbshost
