// demo_data.h - the demo data `bbshost init --demo` adds, so that charging
// can be watched at once on the two demo listeners (channel groups 1 and 2):
//
//   schedules (VELKOATE.DAT; rate per 15-second tick):
//     group 1: Monday to Friday 08:00 rate 4 (day), 18:00 rate 2 (evening)
//     group 2: Monday to Friday 08:00 rate 6 (day), 18:00 rate 3 (evening)
//     groups 1 and 2: Saturday and Sunday 00:01 rate 1 (weekend)
//     (the evening rate lasts the night; Sunday's runs until Monday 08:00)
//   surcharges (VELKOCS.DAT): NORMAL 1; GUEST 2 and barred on group 2
//   class map (VELKOCLS.DAT): NORMAL callers on group 2 become LOCAL
//   classes: LOCAL (no surcharge) besides the default ones
//   callers: Anna (NORMAL, 5000 credits), Bert (POSTPAID, 0 credits),
//            Gus (GUEST, 120 credits: out of credit within minutes)
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "bbshost/accounts/class_book.h"
#include "bbshost/records/database.h"

namespace bbshost {

struct DemoCaller {
    const char *user_id;
    const char *class_name;
    int64_t credits;
};

// The demo's extra classes, and its callers.
std::span<const ClassInfo> demo_classes();
std::span<const DemoCaller> demo_callers();

// Writes the demo schedules, surcharges and class map into the module's
// record files of FOLDER, opened on DATABASE. Throws RecordError.
void write_demo_records(Database &database, const std::filesystem::path &folder);

}  // namespace bbshost
