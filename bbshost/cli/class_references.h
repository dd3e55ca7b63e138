// class_references.h - what still names a host class: the accounts that
// have it, and the records of the modules' files whose class fields (those
// a module's description marks `holds = "class"`, such as a class map's or
// a surcharge's) name it. `bbshost class delete` refuses a class that is
// still named, or with --force says what it leaves behind.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bbshost/cli/admin_folder.h"
#include "bbshost/records/record_file.h"
#include "bbshost/records/record_layout.h"

namespace bbshost {

// A module's record file with fields that hold class names, open on the
// administration database.
struct ClassNamingFile {
    RecordFileLayout layout;
    std::unique_ptr<RecordFile> file;
};

// The declared record files of FOLDER (the descriptions <NAME>.MDF there)
// that have class fields and exist, opened on DATA's database. Call before
// a transaction begins (opening attaches the file). Throws CliError naming
// a description or a file that cannot be read.
std::vector<ClassNamingFile> class_naming_files(AdminFolder &data, const std::filesystem::path &folder);

struct ClassReferences {
    std::vector<std::string> accounts;  // the user ids that have the class, in user id order
    std::vector<std::string> records;   // "FILE: field=value ...", one per record naming it
    bool empty() const { return accounts.empty() && records.empty(); }
};

// What names CLASS_NAME (upper case; a record's class text is compared
// ignoring case) in DATA's accounts and in FILES. Read in the caller's
// transaction.
ClassReferences class_references(AdminFolder &data, std::vector<ClassNamingFile> &files,
                                  const std::string &class_name);

// "A, B, C" of the first LIMIT of ITEMS, then " and N more".
std::string listed(const std::vector<std::string> &items, size_t limit, const std::string &separator = ", ");

}  // namespace bbshost
