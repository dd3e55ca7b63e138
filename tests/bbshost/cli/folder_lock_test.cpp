// folder_lock_test.cpp - one host per data folder, in this process: the lock
// file names its holder, a second lock of the same folder is refused with
// the holder's process id and start time, and once released the folder can
// be locked again. (program_test.cpp runs two `bbshost run` on one folder.)
#include "bbshost/cli/folder_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <optional>

#include "bbshost/cli/cli_error.h"
#include "bbshost/core/temp_folder.h"

namespace bbshost {
namespace {

std::string file_text(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The message of the CliError that locking FOLDER throws; nothing when it
// is taken.
std::optional<std::string> refusal(const std::filesystem::path &folder) {
    try {
        FolderLock lock(folder);
    } catch (const CliError &e) {
        return e.what();
    }
    return std::nullopt;
}

TEST(FolderLock, ASecondLockOfTheFolderIsRefusedWithTheHolder) {
    TempFolder folder("folder-lock");
    const std::string pid = std::to_string(getpid());
    std::optional<FolderLock> first(std::in_place, folder.path());
    const std::string text = file_text(folder / FOLDER_LOCK_FILE);
    EXPECT_EQ(text.rfind("pid " + pid + "\nstarted 20", 0), 0u) << text;
    const std::string started = text.substr(text.find("started ") + 8, 19);

    // flock locks belong to the open file: a second open in the same
    // process is refused as another process is.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::optional<std::string> refused = refusal(folder.path());
        ASSERT_TRUE(refused);
        EXPECT_NE(refused->find("data folder " + folder.path().string() + " is in use"), std::string::npos)
            << *refused;
        EXPECT_NE(refused->find("process " + pid + ", started " + started), std::string::npos) << *refused;
    }
    EXPECT_EQ(file_text(folder / FOLDER_LOCK_FILE), text);  // the refused lock wrote nothing

    // Released, the file names nobody and the folder can be locked again.
    first.reset();
    EXPECT_EQ(file_text(folder / FOLDER_LOCK_FILE), "");
    EXPECT_FALSE(refusal(folder.path()));
    first.emplace(folder.path());
    EXPECT_NE(file_text(folder / FOLDER_LOCK_FILE).find("pid " + pid), std::string::npos);
}

TEST(FolderLock, ALockFileThatCannotBeMadeIsNamed) {
    TempFolder folder("folder-lock");
    std::optional<std::string> refused = refusal(folder / "missing");
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("missing/bbshost.lock: cannot open the data folder's lock file: No such file"),
              std::string::npos)
        << *refused;

    // A link in place of the lock file is not followed.
    std::filesystem::create_symlink(folder / "elsewhere", folder / FOLDER_LOCK_FILE);
    refused = refusal(folder.path());
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("cannot open the data folder's lock file"), std::string::npos) << *refused;
    EXPECT_FALSE(std::filesystem::exists(folder / "elsewhere"));
}

}  // namespace
}  // namespace bbshost
