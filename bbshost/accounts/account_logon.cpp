// account_logon.cpp - an account as the session layer's logon (account_logon.h).
#include "bbshost/accounts/account_logon.h"

namespace bbshost {

UserLogon user_logon_of(const Account &account) {
    UserLogon logon;
    logon.user_id = account.user_id;
    logon.class_name = account.class_name;
    logon.sysop = account.sysop;
    logon.rate_console = account.rate_console;
    logon.account_word = account.account_word;
    return logon;
}

}  // namespace bbshost
