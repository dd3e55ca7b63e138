// console_reads.h - the console's answers that are read from host.db and
// the modules: the ledger search and its CSV, the audit journal, the
// earnings and their plots, the account list (all on the console's reader,
// console_reader.h), and, on the loop, the rates with their week grid and
// the modules' findings, and the logon moments of who is on.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bbshost/clock/host_clock.h"
#include "bbshost/console/console_request.h"

namespace bbshost {

class Host;

inline constexpr std::size_t kMostRowsShown = 1000;  // ledger and journal rows in one JSON answer

// A read for the reader: WORK builds the answer on its connection. FAULT
// names a bad query parameter (then there is no work).
struct ConsoleRead {
    std::function<ConsoleResponse(sqlite3 *)> work;
    std::string fault;
};

// The read that GET REQUEST of API path PARTS asks for, at host time NOW:
//   ledger [?user=&since=&until=&kind=credit|debit|time|N&format=csv]
//   audit [?since=&until=&who=&file=]
//   earnings, earnings/{hourly|daily}-by-{group|class}.svg
//   accounts [?q=]
// Nothing for any other path.
std::optional<ConsoleRead> console_read(const ConsoleRequest &request, const std::vector<std::string> &parts,
                                        const CivilTime &now);

// The calls of USER_ID as the ledger shows them, newest first, at most 10:
// [{"channel", "group", "from", "to", "charged"}], a call being a run of its
// charges on one channel without a gap of more than two minutes.
std::string recent_calls_json(sqlite3 *db, const std::string &user_id);

// The logon moments of this process's sessions (sessions_on) on the
// channels FIRST .. END - 1, by channel.
std::map<int16_t, std::string> sessions_since(sqlite3 *db, int first = 0, int end = 32767);

// The rates page: per channel group the price now for the base class and
// its next change, the modules' findings (JSON), and the week grid (SVG).
struct RatesView {
    std::string json;
    std::string svg;
};
RatesView rates_view(Host &host, const CivilTime &now);

}  // namespace bbshost
