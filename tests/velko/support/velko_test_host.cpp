// velko_test_host.cpp - the VELKO test host (velko_test_host.h).
#include "velko_test_host.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <fstream>
#include <map>
#include <sstream>

#include "bbshost/core/host_core.h"
#include "bbshost/records/database.h"
#include "bbshost/records/record_file.h"
#include "bbshost/records/record_view.h"
#include "tests/support/shipped_layouts.h"
#include "velko/core/module_data.h"
#include "velko/module.h"

#ifndef VELKO_SOURCE_DATA
#define VELKO_SOURCE_DATA "data"
#endif

namespace velko_test {
namespace {

// Declared ahead of its definition because record_file_bytes calls it first.
std::string read_text_file(const std::string &path);

// The bytes of the record file NAME holding RECORDS, made with the host's own
// record service in a scratch folder, to be put into the test's data folder
// before start-up.
template <typename Record>
std::string record_file_bytes(const char *name, const std::vector<Record> &records) {
    const bbshost::TempFolder folder("velko-seed");
    const std::filesystem::path path = folder / name;
    {
        // The inner block destroys the record file first and the database second, before the
        // finished file is read back. The scratch folder is declared outside the block and so
        // outlives both.
        bbshost::Database db(folder.path(), bbshost::Database::Create::IfMissing);
        // The layout is taken from the shipped description, so a NAME it does not declare stops
        // the test with a logic_error before a null layout can be dereferenced below.
        const bbshost::RecordFileLayout *layout = shipped::description().file(name);
        if (layout == nullptr) throw std::logic_error(std::string("VELKO.MDF declares no ") + name);
        bbshost::create_record_file(path, *layout);  // as init makes it, view and all
        bbshost::RecordFile file(db, path, sizeof(Record));
        for (const Record &record : records) file.insert(&record);
    }
    return read_text_file(path.string());
}

// Binary mode keeps the bytes of record files unchanged. A file that cannot be opened gives an
// empty string, exactly as an empty file does, and no caller here tells the two apart.
std::string read_text_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Reads the records of FILE in the order of KEY_NUMBER: one get positions on the lowest key, then
// each query step moves on and the record is fetched by its position. FILE stays selected
// afterwards, so a caller that goes on with another file has to select that one again.
template <typename Record>
std::vector<Record> walk(RECORD_FILE file, int16_t key_number) {
    std::vector<Record> records;
    select_record_file(file);
    Record record;
    std::memset(&record, 0, sizeof record);
    char key[sizeof(Record)];
    std::memset(key, 0, sizeof key);
    // These two keys begin with a signed number, so a zeroed key would start at group 0 and pass
    // over a record of group -1. INT16_MIN starts below all groups; the rate key needs it for the
    // day too, at byte 2, while its time stays zero and sorts before any text.
    if (key_number == RATE_KEY_GROUP_DAY_TIME || key_number == CLASS_MAP_KEY_GROUP_ORIG) {
        // smallest composite key: the lowest signed group
        int16_t lowest = INT16_MIN;
        std::memcpy(key, &lowest, sizeof lowest);
        if (key_number == RATE_KEY_GROUP_DAY_TIME) std::memcpy(key + 2, &lowest, sizeof lowest);
    }
    if (get_record(&record, key, key_number, GET_GREATER_OR_EQUAL) == 0) return records;
    records.push_back(record);
    while (query_record(QUERY_NEXT) != 0) {
        // query_record takes no buffer: it only tells whether there is a next record. The data
        // comes from the read by position, into a record cleared of the previous one's bytes.
        std::memset(&record, 0, sizeof record);
        get_record_at(&record, record_position(), key_number);
        records.push_back(record);
    }
    return records;
}

// The length is bounded by WIDTH, so a field filled to its last byte without a terminator is not
// read past its end.
std::string text_of(const char *field, size_t width) { return std::string(field, strnlen(field, width)); }

}  // namespace

// TEXT with the rest of the line that starts with PREFIX replaced by VALUE.
static std::string replace_line_rest(std::string text, const std::string &prefix, const std::string &value) {
    // The newline ties PREFIX to the start of a line, which also means that the very first line of
    // TEXT cannot match. Only the first match is changed, and without a match TEXT comes back as
    // it was, with no error.
    size_t at = text.find("\n" + prefix);
    if (at == std::string::npos) return text;
    at += 1 + prefix.size();
    const size_t end = text.find('\n', at);
    text.replace(at, end == std::string::npos ? std::string::npos : end - at, value);
    return text;
}

// TEXT without the option or message NUMBER: its line and the text lines
// that continue it.
static std::string leave_out(const std::string &text, int number) {
    // The space after the number keeps option 3 from also matching "option 31 ".
    const std::string option = "option " + std::to_string(number) + " ";
    const std::string message = "message " + std::to_string(number) + " ";
    std::istringstream in(text);
    std::ostringstream out;
    std::string line;
    bool in_entry = false;
    while (std::getline(in, line)) {
        const size_t first = line.find_first_not_of(" \t");
        // A continuation is an indented line whose first visible character is a quote. A blank or
        // unindented line therefore ends the entry and is kept, unless it opens an entry of the
        // same number.
        const bool continued = in_entry && first != std::string::npos && first > 0 && line[first] == '"';
        in_entry = continued || line.rfind(option, 0) == 0 || line.rfind(message, 0) == 0;
        if (!in_entry) out << line << "\n";
    }
    return out.str();
}

// The shipped message texts replaced by "<N args>".
static std::string tag_messages(const std::string &text) {
    // The conversions have to fit the arguments print_message is given for each number: the logon
    // routine passes two strings with 25, hence two %s. Message 22 becomes "<22 %d %d>" and prints
    // as "<22 1 0>"; a number not listed here shows no arguments.
    const std::map<int, std::string> arguments = {{10, " %s"}, {15, " %d"}, {17, " %d"},
                                                  {22, " %d %d"}, {25, " %s %s"}, {26, " %s"}};
    std::istringstream in(text);
    std::ostringstream out;
    std::string line;
    bool in_message = false;
    while (std::getline(in, line)) {
        if (line.rfind("message ", 0) == 0) {
            const int number = std::atoi(line.c_str() + 8);
            const auto found = arguments.find(number);
            out << "message " << number << " = \"<" << number << (found != arguments.end() ? found->second : "")
                << ">\"\n";
            in_message = true;
            continue;
        }
        const size_t first = line.find_first_not_of(" \t");
        // The continuation lines of the shipped text are dropped as well, or they would be left
        // behind after the one-line tag.
        if (in_message && first != std::string::npos && first > 0 && line[first] == '"') continue;
        in_message = false;
        out << line << "\n";
    }
    return out.str();
}

// The edits work on one text in turn. Numbers in left_out are removed after the options are set,
// so an option that is both set and left out ends up absent.
std::string message_file_text(const VelkoOptions &options) {
    std::string text = read_text_file(std::string(VELKO_SOURCE_DATA) + "/velko.mcv");
    if (options.tagged_messages) text = tag_messages(text);
    auto yes_no = [](bool on) { return std::string(on ? "yes" : "no"); };
    if (options.show_logon_rate) text = replace_line_rest(text, "option 3 yesno = ", yes_no(*options.show_logon_rate));
    if (options.logon_rate_offset)
        text = replace_line_rest(text, "option 4 number 0..32767 = ", std::to_string(*options.logon_rate_offset));
    if (options.class_flag) text = replace_line_rest(text, "option 5 yesno = ", yes_no(*options.class_flag));
    if (options.rates_follow_changes)
        text = replace_line_rest(text, "option 6 yesno = ", yes_no(*options.rates_follow_changes));
    if (options.catch_up) text = replace_line_rest(text, "option 7 yesno = ", yes_no(*options.catch_up));
    if (options.price_plan) text = replace_line_rest(text, "option 31 yesno = ", yes_no(*options.price_plan));
    for (int number : options.left_out) text = leave_out(text, number);
    for (const auto &[number, lines] : options.screens) {
        // The replaced stretch runs from the heading through "\nEND", four characters. END is put
        // back directly behind LINES, so LINES must end in a newline for END to stand on its own
        // line. A screen number the file does not have is skipped.
        const std::string head = "screen " + std::to_string(number) + " <<END\n";
        const size_t from = text.find(head);
        const size_t to = text.find("\nEND", from);
        if (from == std::string::npos || to == std::string::npos) continue;
        text.replace(from, to + 4 - from, head + lines + "END");
    }
    return text;
}

std::unique_ptr<bbshost::TestHost> start_velko(const VelkoOptions &options) {
    bbshost::TestHostOptions host_options;
    host_options.modules = {{"VELKO", _INIT__VELKO}};
    host_options.start = options.start;
    host_options.channels = options.channels;
    host_options.classes = options.classes;
    host_options.trace = options.trace;
    host_options.zone = options.zone;
    host_options.holidays = options.holidays;
    host_options.seconds_per_read = options.seconds_per_read;
    host_options.background_commits = options.background_commits;
    // The module's record files are made empty by the test host; those
    // seeded below are written over them.
    host_options.files.push_back({"velko.mcv", message_file_text(options)});
    // VELKO.MDF is handed over only when the title changes; the new title gets its quotes here, so
    // the option holds the bare text.
    if (options.title) {
        std::string description = read_text_file(std::string(VELKO_SOURCE_DATA) + "/VELKO.MDF");
        description = replace_line_rest(description, "title = ", "\"" + *options.title + "\"");
        host_options.files.push_back({"VELKO.MDF", description});
    }
    // An empty seed list adds no file, which leaves the host's empty one in place.
    if (!options.seed.rates.empty())
        host_options.files.push_back({RATE_FILE_NAME, record_file_bytes(RATE_FILE_NAME, options.seed.rates)});
    if (!options.seed.class_maps.empty())
        host_options.files.push_back(
            {CLASS_MAP_FILE_NAME, record_file_bytes(CLASS_MAP_FILE_NAME, options.seed.class_maps)});
    if (!options.seed.surcharges.empty())
        host_options.files.push_back(
            {SURCHARGE_FILE_NAME, record_file_bytes(SURCHARGE_FILE_NAME, options.seed.surcharges)});
    return std::make_unique<bbshost::TestHost>(std::move(host_options));
}

std::string describe(const RateEntry &entry) {
    std::ostringstream out;
    out << "g" << entry.group << " d" << entry.day << " " << text_of(entry.time, sizeof entry.time)
        << " r" << entry.rate;
    return out.str();
}

std::string describe(const ClassMapEntry &entry) {
    std::ostringstream out;
    out << "g" << entry.group << " " << text_of(entry.orig_class, sizeof entry.orig_class) << "->"
        << text_of(entry.dest_class, sizeof entry.dest_class);
    return out.str();
}

std::string describe(const ClassSurcharge &entry) {
    char mask[8];
    // Narrowing to 16 bits first keeps a mask with the top bit set from being sign-extended: group
    // 16 alone prints as 8000, group 1 alone as 0001. Four digits and the terminator fit the
    // buffer.
    std::snprintf(mask, sizeof mask, "%04x", static_cast<unsigned>(static_cast<uint16_t>(entry.group_mask)));
    std::ostringstream out;
    out << text_of(entry.class_name, sizeof entry.class_name) << " s" << entry.surcharge << " m" << mask;
    return out.str();
}

std::vector<RateEntry> stored_rate_records() { return walk<RateEntry>(rate_file, RATE_KEY_GROUP_DAY_TIME); }
std::vector<ClassSurcharge> stored_surcharge_records() {
    return walk<ClassSurcharge>(surcharge_file, SURCHARGE_KEY_CLASS);
}

std::vector<std::string> stored_rates() {
    std::vector<std::string> out;
    for (const RateEntry &entry : stored_rate_records()) out.push_back(describe(entry));
    return out;
}

std::vector<std::string> stored_class_maps() {
    std::vector<std::string> out;
    for (const ClassMapEntry &entry : walk<ClassMapEntry>(class_map_file, CLASS_MAP_KEY_GROUP_ORIG))
        out.push_back(describe(entry));
    return out;
}

std::vector<std::string> stored_surcharges() {
    std::vector<std::string> out;
    for (const ClassSurcharge &entry : stored_surcharge_records()) out.push_back(describe(entry));
    return out;
}

// The file is selected once for the whole list and stays selected after the call.
void insert_rates(const std::vector<RateEntry> &entries) {
    select_record_file(rate_file);
    for (const RateEntry &entry : entries) insert_record(&entry);
}

void insert_class_maps(const std::vector<ClassMapEntry> &entries) {
    select_record_file(class_map_file);
    for (const ClassMapEntry &entry : entries) insert_record(&entry);
}

// This writes to the record file and not to class_table. The logon routine looks the class up in
// the file, while class_surcharge, which the charging tick uses, answers from the table.
void insert_surcharges(const std::vector<ClassSurcharge> &entries) {
    select_record_file(surcharge_file);
    for (const ClassSurcharge &entry : entries) insert_record(&entry);
}

std::vector<int> printed_messages(const std::vector<std::string> &trace) {
    std::vector<int> numbers;
    for (const std::string &line : trace) {
        // The prefix is 14 characters long with its space, so "print_message 25 ..." yields 25. A
        // line with no number after the prefix makes stoi throw.
        if (line.rfind("print_message ", 0) == 0) numbers.push_back(std::stoi(line.substr(14)));
    }
    return numbers;
}

std::vector<std::string> calls_named(const std::vector<std::string> &trace, const std::string &name) {
    return calls_among(trace, {name});
}

std::vector<std::string> calls_among(const std::vector<std::string> &trace,
                                     const std::vector<std::string> &names) {
    std::vector<std::string> out;
    for (const std::string &line : trace) {
        // The call name ends at the first space; a line without one is compared whole, so calls
        // traced without arguments are found too.
        const std::string call = line.substr(0, line.find(' '));
        for (const std::string &name : names) {
            if (call == name) {
                out.push_back(line);
                // Stopping at the first match keeps a line from being listed twice when NAMES
                // holds a name twice.
                break;
            }
        }
    }
    return out;
}

bbshost::TestUser sysop_user() {
    bbshost::TestUser user;
    user.user_id = "SYSOP";
    user.class_name = "SYSOP";
    user.sysop = true;
    user.rate_console = true;
    return user;
}

}  // namespace velko_test
