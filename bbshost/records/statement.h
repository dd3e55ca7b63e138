// statement.h - a prepared SQLite statement kept for the life of its owner
// (SQLITE_PREPARE_PERSISTENT), with bindings by position (1-based) and reads
// of the current row by column (0-based).
//
// Each use goes: bind..., step() until it returns false, and reset() (which
// also runs when a Use guard ends). Every failure throws RecordError whose
// message starts with the CONTEXT given at preparation (a file name).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace bbshost {

class Statement {
public:
    Statement() = default;
    // Prepares SQL on DB. Throws RecordError "<context>: <sql>: <sqlite error>".
    Statement(sqlite3 *db, std::string_view sql, std::string context);
    ~Statement();
    Statement(Statement &&other) noexcept;
    Statement &operator=(Statement &&other) noexcept;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool prepared() const { return stmt_ != nullptr; }

    void bind_int(int index, std::int64_t value);
    void bind_blob(int index, std::string_view bytes);  // copied by SQLite
    // Not copied: BYTES must stay as they are until the statement is reset
    // (the lookups' keys and the record an insert stores, which outlive
    // their Use).
    void bind_blob_held(int index, std::string_view bytes);
    void bind_text(int index, std::string_view text);   // copied by SQLite
    void bind_null(int index);

    // Runs one step. Returns true when a row is there, false when done.
    // Throws RecordError on any other result (busy, I/O, constraint).
    bool step();
    // Runs a statement that yields no rows (an INSERT): true when it ran,
    // false when a constraint (a UNIQUE index) refused it, in which case the
    // statement changed nothing. Throws RecordError on any other failure.
    bool step_unless_constraint();
    // Resets the statement and clears its bindings. Never throws.
    void reset() noexcept;
    // Finalizes the statement (before its database is detached or closed);
    // prepared() is false afterwards.
    void finalize() noexcept;

    std::int64_t column_int(int column) const;
    // The bytes of a BLOB or TEXT column; valid until the next step/reset.
    std::string_view column_blob(int column) const;
    bool column_is_null(int column) const;

    // Resets the statement when the scope ends, whatever way it ends.
    class Use {
    public:
        explicit Use(Statement &s) : s_(s) {}
        ~Use() { s_.reset(); }
        Use(const Use &) = delete;
        Use &operator=(const Use &) = delete;

    private:
        Statement &s_;
    };

private:
    [[noreturn]] void fail(std::string_view what, int rc) const;
    // BYTES bound as a blob; KEEP is SQLite's SQLITE_TRANSIENT or SQLITE_STATIC.
    void bind_bytes(int index, std::string_view bytes, void (*keep)(void *));

    sqlite3_stmt *stmt_ = nullptr;
    std::string context_;
};

}  // namespace bbshost
