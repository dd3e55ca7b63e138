// class_book.cpp - classes in the host's class file (see class_book.h).
#include "bbshost/accounts/class_book.h"

#include <fmt/format.h>

#include <cstring>

#include "bbshost/accounts/account_error.h"
#include "bbshost/accounts/class_name.h"

namespace bbshost {
namespace {

// Stops at the first zero or at SIZE, so a field filled to its last byte without a terminator is
// still read within its bounds.
std::string bounded(const char *text, size_t size) { return std::string(text, strnlen(text, size)); }

std::string description_problem(std::string_view text) {
    if (text.size() > kMaxClassDescriptionLength)
        return fmt::format("description must be at most {} characters", kMaxClassDescriptionLength);
    for (unsigned char c : text) {
        if (c < 0x20 || c > 0x7e) return "description may hold only printable ASCII characters";
    }
    return {};
}

}  // namespace

HostClassRecord class_record_of(const ClassInfo &info) {
    HostClassRecord record;
    // The record is a local with fixed-width text fields; zeroing it keeps leftover stack bytes
    // after the texts from reaching the file.
    std::memset(&record, 0, sizeof record);
    // std::string::copy adds no terminator. Stopping one byte short leaves the last zero from the
    // memset in place, and a longer text is cut without an error.
    info.name.copy(record.class_name, sizeof record.class_name - 1);
    info.description.copy(record.description, sizeof record.description - 1);
    record.flags = info.flags;
    return record;
}

ClassInfo class_info_of(const HostClassRecord &record) {
    ClassInfo info;
    info.name = bounded(record.class_name, sizeof record.class_name);
    info.description = bounded(record.description, sizeof record.description);
    info.flags = record.flags;
    return info;
}

ClassBook::ClassBook(RecordFile &file) : file_(file) {}

ClassInfo ClassBook::add(std::string_view name, std::string_view description, bool post_paid) {
    std::optional<std::string> upper = normalize_class_name(name);
    // No upper-case form exists when this fails, so the message quotes the name as given; later
    // messages quote the folded one.
    if (!upper)
        throw AccountError(fmt::format("class \"{}\": {}", name, class_name_problem(name)));
    if (std::string problem = description_problem(description); !problem.empty())
        throw AccountError(fmt::format("class \"{}\": {}", *upper, problem));
    ClassInfo info{*upper, std::string(description), post_paid ? int16_t{CLASS_FLAG_POST_PAID} : int16_t{0}};
    HostClassRecord record = class_record_of(info);
    // No lookup comes first: the insert itself detects a duplicate, and false is taken to mean
    // just that. "guest" and "GUEST" collide because both were folded above.
    if (!file_.insert(&record))
        throw AccountError(fmt::format("class \"{}\": already exists", *upper));
    return info;
}

std::optional<ClassInfo> ClassBook::find(std::string_view name) {
    std::optional<std::string> upper = normalize_class_name(name);
    if (!upper) return std::nullopt;
    // The key has the full field width, zero-padded after the name, matching how class_record_of
    // lays out the stored name.
    char key[CLASS_NAME_SIZE] = {};
    upper->copy(key, sizeof key - 1);
    HostClassRecord record;
    if (!file_.get(&record, key, 0, GetOperation::Equal)) return std::nullopt;
    return class_info_of(record);
}

std::vector<ClassInfo> ClassBook::list() {
    std::vector<ClassInfo> classes;
    char key[CLASS_NAME_SIZE] = {};
    HostClassRecord record;
    if (!file_.get(&record, key, 0, GetOperation::GreaterOrEqual)) return classes;
    classes.push_back(class_info_of(record));
    // Continues from the position the get above set, so that call must come first. The walk ends
    // as soon as either the step or the read returns false.
    while (file_.next() && file_.get_at(&record, file_.position(), 0))
        classes.push_back(class_info_of(record));
    return classes;
}

}  // namespace bbshost
