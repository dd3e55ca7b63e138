// sqlite_setup.h - the process-wide SQLite settings of the bbshost program.
#pragma once

namespace bbshost {

// Settles SQLite's process-wide settings; called once, before the program's
// first use of SQLite (later, SQLite refuses them and nothing changes).
// Memory statistics are off: nothing here reads them, and keeping them
// takes a process-wide mutex around every allocation SQLite makes.
void configure_sqlite() noexcept;

}  // namespace bbshost
