// class_references.cpp - what still names a host class (class_references.h).
#include "bbshost/cli/class_references.h"

#include <fmt/format.h>
#include <strings.h>

#include "bbshost/accounts/sql.h"
#include "bbshost/audit/field_values.h"
#include "bbshost/cli/cli_error.h"
#include "bbshost/messages/module_description.h"
#include "bbshost/modules/module_files.h"
#include "bbshost/records/record_error.h"
#include "bbshost/records/statement.h"

namespace bbshost {
namespace {

bool has_class_field(const RecordFileLayout &layout) {
    for (const FieldLayout &field : layout.fields)
        if (field.holds_class) return true;
    return false;
}

// The text of FIELD in RECORD, up to its first zero byte.
std::string_view text_at(std::string_view record, const FieldLayout &field) {
    if (size_t{field.offset} + field.width > record.size()) return {};
    const std::string_view bytes = record.substr(field.offset, field.width);
    return bytes.substr(0, std::min(bytes.find('\0'), bytes.size()));
}

bool names_class(const RecordFileLayout &layout, std::string_view record, const std::string &class_name) {
    for (const FieldLayout &field : layout.fields) {
        if (!field.holds_class) continue;
        const std::string_view text = text_at(record, field);
        if (text.size() == class_name.size() && strncasecmp(text.data(), class_name.data(), text.size()) == 0)
            return true;
    }
    return false;
}

}  // namespace

std::vector<ClassNamingFile> class_naming_files(AdminFolder &data, const std::filesystem::path &folder) {
    std::vector<ClassNamingFile> files;
    for (const std::string &module : described_modules(folder)) {
        ModuleDescription description;
        try {
            description = parse_module_description(folder / (module + ".MDF"));
        } catch (const DescriptionError &e) {
            throw CliError(fmt::format("cannot tell which records name the class: {}", e.what()));
        }
        for (RecordFileLayout &layout : description.files) {
            std::error_code error;
            if (!has_class_field(layout) || !std::filesystem::exists(folder / layout.name, error)) continue;
            try {
                auto file = std::make_unique<RecordFile>(data.database(), folder / layout.name,
                                                         layout.definition.record_length);
                files.push_back({std::move(layout), std::move(file)});
            } catch (const RecordError &e) {
                throw CliError(fmt::format("cannot tell which records name the class: {}", e.what()));
            }
        }
    }
    return files;
}

ClassReferences class_references(AdminFolder &data, std::vector<ClassNamingFile> &files,
                                  const std::string &class_name) {
    ClassReferences found;
    sql::Statement accounts(data.database().handle(),
                            "SELECT user_id FROM accounts WHERE class_name = ? ORDER BY user_id COLLATE NOCASE");
    accounts.bind(1, class_name);
    while (accounts.step()) found.accounts.push_back(accounts.text(0));
    for (ClassNamingFile &naming : files) {
        try {
            Statement query(data.database().handle(),
                            fmt::format("SELECT data FROM {}.records ORDER BY rowid", naming.file->schema()),
                            naming.file->name());
            Statement::Use use(query);
            while (query.step()) {
                const std::string_view record = query.column_blob(0);
                if (names_class(naming.layout, record, class_name))
                    found.records.push_back(
                        fmt::format("{}: {}", naming.layout.name, fields_text(decode_record(naming.layout, record))));
            }
        } catch (const RecordError &e) {
            throw CliError(fmt::format("cannot tell which records name the class: {}", e.what()));
        }
    }
    return found;
}

std::string listed(const std::vector<std::string> &items, size_t limit, const std::string &separator) {
    std::string text;
    for (size_t i = 0; i < items.size() && i < limit; ++i) text += (i ? separator : "") + items[i];
    if (items.size() > limit) text += fmt::format(" and {} more", items.size() - limit);
    return text;
}

}  // namespace bbshost
