// class_book_test.cpp - classes in a real CLASSES.DAT: adding (names folded,
// duplicates and bad names refused), listing in name order, finding, the
// post-paid flag at offset 94, and the module's find_class binding.
#include <gtest/gtest.h>

#include <cstring>

#include "bbshost/accounts/account_error.h"
#include "bbshost/accounts/class_book.h"
#include "bbshost/core/host_context.h"
#include "bbshost/core/host_core.h"
#include "bbshost/records/known_files.h"
#include "bbshost/records/record_binding.h"
#include "test_db.h"

namespace bbshost {
namespace {

using test::TempDatabase;

// Members are built in this order: the temporary database makes the folder and an empty class
// file, the record file opens it, and the book works through that record file. Destruction runs
// backwards, so the record file is gone before the database it was opened on.
struct ClassFile {
    TempDatabase temp;
    RecordFile file{temp.database(), temp.folder() / std::string(HOST_CLASS_FILE),
                    HOST_CLASS_RECORD_SIZE};
    ClassBook book{file};
};

TEST(ClassBook, AddListFind) {
    ClassFile f;
    f.book.add("normal", "Callers who pay as they go", false);
    f.book.add("POSTPAID", "Billed at the end of the month", true);
    f.book.add("Guest", "", false);

    // "Guest" was stored as GUEST, so either spelling is a duplicate; asking for another post-paid
    // flag does not make it a different class.
    EXPECT_THROW(f.book.add("GUEST", "", false), AccountError);
    EXPECT_THROW(f.book.add("guest", "", true), AccountError);
    // A blank is refused, and so are 16 letters: the name field has 16 bytes and one is kept for
    // the terminator.
    EXPECT_THROW(f.book.add("TWO WORDS", "", false), AccountError);
    EXPECT_THROW(f.book.add("ABCDEFGHIJKLMNOP", "", false), AccountError);
    // The name OK is acceptable in both calls, so it is the description that is refused, for a
    // control character and then for its length. The listing below also shows that neither attempt
    // stored a class.
    EXPECT_THROW(f.book.add("OK", "bell\a", false), AccountError);
    EXPECT_THROW(f.book.add("OK", std::string(60, 'x'), false), AccountError);

    // Added as NORMAL, POSTPAID, GUEST but expected sorted by name.
    std::vector<ClassInfo> expected = {
        {"GUEST", "", 0},
        {"NORMAL", "Callers who pay as they go", 0},
        {"POSTPAID", "Billed at the end of the month", CLASS_FLAG_POST_PAID},
    };
    EXPECT_EQ(f.book.list(), expected);
    EXPECT_EQ(f.book.find("postpaid"), expected[2]);
    EXPECT_TRUE(f.book.find("postpaid")->post_paid());
    EXPECT_FALSE(f.book.find("NORMAL")->post_paid());
    EXPECT_FALSE(f.book.find("NOBODY"));
    // A name that add would throw on is simply not found here.
    EXPECT_FALSE(f.book.find("not a name"));
}

TEST(ClassBook, EmptyFileListsNothing) {
    ClassFile f;
    EXPECT_TRUE(f.book.list().empty());
}

TEST(ClassBook, RecordLayout) {
    HostClassRecord record = class_record_of({"POSTPAID", "Monthly", CLASS_FLAG_POST_PAID});
    const auto *bytes = reinterpret_cast<const unsigned char *>(&record);
    // Comparing all 16 bytes checks the zero padding as well as the eight letters.
    EXPECT_EQ(std::memcmp(bytes, "POSTPAID\0\0\0\0\0\0\0\0", 16), 0);
    EXPECT_EQ(std::memcmp(bytes + 16, "Monthly\0", 8), 0);
    // Byte 94 is 0x00 and byte 95 is 0x10, and the shift binds before the or: 0x10 << 8 gives
    // 0x1000.
    EXPECT_EQ(bytes[94] | bytes[95] << 8, 0x1000);  // flags word at offset 94, little-endian
    // The description starts at 16 and "Monthly" has seven letters, so everything from 23 up to
    // the flags must be zero.
    for (int i = 23; i < 94; ++i) EXPECT_EQ(bytes[i], 0) << i;
}

// find_class matches the stored upper-case name exactly and hands out a
// record that stays where it is.
TEST(FindClass, ExactNameOnHostClassFile) {
    TempDatabase temp;
    const ScopedHostContext context;
    {
        RecordFile file(temp.database(), temp.folder() / std::string(HOST_CLASS_FILE),
                        HOST_CLASS_RECORD_SIZE);
        ClassBook book(file);
        book.add("POSTPAID", "", true);
        book.add("NORMAL", "", false);
    }
    // The folder and the database are set before the host opens its class file.
    set_data_folder(temp.folder());
    set_active_database(&temp.database());
    ASSERT_TRUE(open_host_class_file());

    HostClassRecord *postpaid = find_class("POSTPAID");
    ASSERT_NE(postpaid, nullptr);
    EXPECT_STREQ(postpaid->class_name, "POSTPAID");
    EXPECT_EQ(postpaid->flags & CLASS_FLAG_POST_PAID, CLASS_FLAG_POST_PAID);
    // A second lookup in between shows that its result does not overwrite the record already
    // handed out.
    HostClassRecord *normal = find_class("NORMAL");
    ASSERT_NE(normal, nullptr);
    EXPECT_EQ(int16_t{normal->flags}, 0);  // a packed field: copied
    EXPECT_EQ(find_class("POSTPAID"), postpaid);  // same place each time
    EXPECT_STREQ(postpaid->class_name, "POSTPAID");

    // These catch folding of case, a match on a prefix, and a name longer than the 16-byte field.
    for (const char *miss : {"postpaid", "POST", "", "POSTPAIDPOSTPAID1", "NOBODY"})
        EXPECT_EQ(find_class(miss), nullptr) << miss;
    EXPECT_EQ(find_class(nullptr), nullptr);

    // The host lets go of its files and of the database pointer while temp still exists.
    close_all_record_files();
    set_active_database(nullptr);
    EXPECT_EQ(find_class("POSTPAID"), nullptr);  // no class file: nothing is found
}

}  // namespace
}  // namespace bbshost
