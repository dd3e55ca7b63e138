/* tools_offer.cpp - the module's routines for the host's tools (tools_offer.h). */
#include "velko/tools/tools_offer.h"

#include <string.h>

#include "bbs/host_module_tools.h"
#include "velko/tools/data_check.h"
#include "velko/tools/record_check.h"
#include "velko/tools/tariff_report.h"

// Hands the host three callbacks in one table under the given module number. The table is cleared
// first, so a member not set here stays zero.
void offer_velko_tools(int16_t number) {
    ModuleTools tools;
    memset(&tools, 0, sizeof tools);
    tools.tariff = tariff_routine;
    tools.check = check_routine;
    tools.check_record = record_check_routine;
    offer_module_tools(number, &tools);
}
