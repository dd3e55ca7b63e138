// startup_checks.cpp - the data-folder checks before start-up (see
// startup_checks.h).
#include "bbshost/runtime/startup_checks.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "bbshost/accounts/account_schema.h"
#include "bbshost/messages/module_description.h"
#include "bbshost/records/known_files.h"

namespace bbshost {
namespace {

namespace fs = std::filesystem;

// The configuration file of a data folder (the configuration reader's name
// for it; the reader's library sits above this one).
constexpr const char *kConfigFile = "bbshost.toml";

// How long a check waits for another process that holds an SQLite file.
constexpr int kBusyTimeoutMs = 5000;

std::string kind_name(fs::file_type type) {
    switch (type) {
    case fs::file_type::directory: return "a directory";
    case fs::file_type::fifo: return "a named pipe";
    case fs::file_type::socket: return "a socket";
    case fs::file_type::block: return "a block device";
    case fs::file_type::character: return "a character device";
    case fs::file_type::symlink: return "a dangling symbolic link";
    default: return "not a plain file";
    }
}

struct CloseDb {
    void operator()(sqlite3 *db) const { sqlite3_close_v2(db); }
};
using DbHandle = std::unique_ptr<sqlite3, CloseDb>;

// Runs SQL that returns no rows; "" or SQLite's message.
std::string run(sqlite3 *db, const char *sql) {
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK) return {};
    std::string text = error ? error : sqlite3_errmsg(db);
    sqlite3_free(error);
    return text;
}

// The column names of every table of SCHEMA on DB.
std::map<std::string, std::set<std::string>> tables_of(sqlite3 *db, std::string &error) {
    std::map<std::string, std::set<std::string>> tables;
    sqlite3_stmt *stmt = nullptr;
    const char *sql =
        "SELECT m.name, p.name FROM sqlite_schema AS m, pragma_table_info(m.name) AS p "
        "WHERE m.type = 'table'";
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        error = sqlite3_errmsg(db);
        return tables;
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
        tables[reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))].insert(
            reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1)));
    if (rc != SQLITE_DONE) error = sqlite3_errmsg(db);
    sqlite3_finalize(stmt);
    return tables;
}

// The tables and columns host.db must hold: those the account service
// creates in a new file.
std::map<std::string, std::set<std::string>> host_db_tables() {
    sqlite3 *raw = nullptr;
    sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE, nullptr);
    DbHandle db(raw);
    create_account_schema(db.get());
    std::string error;
    return tables_of(db.get(), error);
}

// The tables and columns of a record file; for a known file also the column
// of each of its keys.
std::map<std::string, std::set<std::string>> record_file_tables(const RecordDefinition *definition) {
    std::map<std::string, std::set<std::string>> tables = {
        {"record_file", {"format", "record_length"}},
        {"record_key", {"key_number", "duplicates"}},
        {"key_segment", {"key_number", "seq", "byte_offset", "byte_length", "kind"}},
        {"records", {"position", "data"}},
    };
    if (definition)
        for (const auto &key : definition->keys) tables["records"].insert(fmt::format("k{}", key.number));
    return tables;
}

// Checks the SQLite file PATH: it opens, passes quick_check, holds EXPECTED,
// and takes a write transaction. Adds one line per fault to FAULTS.
void check_sqlite_file(const fs::path &path, const std::map<std::string, std::set<std::string>> &expected,
                       std::vector<std::string> &faults) {
    const std::string name = path.string();
    sqlite3 *raw = nullptr;
    const int opened = sqlite3_open_v2(name.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    DbHandle db(raw);
    if (opened != SQLITE_OK) {
        faults.push_back(fmt::format("{}: cannot be opened for writing: {}", name,
                                     db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(opened)));
        return;
    }
    sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);

    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db.get(), "PRAGMA quick_check(5)", -1, &stmt, nullptr) != SQLITE_OK) {
        faults.push_back(fmt::format("{}: is not a usable SQLite database: {}", name, sqlite3_errmsg(db.get())));
        return;
    }
    std::vector<std::string> problems;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const char *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
        if (!text || std::strcmp(text, "ok") != 0) problems.push_back(text ? text : "(no text)");
    }
    if (rc != SQLITE_DONE) problems.push_back(sqlite3_errmsg(db.get()));
    sqlite3_finalize(stmt);
    if (!problems.empty()) {
        std::string joined;
        for (const std::string &p : problems) joined += (joined.empty() ? "" : "; ") + p;
        faults.push_back(fmt::format("{}: fails the integrity check: {}", name, joined));
        return;
    }

    std::string error;
    const auto tables = tables_of(db.get(), error);
    if (!error.empty()) {
        faults.push_back(fmt::format("{}: its schema cannot be read: {}", name, error));
        return;
    }
    for (const auto &[table, columns] : expected) {
        auto found = tables.find(table);
        if (found == tables.end()) {
            faults.push_back(fmt::format("{}: has no table {}; create the data folder with `bbshost init DIR`",
                                         name, table));
            continue;
        }
        for (const std::string &column : columns)
            if (!found->second.count(column))
                faults.push_back(fmt::format("{}: table {} has no column {}", name, table, column));
    }

    // A real write: a read-only file, folder or mount fails here (SQLite
    // opens such a file read-only without a word), and so does a folder
    // where the rollback journal cannot be made.
    if (sqlite3_db_readonly(db.get(), "main") == 1) {
        faults.push_back(fmt::format("{}: cannot be written (opened read-only: check the file's permissions "
                                     "and that its file system is mounted for writing)",
                                     name));
        return;
    }
    if (std::string e = run(db.get(), "BEGIN IMMEDIATE"); !e.empty()) {
        faults.push_back(fmt::format("{}: cannot be written: {}", name, e));
        return;
    }
    std::string e = run(db.get(), "CREATE TABLE main.\"startup write probe\"(x)");
    run(db.get(), "ROLLBACK");
    if (!e.empty()) faults.push_back(fmt::format("{}: cannot be written: {}", name, e));
}

// Makes and removes a new file in FOLDER, as SQLite does for a journal.
std::string folder_write_fault(const fs::path &folder) {
    const fs::path probe = folder / fmt::format(".bbshost-write-probe-{}", getpid());
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;
    int fd = ::open(probe.c_str(), flags, 0600);
    if (fd < 0 && errno == EEXIST) {
        // Left by a host of the same process id that was killed in between.
        ::unlink(probe.c_str());
        fd = ::open(probe.c_str(), flags, 0600);
    }
    if (fd < 0) {
        const int error = errno;
        return fmt::format("{}: the data folder cannot be written (the database journals are made there): {}",
                           folder.string(), std::strerror(error));
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return {};
}

}  // namespace

std::string regular_file_fault(const fs::path &file) {
    std::error_code error;
    const fs::file_status target = fs::status(file, error);
    if (target.type() == fs::file_type::not_found) {
        const fs::file_status link = fs::symlink_status(file, error);
        if (link.type() == fs::file_type::symlink)
            return fmt::format("{}: is {}, expected a regular file", file.string(), kind_name(link.type()));
        return {};
    }
    if (error) return fmt::format("{}: cannot be examined: {}", file.string(), error.message());
    if (target.type() == fs::file_type::regular) return {};
    return fmt::format("{}: is {}, expected a regular file", file.string(), kind_name(target.type()));
}

std::vector<std::string> check_data_folder(const HostConfig &config) {
    std::vector<std::string> faults;
    const fs::path &folder = config.data_folder;

    if (effective_channel_ranges(config).empty())
        faults.push_back(fmt::format("{}: the configuration gives no channels; add a [[listener]] (or "
                                     "[[channels]]) table with its group and channel count",
                                     (folder / kConfigFile).string()));

    // True when FILE exists and is a regular file; a fault when it exists
    // and is not.
    auto regular = [&](const fs::path &file) {
        std::string fault = regular_file_fault(file);
        if (!fault.empty()) {
            faults.push_back(std::move(fault));
            return false;
        }
        return fs::is_regular_file(file);
    };
    // An SQLite file, and the journal a crash may have left beside it (read
    // when the file is opened): both must be regular files.
    auto sqlite_file = [&](const fs::path &file) {
        const bool journal_ok = regular_file_fault(fs::path(file.string() + "-journal")).empty();
        if (!journal_ok) regular(fs::path(file.string() + "-journal"));
        return regular(file) && journal_ok;
    };

    regular(folder / kConfigFile);
    if (std::string fault = folder_write_fault(folder); !fault.empty()) faults.push_back(std::move(fault));

    if (sqlite_file(folder / "host.db")) check_sqlite_file(folder / "host.db", host_db_tables(), faults);
    for (const KnownFile &known : known_files()) {
        const fs::path file = folder / std::string(known.name);
        if (sqlite_file(file)) check_sqlite_file(file, record_file_tables(known.definition), faults);
    }

    for (const std::string &module : config.modules) {
        const fs::path description = folder / (module + ".MDF");
        if (!regular(description)) continue;
        ModuleDescription declared;
        try {
            declared = parse_module_description(description);
        } catch (const std::exception &) {
            continue;  // the module's start reports what is wrong with it
        }
        const std::string &message_file = declared.message_file;
        if (!message_file.empty() && fs::path(message_file).filename() == message_file)
            regular(folder / message_file);
        for (const RecordFileLayout &layout : declared.files) {
            const fs::path file = folder / layout.name;
            if (sqlite_file(file)) check_sqlite_file(file, record_file_tables(&layout.definition), faults);
        }
    }
    return faults;
}

}  // namespace bbshost
