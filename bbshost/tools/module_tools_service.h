// module_tools_service.h - the host's side of host_module_tools.h: the routines
// each started module offered (offer_module_tools), and asking them, each
// through call_for_host, for a line's tariff (report_tariff) or for the
// findings of their check (report_finding), or for their judgement of one
// record (check_record). A report is taken only while the
// host is asking for it; every refusal names its fault on the console log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bbshost/tools/tariff.h"

namespace bbshost {

// The numbers of the started modules that offered a tariff routine, and
// those that offered a check routine, in module order.
std::vector<int16_t> modules_with_tariffs();
std::vector<int16_t> modules_with_checks();

// Calls the tariff routine of MODULE for GROUP and CLASS_NAME (at most 15
// characters). Returns the tariff it reported; nothing when it has no
// tariff routine or reported none (or none that could be taken: the reason
// is in host_failures()).
std::optional<Tariff> ask_tariff(int16_t module, int16_t group, const std::string &class_name);

// Calls the check routine of MODULE and returns its findings, in order.
std::vector<std::string> ask_findings(int16_t module);

// A record a module's record check routine refused: the declared field at
// fault and the module's own text.
struct RecordRefusal {
    std::string field;
    std::string text;
};

// The numbers of the started modules that offered a record check routine.
std::vector<int16_t> modules_with_record_checks();

// Asks the record check routine of MODULE about RECORD, one record of its
// file FILE_NAME (the declared record length). Nothing when the module
// accepts it or offered no such routine; the refusal otherwise.
std::optional<RecordRefusal> ask_record_check(int16_t module, const std::string &file_name,
                                              const std::string &record);

// Every started module's findings, each as "NAME: finding", in module order.
std::vector<std::string> all_findings();

// all_findings() on the console log, one "warning: NAME: finding" line each
// (what `bbshost run` does once its modules have started).
void log_module_findings();

// The most characters of one finding.
inline constexpr std::size_t kFindingLimit = 300;

}  // namespace bbshost
