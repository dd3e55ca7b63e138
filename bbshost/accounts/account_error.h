// account_error.h - the error of the account, class and ledger services. Its
// message says what failed and on what, e.g.
//   account "ANNA": no such account
//   class "GOLD": already exists
#pragma once

#include <stdexcept>

namespace bbshost {

class AccountError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace bbshost
