// class_book.h - the host's user classes, kept in its class file CLASSES.DAT
// (HostClassRecord records, key 0 the class name, no duplicates): adding,
// listing and finding classes for the host's own tools.
//
// A class has an upper-case name (class_name.h), a description and a flags
// word; CLASS_FLAG_POST_PAID marks a class whose users may run their balance
// below zero (the module passes it on to charge_channel as the post-paid
// flag). The module itself reads the file through host_class_file and
// find_class (class_binding.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bbshost/records/record_file.h"
#include "bbs/host_session.h"

namespace bbshost {

inline constexpr size_t kMaxClassDescriptionLength = 59;

struct ClassInfo {
    std::string name;         // upper case
    std::string description;  // printable ASCII, at most 59 characters
    int16_t flags = 0;        // CLASS_FLAG_*

    bool post_paid() const { return (flags & CLASS_FLAG_POST_PAID) != 0; }
    bool operator==(const ClassInfo &) const = default;
};

// The record of INFO: zero-filled, then name, description and flags.
HostClassRecord class_record_of(const ClassInfo &info);
// The class a record holds (texts read up to their terminator or the width).
ClassInfo class_info_of(const HostClassRecord &record);

class ClassBook {
public:
    // Works on FILE, the open CLASSES.DAT (not owned).
    explicit ClassBook(RecordFile &file);

    // Adds class NAME (folded to upper case). Returns the class as stored.
    // Throws AccountError when NAME or DESCRIPTION is not valid or the class
    // exists already; RecordError when the file fails.
    ClassInfo add(std::string_view name, std::string_view description, bool post_paid);

    // The class named NAME, folded to upper case; nothing when there is none
    // (or NAME is no class name).
    std::optional<ClassInfo> find(std::string_view name);

    // Every class, in name order.
    std::vector<ClassInfo> list();

private:
    RecordFile &file_;
};

}  // namespace bbshost
