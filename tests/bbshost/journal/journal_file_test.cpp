// journal_file_test.cpp - the charge journal's file on a real folder: rows
// appended come back as written, across reopening; a torn or damaged tail is
// never read as charges and is cut at the last whole batch; a new file
// starts, with the sequence going on, once everything is folded.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "bbshost/core/temp_folder.h"
#include "bbshost/journal/charge_journal.h"

namespace bbshost {
namespace {

ChargeRow row_of(uint64_t seq, const char *user, int64_t charged) {
    ChargeRow row{};
    row.seq = seq;
    row.moment = 1714989615 + int64_t(seq);
    row.charged = charged;
    row.balance = 1000 - charged * int64_t(seq);
    row.amount = static_cast<int32_t>(charged);
    row.channel = static_cast<int16_t>(seq % 7);
    row.kind = CHARGE_TIME;
    std::strncpy(row.user_id, user, sizeof row.user_id - 1);
    std::strncpy(row.class_name, "NORMAL", sizeof row.class_name - 1);
    return row;
}

std::vector<ChargeRow> rows_of(uint64_t first, size_t count) {
    std::vector<ChargeRow> rows;
    for (size_t i = 0; i < count; ++i) rows.push_back(row_of(first + i, i % 2 ? "Bert" : "Anna", 4));
    return rows;
}

bool same_rows(const std::vector<ChargeRow> &a, const std::vector<ChargeRow> &b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

struct Opened {
    std::unique_ptr<ChargeJournal> journal;
    std::vector<ChargeRow> rows;
    std::string cut;
};
Opened open_journal(const std::filesystem::path &folder, uint64_t base = 0, uint64_t after = 0) {
    Opened o;
    o.journal = std::make_unique<ChargeJournal>(folder, base, after, o.rows, o.cut);
    return o;
}

TEST(ChargeJournalFile, RowsComeBackAsWrittenAcrossReopening) {
    TempFolder folder("journal");
    const std::vector<ChargeRow> first = rows_of(1, 3), second = rows_of(4, 2);
    {
        Opened o = open_journal(folder.path());
        EXPECT_TRUE(o.rows.empty());
        EXPECT_EQ(o.journal->last_seq(), 0u);
        EXPECT_EQ(o.journal->append(first), "");
        EXPECT_EQ(o.journal->append(second), "");
        EXPECT_EQ(o.journal->last_seq(), 5u);
        // A batch that does not follow on is refused and changes nothing.
        EXPECT_NE(o.journal->append(rows_of(9, 1)), "");
    }
    std::vector<ChargeRow> all = first;
    all.insert(all.end(), second.begin(), second.end());
    Opened o = open_journal(folder.path());
    EXPECT_EQ(o.cut, "");
    EXPECT_TRUE(same_rows(o.rows, all));
    EXPECT_EQ(o.journal->last_seq(), 5u);
    // Only the rows past a given sequence are handed back.
    Opened past = open_journal(folder.path(), 0, 3);
    EXPECT_TRUE(same_rows(past.rows, second));
    const JournalContents read = read_charge_journal(folder.path() / CHARGE_JOURNAL_FILE);
    EXPECT_EQ(read.last_seq, 5u);
    EXPECT_EQ(read.whole_bytes, read.file_bytes);
    EXPECT_EQ(read.file_bytes, CHARGE_JOURNAL_HEADER_SIZE + 2 * CHARGE_BATCH_HEADER_SIZE + 5 * sizeof(ChargeRow));
}

// Each way a tail can be torn or damaged: the batches before it are read,
// the rest is cut, and the next batch goes where the cut was.
TEST(ChargeJournalFile, ATornOrDamagedTailIsCutAtTheLastWholeBatch) {
    const size_t whole = CHARGE_JOURNAL_HEADER_SIZE + CHARGE_BATCH_HEADER_SIZE + 2 * sizeof(ChargeRow);
    struct Case {
        const char *what;
        std::function<void(const std::filesystem::path &)> damage;
    };
    const auto flip_byte = [](const std::filesystem::path &p, size_t at) {
        std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
        f.seekg(static_cast<std::streamoff>(at));
        char c = 0;
        f.read(&c, 1);
        c = static_cast<char>(c ^ 0x40);
        f.seekp(static_cast<std::streamoff>(at));
        f.write(&c, 1);
    };
    const Case cases[] = {
        {"cut inside the second batch's rows",
         [&](const auto &p) { std::filesystem::resize_file(p, whole + CHARGE_BATCH_HEADER_SIZE + 50); }},
        {"cut inside the second batch's header",
         [&](const auto &p) { std::filesystem::resize_file(p, whole + 10); }},
        {"a byte of the second batch's rows changed", [&](const auto &p) { flip_byte(p, whole + 40 + 96); }},
        {"the second batch's mark changed", [&](const auto &p) { flip_byte(p, whole); }},
        {"zeros past the end", [&](const auto &p) {
             std::ofstream f(p, std::ios::app | std::ios::binary);
             const std::string zeros(4096 + 3 * 96, '\0');
             f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder("journal");
        const bool zeros = std::string(c.what) == "zeros past the end";
        {
            Opened o = open_journal(folder.path());
            ASSERT_EQ(o.journal->append(rows_of(1, 2)), "");
            if (!zeros) {
                ASSERT_EQ(o.journal->append(rows_of(3, 3)), "");
            }
        }
        c.damage(folder.path() / CHARGE_JOURNAL_FILE);
        const JournalContents seen = read_charge_journal(folder.path() / CHARGE_JOURNAL_FILE);
        EXPECT_TRUE(same_rows(seen.rows, rows_of(1, 2)));
        EXPECT_NE(seen.tail_fault, "");
        {
            Opened o = open_journal(folder.path());
            EXPECT_TRUE(same_rows(o.rows, rows_of(1, 2)));
            EXPECT_NE(o.cut.find("torn tail"), std::string::npos) << o.cut;
            EXPECT_EQ(std::filesystem::file_size(folder.path() / CHARGE_JOURNAL_FILE), whole);
            EXPECT_EQ(o.journal->last_seq(), 2u);
            EXPECT_EQ(o.journal->append(rows_of(3, 1)), "");
        }
        Opened again = open_journal(folder.path());
        EXPECT_EQ(again.cut, "");
        EXPECT_TRUE(same_rows(again.rows, rows_of(1, 3)));
    }
}

TEST(ChargeJournalFile, AFileThatIsNoJournalIsRefusedAndKept) {
    TempFolder folder("journal");
    const auto path = folder.path() / CHARGE_JOURNAL_FILE;
    for (const std::string &content : {std::string("hello"), std::string(64, 'x')}) {
        { std::ofstream(path, std::ios::binary) << content; }
        std::vector<ChargeRow> rows;
        std::string cut;
        EXPECT_THROW(ChargeJournal(folder.path(), 0, 0, rows, cut), std::runtime_error);
        EXPECT_EQ(std::filesystem::file_size(path), content.size());
    }
}

TEST(ChargeJournalFile, ANewFileStartsOnlyOnceEverythingIsFolded) {
    TempFolder folder("journal");
    Opened o = open_journal(folder.path(), 40);
    ASSERT_EQ(o.journal->last_seq(), 40u);
    ASSERT_EQ(o.journal->append(rows_of(41, 4)), "");
    EXPECT_FALSE(o.journal->rotate(43, 0));  // row 44 is not folded
    EXPECT_FALSE(o.journal->rotate(44, 1u << 20));  // small enough to keep
    EXPECT_TRUE(o.journal->rotate(44, 0));
    EXPECT_EQ(o.journal->size_bytes(), CHARGE_JOURNAL_HEADER_SIZE);
    EXPECT_EQ(o.journal->append(rows_of(45, 1)), "");
    o.journal.reset();
    Opened again = open_journal(folder.path());
    EXPECT_TRUE(same_rows(again.rows, rows_of(45, 1)));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "charges.journal.next"));
}

}  // namespace
}  // namespace bbshost
