// replay_command.h - `bbshost replay DIR --since T --until T --schedule FILE`:
// every time charge of DIR's ledger from --since (included) to --until (not
// included) priced again as FILE's records (an export of `bbshost schedules
// export`) would have priced it, and what was charged, what would have been
// and the difference, per user and per channel group.
//
// DIR is never written: its files are copied into a temporary folder, FILE
// is imported there (replacing the records of each file it names, each
// record judged by its module as an import would), and the module is started
// on the copy with the host clock stopped at the start of each week of the
// window, to tell each (group, class) tariff once for that week. One tick
// charges the tariff's rate plus surcharge at the tick's minute.
#pragma once

#include <filesystem>
#include <string>

#include "bbshost/cli/cli.h"

namespace bbshost {

struct ReplayOptions {
    std::string since;                 // "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS"
    std::string until;                 // same; the rows before it
    std::filesystem::path schedule;    // the proposed records
    bool csv = false;
};

// The report of FOLDER's ledger replayed with OPTIONS. Throws CliError
// naming what failed: a bound that is not a moment or an empty window, a
// FILE that cannot be read or whose records are refused, a folder whose
// modules tell no tariff.
void replay_report(const std::filesystem::path &folder, const ReplayOptions &options, CliIo &io);

}  // namespace bbshost
