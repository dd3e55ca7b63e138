// audit_journal.cpp - the journal of changes (audit_journal.h): the observer
// of record-file writes, the account tables' triggers, and the folding of
// the changes of one transaction per record.
#include "bbshost/audit/audit_journal.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <charconv>
#include <cstddef>
#include <exception>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include "bbshost/audit/field_values.h"
#include "bbshost/clock/host_clock.h"
#include "bbshost/core/host_context.h"
#include "bbshost/messages/module_description.h"
#include "bbshost/modules/routine_call.h"
#include "bbshost/records/database.h"
#include "bbshost/records/known_files.h"
#include "bbshost/records/record_file.h"
#include "bbshost/records/statement.h"
#include "bbshost/sessions/channels.h"
#include "bbs/host_session.h"

namespace bbshost {
namespace {

constexpr const char *CREATE_TABLE = R"(
CREATE TABLE IF NOT EXISTS main.schema_versions (
  area TEXT PRIMARY KEY,
  version INTEGER NOT NULL
);
CREATE TABLE main.audit_journal (
  id INTEGER PRIMARY KEY,
  time TEXT NOT NULL,
  who TEXT NOT NULL,
  channel INTEGER,
  file TEXT NOT NULL,
  record TEXT NOT NULL,
  action TEXT NOT NULL CHECK (action IN ('insert', 'update', 'delete')),
  old_value TEXT,
  new_value TEXT
);
CREATE INDEX main.audit_journal_by_time ON audit_journal (time, id);
INSERT INTO main.schema_versions (area, version) VALUES ('audit', 1);
)";

// The account tables' triggers: each hands the row's values, before and
// after, to audit_change(file, key name, key value, action, then per column
// name, old, new). A name starting with '=' is written as it is given (the
// password shows only that it was set or changed).
constexpr const char *ACCOUNT_TRIGGERS = R"(
CREATE TEMP TRIGGER IF NOT EXISTS audit_accounts_insert AFTER INSERT ON main.accounts BEGIN
  SELECT audit_change('accounts', 'user_id', NEW.user_id, 'insert',
    'class_name', NULL, NEW.class_name, 'balance', NULL, NEW.balance, 'sysop', NULL, NEW.sysop,
    'rate_console', NULL, NEW.rate_console, 'account_word', NULL, NEW.account_word,
    '=password', NULL, 'set');
END;
CREATE TEMP TRIGGER IF NOT EXISTS audit_accounts_update AFTER UPDATE ON main.accounts BEGIN
  SELECT audit_change('accounts', 'user_id', NEW.user_id, 'update',
    'class_name', OLD.class_name, NEW.class_name, 'balance', OLD.balance, NEW.balance,
    'sysop', OLD.sysop, NEW.sysop, 'rate_console', OLD.rate_console, NEW.rate_console,
    'account_word', OLD.account_word, NEW.account_word,
    '=password', 'set', iif(OLD.password_hash IS NEW.password_hash, 'set', 'changed'));
END;
CREATE TEMP TRIGGER IF NOT EXISTS audit_accounts_delete AFTER DELETE ON main.accounts BEGIN
  SELECT audit_change('accounts', 'user_id', OLD.user_id, 'delete',
    'class_name', OLD.class_name, NULL, 'balance', OLD.balance, NULL, 'sysop', OLD.sysop, NULL,
    'rate_console', OLD.rate_console, NULL, 'account_word', OLD.account_word, NULL,
    '=password', 'set', NULL);
END;
CREATE TEMP TRIGGER IF NOT EXISTS audit_locks_insert AFTER INSERT ON main.account_locks BEGIN
  SELECT audit_change('account_locks', 'user_id', NEW.user_id, 'insert',
    'reason', NULL, NEW.reason, 'since', NULL, NEW.since);
END;
CREATE TEMP TRIGGER IF NOT EXISTS audit_locks_delete AFTER DELETE ON main.account_locks BEGIN
  SELECT audit_change('account_locks', 'user_id', OLD.user_id, 'delete',
    'reason', OLD.reason, NULL, 'since', OLD.since, NULL);
END;
CREATE TEMP TRIGGER IF NOT EXISTS audit_locks_update AFTER UPDATE ON main.account_locks BEGIN
  SELECT audit_change('account_locks', 'user_id', NEW.user_id, 'update',
    'reason', OLD.reason, NEW.reason, 'since', OLD.since, NEW.since);
END;
)";

constexpr const char *DROP_ACCOUNT_TRIGGERS =
    "DROP TRIGGER IF EXISTS temp.audit_accounts_insert; DROP TRIGGER IF EXISTS temp.audit_accounts_update;"
    "DROP TRIGGER IF EXISTS temp.audit_accounts_delete; DROP TRIGGER IF EXISTS temp.audit_locks_insert;"
    "DROP TRIGGER IF EXISTS temp.audit_locks_delete; DROP TRIGGER IF EXISTS temp.audit_locks_update;";

// The host's own class file, by the fields of HostClassRecord.
const RecordFileLayout &host_class_layout() {
    static const RecordFileLayout layout = [] {
        RecordFileLayout l;
        l.name = std::string(HOST_CLASS_FILE);
        l.definition = *known_file_definition(HOST_CLASS_FILE);
        l.fields = {
            {"class_name", static_cast<std::uint16_t>(offsetof(HostClassRecord, class_name)), CLASS_NAME_SIZE,
             SegmentKind::Text},
            {"description", static_cast<std::uint16_t>(offsetof(HostClassRecord, description)),
             sizeof(HostClassRecord::description), SegmentKind::Text},
            {"flags", static_cast<std::uint16_t>(offsetof(HostClassRecord, flags)), 2, SegmentKind::Int16},
        };
        return l;
    }();
    return layout;
}

// The layout the records of the file NAME, of RECORD_LENGTH bytes, are
// decoded by, or null.
const RecordFileLayout *layout_of(std::string_view name, std::size_t record_length, const JournalSetup &setup) {
    const RecordFileLayout *layout = name == HOST_CLASS_FILE ? &host_class_layout()
                                     : setup.declared_file  ? setup.declared_file(name)
                                                            : nullptr;
    if (layout && layout->definition.record_length != record_length) return nullptr;
    return layout;
}

std::string hex_of(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) out += fmt::format("{:02x}", c);
    return out;
}

// A list of named values as one string (each name and value after its
// length), for a pending change's images; fields_of_text reads it back.
std::string text_of_fields(const FieldList &fields) {
    std::string out;
    for (const NamedValue &f : fields) out += fmt::format("{}:{}{}:{}", f.name.size(), f.name, f.value.size(), f.value);
    return out;
}

FieldList fields_of_text(std::string_view text) {
    FieldList out;
    auto take = [&text] {
        std::size_t length = 0;
        const auto [digits_end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
        if (error != std::errc() || digits_end == text.data() + text.size() || *digits_end != ':') {
            text = {};  // not text_of_fields's: nothing more is read
            return std::string();
        }
        text.remove_prefix(static_cast<std::size_t>(digits_end - text.data()) + 1);
        std::string item(text.substr(0, length));
        text.remove_prefix(item.size());
        return item;
    };
    while (!text.empty()) {
        std::string name = take();
        out.push_back({std::move(name), take()});
    }
    return out;
}

std::string sql_value_text(sqlite3_value *value, bool raw) {
    switch (sqlite3_value_type(value)) {
        case SQLITE_INTEGER:
            return fmt::format("{}", sqlite3_value_int64(value));
        case SQLITE_NULL:
            return "null";
        default: {
            const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
            std::string_view view(text ? text : "", static_cast<std::size_t>(sqlite3_value_bytes(value)));
            return raw ? std::string(view) : quoted_value(view);
        }
    }
}

class AuditJournal final : public RecordWriteObserver {
public:
    AuditJournal(Database &db, JournalSetup setup) : db_(db), setup_(std::move(setup)) {
        if (!setup_.now) throw std::logic_error("an audit journal needs a clock");
        sqlite3 *handle = db_.handle();
        sqlite3_commit_hook(handle, &AuditJournal::on_commit, this);
        sqlite3_rollback_hook(handle, &AuditJournal::on_rollback, this);
        if (setup_.accounts) {
            const int rc = sqlite3_create_function_v2(handle, "audit_change", -1, SQLITE_UTF8, this,
                                                      &AuditJournal::audit_change, nullptr, nullptr, nullptr);
            if (rc != SQLITE_OK) {
                unhook();
                throw RecordError(fmt::format("{}: cannot set up the audit journal: {}", db_.path().string(),
                                              sqlite3_errmsg(handle)));
            }
            try {
                db_.execute(ACCOUNT_TRIGGERS, db_.path().string());
            } catch (...) {
                unhook();
                throw;
            }
        }
    }
    ~AuditJournal() override { unhook(); }
    AuditJournal(const AuditJournal &) = delete;
    AuditJournal &operator=(const AuditJournal &) = delete;

    void record_written(const RecordFile &file, std::int32_t position, std::string_view removed,
                        std::string_view added) override {
        try {
            // Kept as bytes and written at the routine's commit
            // (before_commit), decoded only for a row: a record a save
            // deletes and stores again as it was costs no row and no decoding.
            Image image;
            std::string identity;
            std::optional<std::string> before, after;
            if (const RecordFileLayout *layout = layout_of(file.name(), file.record_length(), setup_)) {
                image = Image::record;
                if (!removed.empty()) before = canonical_record(*layout, removed);
                if (!added.empty()) after = canonical_record(*layout, added);
                identity = identity_bytes(*layout, removed.empty() ? added : removed);
            } else {
                // Without declared fields a record is known by its position.
                image = Image::bytes;
                if (!removed.empty()) before = std::string(removed);
                if (!added.empty()) after = std::string(added);
                identity = fmt::format("{}", position);
            }
            change({file.name(), image, file.record_length()}, std::move(identity), std::move(before),
                   std::move(after), false);
        } catch (const std::exception &e) {
            // The routine rolls back, and the caller is told why.
            const std::string reason = failure(e);
            db_.fail_routine(reason);
            throw RecordError(fmt::format("{}: {}", file.name(), reason));
        }
    }

    // Writes the rows of the changes kept for the commit.
    void before_commit() override {
        try {
            for (auto &[key, p] : pending_) {
                if (!p.unwritten) continue;
                write(p);
                p.unwritten = false;
            }
        } catch (const std::exception &e) {
            throw RecordError(failure(e));
        }
    }

private:
    // What a pending change's images and identity hold: a record in the form
    // canonical_record gives and its identity_bytes; a record's bytes and
    // its position; or named values as text_of_fields writes them.
    enum class Image { record, bytes, fields };

    // Where a change was made and how its images read.
    struct Source {
        std::string file;
        Image image = Image::fields;
        std::size_t record_length = 0;  // of a record file's records
    };

    // A record changed in the transaction now open, and its journal row.
    struct Pending {
        Source source;
        std::string identity;
        std::optional<std::string> before;  // as the transaction found it; none: it was not there
        std::optional<std::string> after;   // as the transaction leaves it; none: it is gone
        std::int64_t row = 0;               // its journal row; 0: none
        bool unwritten = false;             // its row is to be brought up to date (before_commit)
    };

    // The named values of IMAGE, one of P's images, and of P's identity.
    FieldList fields_of(const Pending &p, const std::string &image) const {
        if (p.source.image == Image::fields) return fields_of_text(image);
        if (p.source.image == Image::record)
            if (const RecordFileLayout *layout = layout_of(p.source.file, p.source.record_length, setup_))
                return decode_record(*layout, image);
        return FieldList{{"bytes", hex_of(image)}};
    }
    FieldList identity_fields(const Pending &p) const {
        switch (p.source.image) {
            case Image::fields: return fields_of_text(p.identity);
            case Image::bytes: return FieldList{{"position", p.identity}};
            case Image::record: break;
        }
        const RecordFileLayout *layout = layout_of(p.source.file, p.source.record_length, setup_);
        if (!layout) return FieldList{{"key", hex_of(p.identity)}};
        return identity_of(*layout, p.before ? *p.before : *p.after);
    }

    // Why the journal could not be written: SQLite's message when a
    // statement failed, else E's.
    std::string failure(const std::exception &e) {
        const char *message = sqlite3_errmsg(db_.handle());
        return fmt::format("the audit journal could not be written: {}",
                           message && std::string_view(message) != "not an error" ? message : e.what());
    }

    void unhook() noexcept {
        sqlite3 *handle = db_.handle();
        if (!handle) return;
        sqlite3_commit_hook(handle, nullptr, nullptr);
        sqlite3_rollback_hook(handle, nullptr, nullptr);
        if (setup_.accounts) {
            sqlite3_exec(handle, DROP_ACCOUNT_TRIGGERS, nullptr, nullptr, nullptr);
            sqlite3_create_function_v2(handle, "audit_change", -1, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr,
                                       nullptr);
        }
    }

    // The transaction ended: what it changed is settled (or gone).
    static int on_commit(void *self) {
        auto *journal = static_cast<AuditJournal *>(self);
        // A commit that did not come through its routine's end would leave
        // changes without their rows: it is turned into a rollback instead.
        for (const auto &[key, p] : journal->pending_)
            if (p.unwritten) return 1;
        journal->pending_.clear();
        return 0;
    }
    static void on_rollback(void *self) { static_cast<AuditJournal *>(self)->pending_.clear(); }

    // The pending changes' index: the file and the record's identity, which
    // no two different values of either can share.
    static std::string pending_key(const Source &source, const std::string &identity) {
        std::string key = source.file;
        key += '\0';
        key += static_cast<char>('0' + static_cast<int>(source.image));
        key += identity;
        return key;
    }

    // One change of the record IDENTITY of SOURCE from BEFORE to AFTER:
    // folded into the change the transaction made to that record already
    // (when it left the record as BEFORE finds it; of records alike, the
    // first changed), or a row of its own; written NOW, or at before_commit.
    // A transaction may change a great many records (an import): each change
    // looks up only its own record's.
    void change(Source source, std::string identity, std::optional<std::string> before,
                std::optional<std::string> after, bool now) {
        std::string key = pending_key(source, identity);
        auto [first, last] = pending_.equal_range(key);
        auto it = first;
        while (it != last && it->second.after != before) ++it;
        if (it != last) {
            it->second.after = std::move(after);
        } else {
            it = pending_.emplace_hint(
                last, std::move(key),
                Pending{std::move(source), std::move(identity), std::move(before), std::move(after), 0});
        }
        Pending &p = it->second;
        if (now) write(p);
        p.unwritten = !now;
        // A record back as the transaction found it, with no row: nothing
        // to keep.
        if (p.row == 0 && p.before == p.after) pending_.erase(it);
    }

    // One of the journal's statements, prepared on first use and kept.
    Statement &kept(Statement &statement, const char *sql) {
        if (!statement.prepared()) statement = Statement(db_.handle(), sql, db_.path().string());
        return statement;
    }

    // Brings P's journal row up to date: none when the record ends as it
    // began.
    void write(Pending &p) {
        sqlite3 *handle = db_.handle();
        std::optional<FieldList> before, after;
        if (p.before) before = fields_of(p, *p.before);
        if (p.after) after = fields_of(p, *p.after);
        if (before == after) {
            if (p.row != 0) {
                Statement &drop = kept(drop_, "DELETE FROM main.audit_journal WHERE id = ?1");
                Statement::Use use(drop);
                drop.bind_int(1, p.row);
                drop.step();
                p.row = 0;
            }
            return;
        }
        const char *action = !before ? "insert" : !after ? "delete" : "update";
        std::optional<std::string> old_value, new_value;
        if (before && after) {
            old_value = changed_text(*before, *after, *before);
            new_value = changed_text(*before, *after, *after);
        } else if (before) {
            old_value = fields_text(*before);
        } else {
            new_value = fields_text(*after);
        }
        auto bind_text = [](Statement &s, int index, const std::optional<std::string> &text) {
            if (text)
                s.bind_text(index, *text);
            else
                s.bind_null(index);
        };
        if (p.row != 0) {
            Statement &update =
                kept(update_, "UPDATE main.audit_journal SET action = ?1, old_value = ?2, new_value = ?3 WHERE id = ?4");
            Statement::Use use(update);
            update.bind_text(1, action);
            bind_text(update, 2, old_value);
            bind_text(update, 3, new_value);
            update.bind_int(4, p.row);
            update.step();
            return;
        }
        const JournalActor actor = setup_.actor ? setup_.actor() : JournalActor{"host", std::nullopt};
        Statement &insert = kept(insert_, "INSERT INTO main.audit_journal (time, who, channel, file, record, action, "
                                          "old_value, new_value) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        Statement::Use use(insert);
        insert.bind_text(1, setup_.now());
        insert.bind_text(2, actor.who);
        if (actor.channel)
            insert.bind_int(3, *actor.channel);
        else
            insert.bind_null(3);
        insert.bind_text(4, p.source.file);
        insert.bind_text(5, fields_text(identity_fields(p)));
        insert.bind_text(6, action);
        bind_text(insert, 7, old_value);
        bind_text(insert, 8, new_value);
        insert.step();
        p.row = sqlite3_last_insert_rowid(handle);
    }

    // audit_change(file, key name, key value, action, [name, old, new]...),
    // called by the account tables' triggers inside the statement that
    // changes the row.
    static void audit_change(sqlite3_context *context, int argc, sqlite3_value **argv) {
        auto *self = static_cast<AuditJournal *>(sqlite3_user_data(context));
        if (argc < 4 || (argc - 4) % 3 != 0) {
            sqlite3_result_error(context, "audit_change: wrong number of arguments", -1);
            return;
        }
        try {
            const std::string file = sql_value_text(argv[0], true);
            const FieldList identity{{sql_value_text(argv[1], true), sql_value_text(argv[2], false)}};
            const std::string action = sql_value_text(argv[3], true);
            std::optional<FieldList> before, after;
            if (action != "insert") before.emplace();
            if (action != "delete") after.emplace();
            for (int i = 4; i < argc; i += 3) {
                std::string name = sql_value_text(argv[i], true);
                const bool raw = !name.empty() && name[0] == '=';
                if (raw) name.erase(0, 1);
                if (before) before->push_back({name, sql_value_text(argv[i + 1], raw)});
                if (after) after->push_back({name, sql_value_text(argv[i + 2], raw)});
            }
            std::optional<std::string> before_text, after_text;
            if (before) before_text = text_of_fields(*before);
            if (after) after_text = text_of_fields(*after);
            self->change({file, Image::fields, 0}, text_of_fields(identity), std::move(before_text),
                         std::move(after_text), true);
            sqlite3_result_null(context);
        } catch (const std::exception &e) {
            sqlite3_result_error(context, fmt::format("the audit journal could not be written: {}", e.what()).c_str(),
                                 -1);
        }
    }

    Database &db_;
    JournalSetup setup_;
    std::multimap<std::string, Pending> pending_;  // by pending_key, in the order made
    Statement insert_, update_, drop_;             // kept (see kept())
};

}  // namespace

bool has_audit_table(sqlite3 *db) {
    Statement query(db, "SELECT count(*) FROM main.sqlite_schema WHERE type = 'table' AND name = 'audit_journal'",
                    "host.db");
    Statement::Use use(query);
    return query.step() && query.column_int(0) == 1;
}

void install_audit_journal(Database &db, JournalSetup setup) {
    const std::string label = db.path().string();
    if (!has_audit_table(db.handle())) {
        // A folder that cannot be written gets no table; it cannot take a
        // change either (and a change would fail on the journal first).
        if (sqlite3_db_readonly(db.handle(), "main") != 1) {
            db.execute("SAVEPOINT audit_schema", label);
            try {
                db.execute(CREATE_TABLE, label);
                db.execute("RELEASE audit_schema", label);
            } catch (...) {
                sqlite3_exec(db.handle(), "ROLLBACK TO audit_schema; RELEASE audit_schema", nullptr, nullptr,
                             nullptr);
                throw;
            }
        }
    } else {
        Statement version(db.handle(), "SELECT version FROM main.schema_versions WHERE area = 'audit'", label);
        Statement::Use use(version);
        const std::int64_t found = version.step() ? version.column_int(0) : 0;
        if (found != AUDIT_SCHEMA_VERSION)
            throw RecordError(fmt::format("{}: the audit journal is version {}, this bbshost writes version {}",
                                          label, found, AUDIT_SCHEMA_VERSION));
    }
    db.set_record_observer(nullptr);  // an earlier journal's hooks go first
    db.set_record_observer(std::make_unique<AuditJournal>(db, std::move(setup)));
}

void install_host_journal(Database &db, HostContext &context) {
    // Each answer is read in the host's own context, the one the write runs
    // in (entered for the moment, should another host be current).
    install_audit_journal(db, {.actor =
                                   [&context] {
                                       ContextScope in(context);
                                       const int16_t channel = routine_channel();
                                       if (channel < 0) return JournalActor{"host", std::nullopt};
                                       std::string user = user_id_of(channel);
                                       if (user.empty()) user = fmt::format("channel {}", channel);
                                       return JournalActor{user, channel};
                                   },
                               .now =
                                   [&context] {
                                       ContextScope in(context);
                                       // Inside a routine: its one moment.
                                       return format_moment(host_clock().moment().local);
                                   },
                               .declared_file =
                                   [&context](std::string_view name) {
                                       ContextScope in(context);
                                       return declared_record_file(name);
                                   },
                               .accounts = false});
}

void install_cli_journal(Database &db, std::function<std::string()> now) {
    install_audit_journal(db, {.actor = [] { return JournalActor{"cli", std::nullopt}; },
                               .now = std::move(now),
                               .declared_file = {},
                               .accounts = true});
}

}  // namespace bbshost
