// demo_data.cpp - the records of the demo data (demo_data.h), written in the
// module's record layouts:
//
//   RateEntry       12 bytes: group int16 @0, day int16 @2 (0 Sunday),
//                   time "HH:MM\0" @4, rate int16 @10
//   ClassMapEntry   34 bytes: group int16 @0, orig_class text16 @2,
//                   dest_class text16 @18
//   ClassSurcharge  20 bytes: class_name text16 @0, surcharge int16 @16,
//                   group_mask int16 @18 (bit k: barred on group k + 1)
#include "bbshost/cli/demo_data.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string>

#include "bbshost/records/known_files.h"
#include "bbshost/records/record_file.h"

namespace bbshost {
namespace {

#pragma pack(push, 1)
struct RateRecord {
    int16_t group;
    int16_t day;
    char time[6];
    int16_t rate;
};
struct ClassMapRecord {
    int16_t group;
    char orig_class[16];
    char dest_class[16];
};
struct SurchargeRecord {
    char class_name[16];
    int16_t surcharge;
    int16_t group_mask;
};
#pragma pack(pop)
static_assert(sizeof(RateRecord) == 12 && offsetof(RateRecord, rate) == 10);
static_assert(sizeof(ClassMapRecord) == 34 && offsetof(ClassMapRecord, dest_class) == 18);
static_assert(sizeof(SurchargeRecord) == 20 && offsetof(SurchargeRecord, group_mask) == 18);

constexpr std::initializer_list<int16_t> kWeekdays = {1, 2, 3, 4, 5};
constexpr std::initializer_list<int16_t> kWeekend = {6, 0};

// One rate schedule's changes on some groups and days at one time of day.
struct ScheduleRow {
    int16_t rate;
    std::initializer_list<int16_t> groups;
    std::initializer_list<int16_t> days;
    const char *time;
};

const ScheduleRow kSchedules[] = {
    {4, {1}, kWeekdays, "08:00"},
    {2, {1}, kWeekdays, "18:00"},
    {6, {2}, kWeekdays, "08:00"},
    {3, {2}, kWeekdays, "18:00"},
    {1, {1, 2}, kWeekend, "00:01"},
};

struct SurchargeRow {
    const char *class_name;
    int16_t surcharge;
    int16_t group_mask;
};

const SurchargeRow kSurcharges[] = {
    {"NORMAL", 1, 0x0000},
    {"GUEST", 2, 0x0002},  // barred on group 2
};

struct ClassMapRow {
    int16_t group;
    const char *orig_class;
    const char *dest_class;
};

const ClassMapRow kClassMap[] = {
    {2, "NORMAL", "LOCAL"},
};

const ClassInfo kDemoClasses[] = {
    {"LOCAL", "Callers on the local line (group 2)", 0},
};

const DemoCaller kDemoCallers[] = {
    {"Anna", "NORMAL", 5000},
    {"Bert", "POSTPAID", 0},
    {"Gus", "GUEST", 120},
};

// Copies TEXT into a zero-filled FIELD of SIZE bytes, keeping the terminator.
void copy_text(char *field, size_t size, const char *text) {
    std::memcpy(field, text, strnlen(text, size - 1));
}

}  // namespace

std::span<const ClassInfo> demo_classes() { return kDemoClasses; }
std::span<const DemoCaller> demo_callers() { return kDemoCallers; }

void write_demo_records(Database &database, const std::filesystem::path &folder) {
    // Every file is opened (attached) before the transaction begins.
    RecordFile rates(database, folder / std::string(RATE_FILE), sizeof(RateRecord));
    RecordFile surcharges(database, folder / std::string(SURCHARGE_FILE), sizeof(SurchargeRecord));
    RecordFile map(database, folder / std::string(CLASS_MAP_FILE), sizeof(ClassMapRecord));
    RoutineTransaction transaction(database);
    for (const ScheduleRow &row : kSchedules) {
        for (int16_t group : row.groups) {
            for (int16_t day : row.days) {
                RateRecord record;
                std::memset(&record, 0, sizeof record);
                record.group = group;
                record.day = day;
                copy_text(record.time, sizeof record.time, row.time);
                record.rate = row.rate;
                rates.insert(&record);
            }
        }
    }
    for (const SurchargeRow &row : kSurcharges) {
        SurchargeRecord record;
        std::memset(&record, 0, sizeof record);
        copy_text(record.class_name, sizeof record.class_name, row.class_name);
        record.surcharge = row.surcharge;
        record.group_mask = row.group_mask;
        surcharges.insert(&record);
    }
    for (const ClassMapRow &row : kClassMap) {
        ClassMapRecord record;
        std::memset(&record, 0, sizeof record);
        record.group = row.group;
        copy_text(record.orig_class, sizeof record.orig_class, row.orig_class);
        copy_text(record.dest_class, sizeof record.dest_class, row.dest_class);
        map.insert(&record);
    }
    transaction.commit();
}

}  // namespace bbshost
