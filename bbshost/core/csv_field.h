// csv_field.h - one field of the comma-separated values the command line's
// reports print (`bbshost ledger --csv`, `bbshost audit --csv`).
#pragma once

#include <string>
#include <string_view>

namespace bbshost {

// TEXT as one CSV field: RFC 4180 quoting (in double quotes, a '"' doubled,
// when it holds a comma, a quote or a line break), and a leading apostrophe
// when it starts with '=', '+', '-' or '@', so that a spreadsheet does not
// take it for a formula (then always quoted).
std::string csv_field(std::string_view text);

}  // namespace bbshost
