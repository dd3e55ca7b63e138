// record_error.h - the error that the record-file service and the host's
// database throw. Its message names the file and what failed, e.g.
//   RATES.DAT: insert failed: disk I/O error
// Host code may let it propagate; the module's C binding never does: it
// catches it, records it with host_fail() and answers 0.
#pragma once

#include <stdexcept>
#include <string>

namespace bbshost {

class RecordError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the message of a missing or mismatched record file tells the sysop.
inline constexpr const char *INIT_HINT = "create the data folder with \"bbshost init DIR\"";

}  // namespace bbshost
