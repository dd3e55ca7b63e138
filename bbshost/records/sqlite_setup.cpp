// sqlite_setup.cpp - the process-wide SQLite settings (sqlite_setup.h).
#include "bbshost/records/sqlite_setup.h"

#include <sqlite3.h>

namespace bbshost {

void configure_sqlite() noexcept { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); }

}  // namespace bbshost
