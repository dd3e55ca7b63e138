/*
 * tools_offer.h - offering the host's tools the module's tariff, check and
 * record check routines (host_module_tools.h), once the module is registered.
 */
#ifndef VELKO_TOOLS_TOOLS_OFFER_H
#define VELKO_TOOLS_TOOLS_OFFER_H

#include <stdint.h>

/* Offers tariff_routine, check_routine and record_check_routine for module
 * NUMBER. */
void offer_velko_tools(int16_t number);

#endif
