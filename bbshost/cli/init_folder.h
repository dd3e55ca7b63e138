// init_folder.h - creates a new data folder (`bbshost init [--demo] DIR`).
//
// A new folder holds: bbshost.toml naming the modules of the shipped data
// folder (program_files.h); each such module's description <NAME>.MDF and its
// message file, copied from there; host.db with the account and ledger
// tables; the record files each module declares, empty, with their keys (with
// --demo, holding the demo records the descriptions give); the host's class
// file CLASSES.DAT with the classes NORMAL,
// POSTPAID (post-paid), GUEST and SYSOP (post-paid); and the sysop account
// SYSOP (class SYSOP, sysop functions and rate console) with a generated
// password; and the SSH host key ssh_host_ed25519_key (mode 0600). The demo
// data is in demo_data.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bbshost {

// An account init made, with its password in clear: shown once, never kept.
struct CreatedAccount {
    std::string user_id;
    std::string class_name;
    int64_t credits = 0;
    std::string password;
};

struct InitResult {
    std::vector<std::filesystem::path> files;  // in the order made
    std::vector<CreatedAccount> accounts;
    std::string host_key_fingerprint;  // of the SSH host key made (host_key.h)
};

// Creates the data folder FOLDER (and its parents when missing); with DEMO
// adds the demo data. Refuses (CliError, nothing touched) a path that is not
// a folder or a folder that holds anything. On any other failure removes what
// it made and throws CliError naming what failed.
InitResult init_data_folder(const std::filesystem::path &folder, bool demo);

}  // namespace bbshost
