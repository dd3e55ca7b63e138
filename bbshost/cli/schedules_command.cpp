// schedules_command.cpp - `bbshost schedules export|import`
// (schedules_command.h).
#include "bbshost/cli/schedules_command.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "bbshost/audit/audit_journal.h"
#include "bbshost/audit/field_values.h"
#include "bbshost/cli/cli_error.h"
#include "bbshost/cli/cli_text.h"
#include "bbshost/cli/command_table.h"
#include "bbshost/cli/rates_command.h"
#include "bbshost/core/host_context.h"
#include "bbshost/messages/module_description.h"
#include "bbshost/modules/module_registry.h"
#include "bbshost/records/database.h"
#include "bbshost/records/record_file.h"
#include "bbshost/records/statement.h"
#include "bbshost/runtime/host.h"
#include "bbshost/tools/module_tools_service.h"

namespace bbshost {
namespace {

// A record file a started module declares, and that module's number.
struct DeclaredFile {
    // Borrowed from the module's description, not owned. The commands keep the host alive for as
    // long as they use these pointers.
    const RecordFileLayout *layout;
    // Counts from 1, in the order of the module names.
    int16_t module;
};

// Needs a started host, since it goes by the modules registered then. Files are listed in module
// order and, within a module, in the order its description declares them.
std::vector<DeclaredFile> declared_files() {
    std::vector<DeclaredFile> files;
    const std::vector<std::string> names = module_names();
    for (std::size_t i = 0; i < names.size(); ++i) {
        const ModuleDescription *description = find_module_description(names[i] + ".MDF");
        // A module for which no description is found under its own name contributes no files and
        // is not an error.
        if (!description) continue;
        for (const RecordFileLayout &layout : description->files)
            files.push_back({&layout, static_cast<int16_t>(i + 1)});
    }
    return files;
}

// The record files of HOST's folder, open on its database, by name.
std::map<std::string, std::unique_ptr<RecordFile>> open_files(Host &host, const std::vector<DeclaredFile> &files) {
    std::map<std::string, std::unique_ptr<RecordFile>> open;
    try {
        for (const DeclaredFile &file : files)
            open[file.layout->name] = std::make_unique<RecordFile>(
                host.database(), host.config().data_folder / file.layout->name, file.layout->definition.record_length);
    } catch (const RecordError &e) {
        throw CliError(e.what());
    }
    return open;
}

// The positions of FILE's records, in file order.
std::vector<std::int64_t> positions_of(RecordFile &file) {
    std::vector<std::int64_t> positions;
    Statement query(file.database().handle(), fmt::format("SELECT rowid FROM {}.records ORDER BY rowid", file.schema()),
                    file.name());
    Statement::Use use(query);
    while (query.step()) positions.push_back(query.column_int(0));
    return positions;
}

// Uses the same rowid order as positions_of, so an export lists records in file order and a later
// import adds them in that order again.
std::vector<std::string> records_of(RecordFile &file) {
    std::vector<std::string> records;
    Statement query(file.database().handle(), fmt::format("SELECT data FROM {}.records ORDER BY rowid", file.schema()),
                    file.name());
    Statement::Use use(query);
    while (query.step()) records.emplace_back(query.column_blob(0));
    return records;
}

// An export is a few megabytes at most; a larger file, or anything that
// grows past this while it is read (a device, a pipe), is refused.
constexpr std::uintmax_t kMaxImportBytes = std::uintmax_t{64} << 20;

std::string read_import_file(const std::filesystem::path &path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error) throw CliError(fmt::format("{}: cannot be read: {}", path.string(), error.message()));
    if (std::filesystem::is_directory(status))
        throw CliError(fmt::format("{}: is a folder, not an export; nothing was written", path.string()));
    if (std::filesystem::is_regular_file(status)) {
        const std::uintmax_t size = std::filesystem::file_size(path, error);
        if (!error && size > kMaxImportBytes)
            throw CliError(fmt::format("{}: {} bytes, more than an export may hold ({} MiB); nothing was written",
                                       path.string(), size, kMaxImportBytes >> 20));
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) throw CliError(fmt::format("{}: cannot be read", path.string()));
    std::string text;
    char chunk[1 << 16];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        text.append(chunk, static_cast<std::size_t>(in.gcount()));
        if (text.size() > kMaxImportBytes)
            throw CliError(fmt::format("{}: more than an export may hold ({} MiB); nothing was written",
                                       path.string(), kMaxImportBytes >> 20));
    }
    if (in.bad()) throw CliError(fmt::format("{}: cannot be read", path.string()));
    return text;
}

// A refused value as a message shows it: "field rate = 40000".
std::string field_and_value(const std::string &field, const std::string &value) {
    return value.empty() ? fmt::format("field {}", field) : fmt::format("field {} = {}", field, value);
}

// The value of FIELD in RECORD as the audit journal writes it (a text in
// double quotes), cut for a message; empty when LAYOUT has no such field.
std::string value_in(const RecordFileLayout &layout, std::string_view record, const std::string &field) {
    for (const NamedValue &value : decode_record(layout, record))
        if (value.name == field) return shown_value(value.value);
    return "";
}

// A time of day with its leading zero dropped ("8:00"), as a spreadsheet
// writes it.
bool short_time(std::string_view value) {
    return value.size() == 6 && value[0] == '"' && value[5] == '"' && std::isdigit((unsigned char)value[1]) &&
           value[2] == ':' && std::isdigit((unsigned char)value[3]) && std::isdigit((unsigned char)value[4]);
}

// A count of 1 gives "1 record"; 0 and 2 give "0 records" and "2 records".
std::string plural(std::size_t count, const char *word) {
    return fmt::format("{} {}{}", count, word, count == 1 ? "" : "s");
}

}  // namespace

void schedules_export(const std::filesystem::path &folder, TransferFormat format, CliIo &io) {
    // The host comes first because the declared files are known from its started modules. Its
    // clock setting has no part in which records are exported.
    std::unique_ptr<Host> host = tool_host(folder, this_minute());
    const std::vector<DeclaredFile> declared = declared_files();
    if (declared.empty()) throw CliError(fmt::format("no module of {} declares a record file", folder.string()));
    std::map<std::string, std::unique_ptr<RecordFile>> open = open_files(*host, declared);
    std::vector<TransferFile> files;
    try {
        // One snapshot of every file.
        RoutineTransaction reading(host->database());
        for (const DeclaredFile &file : declared) files.push_back({file.layout, records_of(*open[file.layout->name])});
        reading.commit();
        // The text is built and printed after the reading transaction is over, from records
        // already held in memory.
        fmt::print(io.out, "{}", write_transfer(files, format));
    } catch (const RecordError &e) {
        throw CliError(e.what());
    } catch (const TransferError &e) {
        throw CliError(e.what());
    }
}

void schedules_import(const std::filesystem::path &folder, const std::filesystem::path &path,
                      const ImportOptions &options, CliIo &io) {
    const std::string text = read_import_file(path);
    std::unique_ptr<Host> host = tool_host(folder, this_minute());
    const std::vector<DeclaredFile> declared = declared_files();
    std::vector<const RecordFileLayout *> layouts;
    std::map<std::string, int16_t> owner;
    for (const DeclaredFile &file : declared) {
        layouts.push_back(file.layout);
        owner[file.layout->name] = file.module;
    }
    std::vector<TransferFile> files;
    std::vector<WideNumber> wide;
    try {
        files = read_transfer(text, layouts, &wide);
    } catch (const TransferError &e) {
        throw CliError(fmt::format("{}: {}; nothing was written", path.string(), e.what()));
    }
    std::vector<std::string> named;
    for (const TransferFile &file : files) named.push_back(file.layout->name);
    std::vector<DeclaredFile> touched;
    for (const DeclaredFile &file : declared)
        if (std::find(named.begin(), named.end(), file.layout->name) != named.end()) touched.push_back(file);
    std::map<std::string, std::unique_ptr<RecordFile>> open = open_files(*host, touched);

    Database &db = host->database();
    // An administration command waits for a running host's locks.
    db.set_busy_wait(Database::DEFAULT_BUSY_WAIT_MS);
    HostContext &context = host->context();
    try {
        if (!options.dry_run)
            install_audit_journal(db, {.actor = [] { return JournalActor{"cli", std::nullopt}; },
                                   .now = [] { return wall_clock_moment(); },
                                   .declared_file =
                                       [&context](std::string_view name) {
                                           ContextScope in(context);
                                           return declared_record_file(name);
                                       },
                                   .accounts = false});
    } catch (const RecordError &e) {
        throw CliError(e.what());
    }
    std::vector<std::string> summary;
    bool changed = false;
    try {
        RoutineTransaction writing(db);
        // Every record judged by its module, every refusal told; inside the
        // writing transaction, so the classes it checks against are those the
        // records are written with.
        std::vector<std::string> refusals;
        for (std::size_t f = 0; f < files.size(); ++f) {
            const TransferFile &file = files[f];
            for (std::size_t i = 0; i < file.records.size(); ++i) {
                const std::string place = fmt::format("{} record {}", file.layout->name, i + 1);
                // A number beyond 16 bits stands at the nearer end of the
                // range in the record: when the module refuses that, its text
                // tells the range the field really takes.
                std::vector<const WideNumber *> beyond;
                for (const WideNumber &number : wide)
                    if (number.file == f && number.record == i) beyond.push_back(&number);
                const std::optional<RecordRefusal> refusal =
                    ask_record_check(owner[file.layout->name], file.layout->name, file.records[i]);
                bool told = false;
                for (const WideNumber *number : beyond) {
                    if (refusal && refusal->field == number->field) {
                        refusals.push_back(fmt::format("{}: {}: {}", place, field_and_value(number->field, number->value),
                                                       escaped(refusal->text)));
                        told = true;
                    } else {
                        refusals.push_back(fmt::format("{}: field {}: expected a number from -32768 to 32767, not {}",
                                                       place, number->field, number->value));
                    }
                }
                if (refusal && !told) {
                    const std::string value = value_in(*file.layout, file.records[i], refusal->field);
                    refusals.push_back(fmt::format("{}: {}: {}{}", place, field_and_value(refusal->field, value),
                                                   escaped(refusal->text),
                                                   short_time(value) ? " (times are HH:MM, e.g. 08:00)" : ""));
                }
            }
        }
        if (!refusals.empty()) {
            for (const std::string &line : refusals) fmt::print(io.err, "{}: {}\n", path.string(), line);
            throw CliError(fmt::format("{}: {} refused ({}); nothing was written", path.string(),
                                       plural(refusals.size(), "record"), refusals.front()));
        }
        for (const TransferFile &file : files) {
            RecordFile &records = *open[file.layout->name];
            const std::vector<std::int64_t> positions = positions_of(records);
            const int16_t key = records.definition().keys.front().number;
            // Added to what is there, a record equal byte for byte to one
            // stored already is not stored again: importing one file twice
            // doubles nothing. Each stored record answers for one imported.
            std::multiset<std::string> stored;
            if (!options.replace)
                for (std::string &record : records_of(records)) stored.insert(std::move(record));
            if (options.replace && !options.dry_run) {
                for (std::int64_t position : positions)
                    if (records.get_at(nullptr, static_cast<std::int32_t>(position), key)) records.remove();
            }
            std::size_t added = 0, skipped = 0;
            for (std::size_t i = 0; i < file.records.size(); ++i) {
                if (auto same = stored.find(file.records[i]); same != stored.end()) {
                    stored.erase(same);
                    ++skipped;
                    continue;
                }
                ++added;
                if (!options.dry_run && !records.insert(file.records[i].data()))
                    throw CliError(fmt::format(
                        "{}: {} record {}: a key of the file that admits no duplicates holds its value already; "
                        "nothing was written",
                        path.string(), file.layout->name, i + 1));
            }
            changed = changed || added > 0 || (options.replace && !positions.empty());
            if (options.replace)
                summary.push_back(fmt::format("{}: {} in place of {}", file.layout->name,
                                              plural(file.records.size(), "record"), positions.size()));
            else
                summary.push_back(fmt::format("{}: {} added to {}{}", file.layout->name, plural(added, "record"),
                                              positions.size(),
                                              skipped ? fmt::format(", {} equal to {} stored already", skipped,
                                                                    skipped == 1 ? "one" : "ones")
                                                      : ""));
        }
        writing.commit();
    } catch (const RecordError &e) {
        throw CliError(fmt::format("{}: {}; nothing was written", path.string(), e.what()));
    }
    for (const std::string &line : summary) fmt::print(io.out, "{}{}\n", options.dry_run ? "would write " : "", line);
    if (options.dry_run) {
        fmt::print(io.out, "dry run: every record passes; nothing was written\n");
        return;
    }
    if (!changed) return;
    // What the new data does that it may not seem to: the findings of
    // `rates check`, on the folder as the import left it.
    open.clear();
    host.reset();
    fmt::print(io.out, "rates check:\n");
    rates_check(folder, io);
}

void add_schedules_command(CLI::App &schedules, CommandContext &context) {
    struct Values {
        std::string folder, file, format = "json";
        bool replace = false, dry_run = false;
    };
    auto values = std::make_shared<Values>();
    schedules.description(
        "the records of the modules' record files (rate schedules, class maps, surcharges) as JSON or CSV, and "
        "back");
    schedules.require_subcommand(1);
    CLI::App *out = schedules.add_subcommand("export", "print every declared record file's records");
    out->add_option("DIR", values->folder, "the data folder")->required();
    out->add_option("--format", values->format, "json (the default) or csv")
        ->check(CLI::IsMember({"json", "csv"}));
    out->callback([&context, values] {
        const TransferFormat format = values->format == "csv" ? TransferFormat::csv : TransferFormat::json;
        context.action = [&context, values, format] { schedules_export(values->folder, format, context.io); };
    });
    CLI::App *in = schedules.add_subcommand("import", "check FILE's records as the forms would, then write them all");
    in->add_option("DIR", values->folder, "the data folder")->required();
    in->add_option("FILE", values->file, "an export, JSON or CSV")->required();
    in->add_flag("--replace", values->replace, "empty the files FILE names first (else: add the records)");
    in->add_flag("--dry-run", values->dry_run, "check and tell what would be written; write nothing");
    in->callback([&context, values] {
        ImportOptions options{values->replace, values->dry_run};
        context.action = [&context, values, options] {
            schedules_import(values->folder, values->file, options, context.io);
        };
    });
}

}  // namespace bbshost
