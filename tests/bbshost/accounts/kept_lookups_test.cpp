// kept_lookups_test.cpp - what the host keeps between charges: the class
// records find_class answers from, which must follow every change of
// CLASSES.DAT at once (another connection's or process's, or the host's own,
// committed or rolled back), and the prepared statements of a charge, which
// must stay whole inside and outside a routine's transaction.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "bbshost/core/host_context.h"
#include "bbshost/accounts/account_store.h"
#include "bbshost/accounts/class_book.h"
#include "bbshost/accounts/host_accounts.h"
#include "bbshost/core/host_core.h"
#include "bbshost/core/temp_folder.h"
#include "bbshost/records/known_files.h"
#include "bbshost/records/record_binding.h"
#include "bbshost/records/record_file.h"
#include "test_db.h"

namespace bbshost {
namespace {

using test::query_integer;
using test::TempDatabase;

std::filesystem::path class_file(const TempDatabase &temp) {
    return temp.folder() / std::string(HOST_CLASS_FILE);
}

// The flags find_class gives for NAME, or -1 when it finds no class.
int flags_found(const char *name) {
    const HostClassRecord *found = find_class(name);
    return found ? found->flags : -1;
}

// Sets the flags of class NAME through FILE: the record is removed and
// stored again.
void change_flags(RecordFile &file, const char *name, int16_t flags) {
    char key[CLASS_NAME_SIZE] = {};
    std::strncpy(key, name, sizeof key - 1);
    HostClassRecord record;
    ASSERT_TRUE(file.get(&record, key, 0, GetOperation::Equal)) << name;
    ASSERT_TRUE(file.remove());
    record.flags = flags;
    ASSERT_TRUE(file.insert(&record));
}

class KeptClasses : public testing::Test {
protected:
    // Every service used here keeps its state in this context.
    ScopedHostContext context_;
    void SetUp() override {
        {
            RecordFile file(temp.database(), class_file(temp), HOST_CLASS_RECORD_SIZE);
            ClassBook book(file);
            book.add("NORMAL", "", false);
            book.add("POSTPAID", "", true);
        }
        set_data_folder(temp.folder());
        set_active_database(&temp.database());
        ASSERT_TRUE(open_host_class_file());
        clear_host_failures();
    }
    void TearDown() override {
        close_all_record_files();
        set_active_database(nullptr);
        clear_host_failures();
    }

    // A second connection to the same folder, as `bbshost class` from
    // another process has: each change it makes commits on its own.
    struct OtherProcess {
        explicit OtherProcess(const TempDatabase &temp)
            : database(temp.folder(), Database::Create::Never),
              file(database, class_file(temp), HOST_CLASS_RECORD_SIZE),
              book(file) {}
        Database database;
        RecordFile file;
        ClassBook book;
    };

    TempDatabase temp;
};

TEST_F(KeptClasses, AChangeFromAnotherConnectionIsSeenAtTheNextLookup) {
    // Outside any routine, and at the next routine: a routine holds the read
    // lock of the class file from its start, so another connection's change
    // lands between routines.
    enum class Where { outside, next_routine };
    for (Where where : {Where::outside, Where::next_routine}) {
        SCOPED_TRACE(where == Where::outside ? "outside a routine" : "at the next routine");
        const auto found = [&](const char *name) {
            if (where == Where::outside) return flags_found(name);
            RoutineTransaction routine(temp.database());
            const int flags = flags_found(name);
            routine.commit();
            return flags;
        };
        OtherProcess other(temp);
        ASSERT_EQ(found("POSTPAID"), CLASS_FLAG_POST_PAID);
        ASSERT_EQ(found("NORMAL"), 0);
        ASSERT_EQ(found("EXTRA"), -1);
        const HostClassRecord *kept = find_class("POSTPAID");

        change_flags(other.file, "POSTPAID", 0);
        EXPECT_EQ(found("POSTPAID"), 0);
        EXPECT_EQ(kept, find_class("POSTPAID")) << "the pointer handed out stays the class's";
        EXPECT_EQ(kept->flags, 0);
        other.book.add("EXTRA", "", true);
        EXPECT_EQ(found("EXTRA"), CLASS_FLAG_POST_PAID);
        EXPECT_EQ(found("NORMAL"), 0);

        change_flags(other.file, "POSTPAID", CLASS_FLAG_POST_PAID);
        EXPECT_EQ(found("POSTPAID"), CLASS_FLAG_POST_PAID);
        // Back as before for the next round.
        char key[CLASS_NAME_SIZE] = "EXTRA";
        ASSERT_TRUE(other.file.get(nullptr, key, 0, GetOperation::Equal));
        ASSERT_TRUE(other.file.remove());
        EXPECT_EQ(found("EXTRA"), -1);
    }
    EXPECT_TRUE(host_failures().empty());
}

TEST_F(KeptClasses, TheHostsOwnWritesAreSeenAndARolledBackOneIsForgotten) {
    RecordFile *file = record_file_of(host_class_file);
    ASSERT_NE(file, nullptr);
    ClassBook book(*file);
    ASSERT_EQ(flags_found("LATER"), -1);
    {
        RoutineTransaction routine(temp.database());
        book.add("LATER", "", true);
        EXPECT_EQ(flags_found("LATER"), CLASS_FLAG_POST_PAID);  // not yet committed: seen
        change_flags(*file, "NORMAL", CLASS_FLAG_POST_PAID);
        EXPECT_EQ(flags_found("NORMAL"), CLASS_FLAG_POST_PAID);
        temp.database().fail_routine();  // the routine's end rolls back
    }
    EXPECT_EQ(flags_found("LATER"), -1);
    EXPECT_EQ(flags_found("NORMAL"), 0);
    {
        RoutineTransaction routine(temp.database());
        book.add("LATER", "", false);
        EXPECT_EQ(flags_found("LATER"), 0);
    }
    EXPECT_EQ(flags_found("LATER"), 0);
    // Outside a routine each write commits on its own.
    change_flags(*file, "LATER", CLASS_FLAG_POST_PAID);
    EXPECT_EQ(flags_found("LATER"), CLASS_FLAG_POST_PAID);
    EXPECT_TRUE(host_failures().empty());
}

TEST_F(KeptClasses, AReopenedClassFileIsReadAgain) {
    ASSERT_EQ(flags_found("POSTPAID"), CLASS_FLAG_POST_PAID);
    close_all_record_files();
    {
        OtherProcess other(temp);
        change_flags(other.file, "POSTPAID", 0);
    }
    ASSERT_TRUE(open_host_class_file());
    EXPECT_EQ(flags_found("POSTPAID"), 0);
}

// Another process holding CLASSES.DAT (BEGIN EXCLUSIVE, as a backup or an
// open `sqlite3` session does): no read of the file can be had.
class ClassFileHeld {
public:
    explicit ClassFileHeld(const std::filesystem::path &path) {
        EXPECT_EQ(sqlite3_open(path.string().c_str(), &db_), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    ~ClassFileHeld() {
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }
    ClassFileHeld(const ClassFileHeld &) = delete;
    ClassFileHeld &operator=(const ClassFileHeld &) = delete;

private:
    sqlite3 *db_ = nullptr;
};

TEST_F(KeptClasses, ALockedClassFileIsAnsweredAsItWasLastRead) {
    // Outside any routine, and in a routine that runs without its read
    // transaction because the file is busy (a tick that waited long enough).
    enum class Where { outside, routine_without_snapshot };
    temp.database().set_busy_wait(0);
    for (Where where : {Where::outside, Where::routine_without_snapshot}) {
        SCOPED_TRACE(where == Where::outside ? "outside a routine" : "in a routine without its snapshot");
        OtherProcess other(temp);
        ASSERT_EQ(flags_found("POSTPAID"), CLASS_FLAG_POST_PAID);
        const HostClassRecord *kept = find_class("POSTPAID");
        // A class added meanwhile is in the copy once any lookup saw the
        // change, though nobody asked for it by name.
        other.book.add("LATECOMER", "", true);
        ASSERT_EQ(flags_found("NORMAL"), 0);

        testing::internal::CaptureStderr();
        {
            ClassFileHeld held(class_file(temp));
            if (where == Where::routine_without_snapshot) {
                ASSERT_FALSE(temp.database().try_begin_routine());
                temp.database().begin_routine();
                EXPECT_FALSE(temp.database().has_snapshot());
            }
            for (int round = 0; round < 2; ++round) {
                EXPECT_EQ(flags_found("POSTPAID"), CLASS_FLAG_POST_PAID);
                EXPECT_EQ(flags_found("LATECOMER"), CLASS_FLAG_POST_PAID);
                EXPECT_EQ(flags_found("NORMAL"), 0);
                EXPECT_EQ(flags_found("EXTRA"), -1);
            }
            EXPECT_EQ(find_class("POSTPAID"), kept);
            if (where == Where::routine_without_snapshot) temp.database().end_routine(true);
        }
        EXPECT_EQ(flags_found("POSTPAID"), CLASS_FLAG_POST_PAID);
        const std::string log = testing::internal::GetCapturedStderr();
        // Said once for the whole lock, and once when it goes.
        const std::string answered = "classes are answered as the file was when last read";
        ASSERT_NE(log.find(answered), std::string::npos) << log;
        EXPECT_EQ(log.find(answered, log.find(answered) + 1), std::string::npos) << log;
        EXPECT_NE(log.find("find_class: CLASSES.DAT can be read again"), std::string::npos) << log;

        // Back as before for the next round.
        char key[CLASS_NAME_SIZE] = "LATECOMER";
        ASSERT_TRUE(other.file.get(nullptr, key, 0, GetOperation::Equal));
        ASSERT_TRUE(other.file.remove());
        EXPECT_EQ(flags_found("LATECOMER"), -1);
    }
}

TEST_F(KeptClasses, TheCopyKeptAtStartUpAnswersAFirstLookupUnderALock) {
    temp.database().set_busy_wait(0);
    for (bool kept_at_start : {true, false}) {
        SCOPED_TRACE(kept_at_start ? "kept at start-up" : "never read");
        // A fresh set of kept lookups, as in a host that just started.
        ScopedHostContext fresh;
        set_data_folder(temp.folder());
        set_active_database(&temp.database());
        ASSERT_TRUE(open_host_class_file());
        if (kept_at_start) {
            EXPECT_EQ(keep_host_classes(), "");
        }
        testing::internal::CaptureStderr();
        {
            ClassFileHeld held(class_file(temp));
            EXPECT_EQ(flags_found("POSTPAID"), kept_at_start ? CLASS_FLAG_POST_PAID : -1);
            EXPECT_NE(keep_host_classes().find("database is locked"), std::string::npos);
        }
        EXPECT_EQ(flags_found("POSTPAID"), CLASS_FLAG_POST_PAID);
        const std::string log = testing::internal::GetCapturedStderr();
        // Without a copy the lookup has no answer, and says so.
        EXPECT_EQ(log.find("no copy of the class file is kept") != std::string::npos, !kept_at_start) << log;
        close_all_record_files();
        set_active_database(nullptr);
    }
}

// A changed copy of CLASSES.DAT renamed over the one the host has open (a
// backup put back with `mv`): the next routine's lookups answer from the
// new file, and the host's writes go to it.
TEST_F(KeptClasses, AClassFileRenamedOverIsFollowedAtTheNextRoutine) {
    const auto in_routine = [&](const auto &body) {
        RoutineTransaction routine(temp.database());
        body();
        routine.commit();
    };
    int before = 0;
    in_routine([&] { before = flags_found("POSTPAID"); });
    ASSERT_EQ(before, CLASS_FLAG_POST_PAID);
    const HostClassRecord *kept = find_class("POSTPAID");

    // The copy: made beside the folder, changed by a connection of its own.
    TempFolder spare{"classes-copy"};
    const std::filesystem::path copy = spare.path() / std::string(HOST_CLASS_FILE);
    std::filesystem::copy_file(class_file(temp), copy);
    {
        Database other(spare.path());
        RecordFile file(other, copy, HOST_CLASS_RECORD_SIZE);
        ClassBook book(file);
        change_flags(file, "POSTPAID", 0);
        book.add("RESTORED", "", true);
    }
    const std::filesystem::path beside = temp.folder() / "CLASSES.NEW";
    std::filesystem::copy_file(copy, beside);  // the same file system: a rename
    std::filesystem::rename(beside, class_file(temp));

    int postpaid = -2, restored = -2;
    in_routine([&] {
        postpaid = flags_found("POSTPAID");
        restored = flags_found("RESTORED");
    });
    EXPECT_EQ(postpaid, 0);
    EXPECT_EQ(restored, CLASS_FLAG_POST_PAID);
    EXPECT_EQ(kept, find_class("POSTPAID")) << "the pointer handed out stays the class's";

    // The host's own write lands in the file now under the name.
    RecordFile *file = record_file_of(host_class_file);
    ASSERT_NE(file, nullptr);
    in_routine([&] { ClassBook(*file).add("LATER", "", false); });
    OtherProcess other(temp);
    char key[CLASS_NAME_SIZE] = "LATER";
    EXPECT_TRUE(other.file.get(nullptr, key, 0, GetOperation::Equal));
    char restored_key[CLASS_NAME_SIZE] = "RESTORED";
    EXPECT_TRUE(other.file.get(nullptr, restored_key, 0, GetOperation::Equal));
    EXPECT_TRUE(host_failures().empty()) << host_failures().front();
}

using test::add_user;


}  // namespace
}  // namespace bbshost
