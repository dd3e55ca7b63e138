// init_folder.cpp - creates a new data folder (init_folder.h).
#include "bbshost/cli/init_folder.h"

#include <fmt/format.h>

#include <fstream>
#include <system_error>

#include "bbshost/accounts/account_schema.h"
#include "bbshost/accounts/account_store.h"
#include "bbshost/accounts/class_book.h"
#include "bbshost/accounts/password.h"
#include "bbshost/cli/cli_error.h"
#include "bbshost/cli/cli_text.h"
#include "bbshost/cli/demo_data.h"
#include "bbshost/cli/program_files.h"
#include "bbshost/config/config_file.h"
#include "bbshost/messages/module_description.h"
#include "bbshost/modules/module_files.h"
#include "bbshost/records/database.h"
#include "bbshost/records/known_files.h"
#include "bbshost/records/record_file.h"
#include "bbshost/ssh/host_key.h"

namespace bbshost {
namespace {

// The classes every data folder starts with.
const ClassInfo kDefaultClasses[] = {
    {"NORMAL", "Callers who pay for their time in advance", 0},
    {"POSTPAID", "Callers billed afterwards; balance may go below zero", CLASS_FLAG_POST_PAID},
    {"GUEST", "Visitors", 0},
    {"SYSOP", "System operators", CLASS_FLAG_POST_PAID},
};

// The account's id and its class share a spelling but are separate things: the class is the SYSOP
// entry of kDefaultClasses, which make_folder adds before the account.
constexpr const char *kSysopUserId = "SYSOP";
constexpr const char *kSysopClass = "SYSOP";

// Runs before the Undo object exists, so a refusal removes nothing. A path that does not exist yet
// passes, and so does an empty folder.
void refuse_used_folder(const std::filesystem::path &folder) {
    std::error_code error;
    auto status = std::filesystem::status(folder, error);
    if (!std::filesystem::exists(status)) return;
    if (!std::filesystem::is_directory(status))
        throw CliError(fmt::format("{}: exists and is not a folder", folder.string()));
    // is_empty returns false on an error, so a folder that cannot be read is refused like one that
    // holds files.
    if (!std::filesystem::is_empty(folder, error) || error)
        throw CliError(fmt::format(
            "{}: the folder already holds files; init only creates a new data folder "
            "and never touches existing data",
            folder.string()));
}

// Everything init has made, removed again unless keep() is called.
class Undo {
public:
    // Has to be constructed before make_folder creates the folder; later it would find the folder
    // there and leave it behind after a failure.
    explicit Undo(const std::filesystem::path &folder) : folder_(folder) {
        std::error_code error;
        made_folder_ = !std::filesystem::exists(folder, error);
    }
    // Files go first, newest to oldest, then the folder if it was not there before. The error code
    // is ignored, so one failed removal does not stop the others and nothing is thrown from the
    // destructor. remove() takes only an empty folder, so one that still holds some other file
    // stays.
    ~Undo() {
        if (kept_) return;
        std::error_code error;
        for (auto it = files_.rbegin(); it != files_.rend(); ++it) std::filesystem::remove(*it, error);
        // The database's journal is never passed to made(), so it is removed by name.
        std::filesystem::remove(folder_ / "host.db-journal", error);
        if (made_folder_) std::filesystem::remove(folder_, error);
    }
    void made(const std::filesystem::path &file) { files_.push_back(file); }
    // The list made() adds to, for a function that adds each file it makes.
    std::vector<std::filesystem::path> &made_files() { return files_; }
    void keep() { kept_ = true; }
    const std::vector<std::filesystem::path> &files() const { return files_; }

private:
    std::filesystem::path folder_;
    bool made_folder_ = false;
    bool kept_ = false;
    std::vector<std::filesystem::path> files_;
};

void write_config(const std::filesystem::path &file, bool demo, const std::vector<std::string> &modules) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << default_config_text(demo, modules);
    // Closed before the test, since a write error such as a full disk may show only when the
    // buffered text is flushed.
    out.close();
    if (!out) throw CliError(fmt::format("{}: cannot write the configuration file", file.string()));
}

// Adds one account with a password generated for it and returns that password in clear for the
// result. SYSOP sets both the sysop flag and the rate console; the demo callers get neither.
CreatedAccount add_account(AccountStore &accounts, const char *user_id, const char *class_name,
                           int64_t credits, bool sysop, const std::string &created) {
    NewAccount account;
    account.user_id = user_id;
    account.class_name = class_name;
    account.password = generate_password();
    account.sysop = sysop;
    account.rate_console = sysop;
    account.balance = credits;
    accounts.add(account, created);
    return {account.user_id, account.class_name, credits, account.password};
}

InitResult make_folder(const std::filesystem::path &folder, bool demo, Undo &undo) {
    InitResult result;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) throw CliError(fmt::format("{}: cannot create the folder: {}", folder.string(), error.message()));

    std::optional<std::filesystem::path> shipped = shipped_data_folder();
    if (!shipped)
        throw CliError("cannot find the shipped module description files (<NAME>.MDF; looked in "
                       "<program>/../share/bbshost, <program>/data and the source tree's data/)");
    const std::vector<std::string> modules = shipped_modules(*shipped);
    write_config(folder / std::string(CONFIG_FILE_NAME), demo, modules);
    undo.made(folder / std::string(CONFIG_FILE_NAME));

    // Each module's description and message file, then the record files it
    // declares.
    std::vector<ModuleDescription> descriptions;
    for (const std::string &module : modules) {
        descriptions.push_back(parse_module_description(*shipped / (module + ".MDF")));
        for (const std::string &name : {module + ".MDF", descriptions.back().message_file}) {
            std::filesystem::copy_file(*shipped / name, folder / name, error);
            if (error)
                throw CliError(fmt::format("copying {} to {}: {}", (*shipped / name).string(),
                                           folder.string(), error.message()));
            undo.made(folder / name);
        }
    }
    for (const KnownFile &file : known_files()) {
        create_known_file(folder, file);
        undo.made(folder / std::string(file.name));
    }
    for (const ModuleDescription &description : descriptions)
        create_declared_files(folder, description, undo.made_files());

    Database database(folder, Database::Create::IfMissing);
    undo.made(database.path());
    create_account_schema(database.handle());
    AccountStore accounts(database);
    const std::string created = wall_clock_moment();
    {
        RecordFile class_file(database, folder / std::string(HOST_CLASS_FILE), HOST_CLASS_RECORD_SIZE);
        ClassBook classes(class_file);
        RoutineTransaction transaction(database);  // classes and accounts: one commit
        for (const ClassInfo &c : kDefaultClasses) classes.add(c.name, c.description, c.post_paid());
        if (demo)
            for (const ClassInfo &c : demo_classes()) classes.add(c.name, c.description, c.post_paid());
        result.accounts.push_back(add_account(accounts, kSysopUserId, kSysopClass, 0, true, created));
        if (demo)
            for (const DemoCaller &caller : demo_callers())
                result.accounts.push_back(add_account(accounts, caller.user_id, caller.class_name,
                                                      caller.credits, false, created));
        transaction.commit();
    }
    if (demo)
        for (const ModuleDescription &description : descriptions) write_demo_records(database, folder, description);
    // The SSH host key, for the ssh listeners the sysop may add.
    const std::filesystem::path key = host_key_path(folder);
    try {
        result.host_key_fingerprint = create_host_key(key);
    } catch (const HostKeyError &e) {
        throw CliError(e.what());
    }
    undo.made(key);
    result.files = undo.files();
    return result;
}

}  // namespace

InitResult init_data_folder(const std::filesystem::path &folder, bool demo) {
    refuse_used_folder(folder);
    // Lives outside make_folder, so on a failure the Database and the class file there are already
    // destroyed when the files are removed.
    Undo undo(folder);
    try {
        InitResult result = make_folder(folder, demo, undo);
        // Reached only when make_folder has returned; an exception skips it and the destructor
        // cleans up.
        undo.keep();
        return result;
    } catch (const CliError &) {
        // A CliError already names what failed and goes on unchanged. This handler must stay
        // first, as CliError is a std::exception too and would otherwise get the general message
        // wrapped around it.
        throw;
    } catch (const std::exception &e) {
        throw CliError(fmt::format("creating the data folder {}: {}", folder.string(), e.what()));
    }
}

}  // namespace bbshost
