// crash_harness.cpp - the demo folder, the host process, the callers and the
// checker of the crash tests (crash_harness.h).
#include "crash_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "bbshost/accounts/password.h"
#include "bbshost/cli/cli.h"
#include "bbshost/cli/init_folder.h"
#include "bbshost/journal/charge_journal.h"
#include "bbshost/journal/journal_catch_up.h"
#include "bbshost/clock/host_clock.h"

// Builds a demo data folder, runs the host program on it as a child process, plays telnet callers
// against it and checks the files a kill leaves behind. make_demo comes first, since it records
// the opening balances, the other rates' rows and the last ledger id that check_folder measures
// against. A test then starts a HostProcess, steps its Callers often, kills the host and hands
// what the callers saw to check_folder as Expectations. Reads of the data files open a new Db each
// time. Faults in the folder come back as text lines, while failures of the harness itself are
// thrown.
extern char **environ;

namespace bbshost::crash {
namespace {

namespace fs = std::filesystem;

constexpr const char *kUserPrompt = "User id: ";
constexpr const char *kPasswordPrompt = "Password: ";
// Only the start of the menu prompt, so what follows the parenthesis may vary.
constexpr const char *kMenuPrompt = "Choice (";
constexpr int kStartTimeoutMs = 20000;

// Makes the map keys for user ids, so that ids differing only in letter case meet in one entry.
// The cast matters because toupper is undefined for negative char values.
std::string upper(std::string s) {
    for (char &c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A port nobody listens on now (the kernel's next ephemeral one).
uint16_t free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose, and bind does not write the choice into addr, so getsockname
    // has to read it back.
    addr.sin_port = 0;
    socklen_t length = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &length) != 0)
        throw std::runtime_error("cannot find a free port");
    ::close(fd);
    return ntohs(addr.sin_port);
}

// A file that cannot be opened gives an empty string, so the start-up wait can poll the log
// without a special case.
std::string file_text(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A read-write connection to one file, as a restarted host opens it: a hot
// journal left by the kill is rolled back here.
class Db {
public:
    explicit Db(const fs::path &file) {
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error(fmt::format("{}: cannot open: {}", file.string(), sqlite3_errmsg(db_)));
        sqlite3_busy_timeout(db_, 5000);
    }
    ~Db() { sqlite3_close_v2(db_); }
    sqlite3 *handle() const { return db_; }
    Db(const Db &) = delete;
    Db &operator=(const Db &) = delete;

    // Every row of SQL, each column as text (NULL as "").
    std::vector<std::vector<std::string>> rows(const std::string &sql) const {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(fmt::format("{}: {}", sql, sqlite3_errmsg(db_)));
        std::vector<std::vector<std::string>> out;
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                // The pointer is valid only until the next step or finalize, so the text is copied
                // into the row at once.
                const auto *text = sqlite3_column_text(stmt, i);
                row.emplace_back(text ? reinterpret_cast<const char *>(text) : "");
            }
            out.push_back(std::move(row));
        }
        // The message is copied before the finalize, which may replace it, and thrown only after
        // it, so the statement is released on an error too.
        const std::string error = rc == SQLITE_DONE ? "" : sqlite3_errmsg(db_);
        sqlite3_finalize(stmt);
        if (!error.empty()) throw std::runtime_error(fmt::format("{}: {}", sql, error));
        return out;
    }
    // The blobs of column 0 of SQL.
    std::vector<std::string> blobs(const std::string &sql) const {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(fmt::format("{}: {}", sql, sqlite3_errmsg(db_)));
        std::vector<std::string> out;
        // Pointer and length are both passed because the records are binary: a zero byte would end
        // a plain C string early.
        while (sqlite3_step(stmt) == SQLITE_ROW)
            out.emplace_back(static_cast<const char *>(sqlite3_column_blob(stmt, 0)),
                             size_t(sqlite3_column_bytes(stmt, 0)));
        sqlite3_finalize(stmt);
        return out;
    }

private:
    sqlite3 *db_ = nullptr;
};

// Reads a little-endian 16-bit value: bytes 2C 01 give 0x012C, 300, and FF FF give -1. The uint8_t
// casts stop a negative char from spreading its sign into the high byte. The caller makes sure
// that offset + 1 lies inside the record.
int16_t int16_at(const std::string &record, size_t offset) {
    return int16_t(uint16_t(uint8_t(record[offset])) | uint16_t(uint16_t(uint8_t(record[offset + 1])) << 8));
}

// Reads a fixed-width field up to its first zero byte. A field filled to its full width has none,
// and then find gives npos and the whole width is kept.
std::string text_at(const std::string &record, size_t offset, size_t width) {
    std::string text = record.substr(offset, width);
    return text.substr(0, text.find('\0'));
}

std::vector<ScheduleRow> rate_rows(const Demo &demo) {
    std::vector<ScheduleRow> rows;
    // A row is 12 bytes: group at 0, day at 2, six bytes of time text at 4 and the rate at 10.
    // Records of another size are passed over. The order by position makes two readings comparable
    // as vectors.
    for (const std::string &r : Db(demo.data / "VELKOATE.DAT").blobs("SELECT data FROM records ORDER BY position"))
        if (r.size() == 12) rows.emplace_back(int16_at(r, 0), int16_at(r, 2), text_at(r, 4, 6), int16_at(r, 10));
    return rows;
}

// Renders rows for fault messages, such as " g1/d0@01:00 g1/d1@02:00". Each item brings its own
// leading blank.
std::string describe(const Schedule &s) {
    if (s.empty()) return " (none)";
    std::string text;
    for (const auto &[group, day, time] : s) text += fmt::format(" g{}/d{}@{}", group, day, time);
    return text;
}

}  // namespace

// Shares no row with schedule_b, so a half-done change from one to the other, with rows of both or
// only some of one, equals neither.
const Schedule &schedule_a() {
    static const Schedule s = {{1, 0, "01:00"}, {1, 1, "02:00"}, {2, 2, "03:00"}};
    return s;
}

// Has a row for group 1, day 0 as schedule_a does, but at another time, so a switch between the
// two changes that slot as well as adding and dropping others.
const Schedule &schedule_b() {
    static const Schedule s = {{1, 0, "04:00"}, {2, 3, "05:00"}, {3, 5, "06:00"}, {3, 6, "07:00"}};
    return s;
}

// Only differences between two readings mean anything. Deadlines built on it are not moved by a
// change of the system's wall clock.
int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool pump_callers(const std::vector<std::unique_ptr<Caller>> &callers, const std::function<bool()> &done,
                  int timeout_ms) {
    const int64_t deadline = now_ms() + timeout_ms;
    for (;;) {
        for (const auto &c : callers) c->step();
        if (done()) return true;
        if (now_ms() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
}

// Both conversions treat the text as UTC, so the machine's time zone and daylight saving cannot
// shift the result: 23:59:30 plus 60 seconds is 00:00:30 on the next day.
std::string moment_after(const std::string &base, int64_t seconds) {
    std::tm tm{};
    std::istringstream in(base);
    in >> std::get_time(&tm, "%Y-%m-%d %H:%M:%S");
    const time_t t = timegm(&tm) + seconds;
    std::tm out{};
    gmtime_r(&t, &out);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &out);
    return text;
}

Demo make_demo(const fs::path &module_dir) {
    Demo demo;
    demo.folder = std::make_unique<bbshost::TempFolder>("crash");
    demo.root = demo.folder->path();
    demo.data = demo.root / "data";
    // Set before the folder is made, because the accounts and their passwords are created in the
    // next step.
    set_password_cost(minimum_password_cost());
    const InitResult made = init_data_folder(demo.data, true);
    // Keys keep the spelling of the created account, unlike those of opening, which are
    // upper-cased.
    for (const CreatedAccount &a : made.accounts) demo.passwords[a.user_id] = a.password;

    demo.port1 = free_port();
    // The first port is already released when the second is sought, so the kernel may offer the
    // same number again.
    do demo.port2 = free_port();
    while (demo.port2 == demo.port1);
    // Replaces the whole configuration file, and the temporary stream closes it at the end of this
    // statement. All callers come from the loopback address, so the limit per address, 16, is
    // above the 8 channels of both listeners.
    std::ofstream(demo.data / "bbshost.toml", std::ios::trunc) << fmt::format(
        "[modules]\nnames = [\"VELKO\"]\ndirectory = \"{}\"\n\n"
        "[[listener]]\naddress = \"127.0.0.1\"\nport = {}\ngroup = 1\nchannels = 4\n\n"
        "[[listener]]\naddress = \"127.0.0.1\"\nport = {}\ngroup = 2\nchannels = 4\n\n"
        "[limits]\nlogin_timeout = 60\nidle_timeout = 0\nmax_connections_per_address = 16\n",
        module_dir.string(), demo.port1, demo.port2);

    // Taken before any host has run, so every later charge or credit is measured from these
    // balances.
    for (const auto &row : Db(demo.data / "host.db").rows("SELECT user_id, balance FROM accounts"))
        demo.opening[upper(row[0])] = std::stoll(row[1]);
    for (const ScheduleRow &row : rate_rows(demo))
        if (std::get<3>(row) != kTestRate) demo.other_rows.push_back(row);
    // An empty ledger gives 0 instead of NULL, and then "id > 0" takes in every later row.
    auto last = Db(demo.data / "host.db").rows("SELECT coalesce(max(id), 0) FROM ledger");
    demo.ledger_floor = std::stoll(last.at(0).at(0));
    return demo;
}

// The result is a set, so the order of the rows on file does not matter when it is compared with
// an expected schedule.
Schedule test_schedule(const Demo &demo) {
    Schedule s;
    for (const auto &[group, day, time, rate] : rate_rows(demo))
        if (rate == kTestRate) s.emplace(group, day, time);
    return s;
}

int64_t stored_balance(const Demo &demo, const std::string &user) {
    auto rows = Db(demo.data / "host.db")
                    .rows(fmt::format("SELECT balance FROM accounts WHERE user_id = '{}' COLLATE NOCASE", user));
    // A missing account is thrown, so it cannot be mistaken for a balance of zero.
    if (rows.empty()) throw std::runtime_error("no account " + user);
    return std::stoll(rows[0][0]);
}

int64_t charge_rows(const Demo &demo) {
    // Rows of kind 0 are credits and do not count, nor do rows up to ledger_floor, which were
    // there before the first run.
    auto rows = Db(demo.data / "host.db")
                    .rows(fmt::format("SELECT count(*) FROM ledger WHERE kind <> 0 AND id > {}", demo.ledger_floor));
    return std::stoll(rows.at(0).at(0));
}

void credit(const Demo &demo, const std::string &user, int64_t n) {
    std::istringstream in;
    std::ostringstream out, err;
    CliIo io{in, out, err, false};
    // The command runs inside this process on string streams. A non-zero status becomes an
    // exception carrying the command's error text.
    if (run_command_line({"bbshost", "account", "credit", demo.data.string(), user, std::to_string(n)}, io) != 0)
        throw std::runtime_error("account credit failed: " + err.str());
}

void plant_journal_tail(const Demo &demo, int rows, int batch, bool torn) {
    std::vector<std::pair<std::string, std::string>> accounts;
    for (const auto &row : Db(demo.data / "host.db").rows("SELECT user_id, class_name FROM accounts ORDER BY user_id"))
        accounts.emplace_back(row[0], row[1]);
    uint64_t folded = 0;
    {
        Db host(demo.data / "host.db");
        const auto last = host.rows("SELECT coalesce(max(last_seq), 0) FROM journal_folds");
        folded = std::stoull(last.at(0).at(0));
    }
    std::vector<ChargeRow> unfolded;
    std::string cut;
    ChargeJournal journal(demo.data, folded, folded, unfolded, cut);
    uint64_t next = journal.last_seq() + 1;
    // One host second apart, from the hour before the test's base moment.
    const int64_t first_moment = civil_seconds(*parse_moment("2026-12-20 00:00:00"));
    auto make = [&](int count) {
        std::vector<ChargeRow> out(static_cast<size_t>(count));
        for (ChargeRow &row : out) {
            const auto &[user, class_name] = accounts[next % accounts.size()];
            row.seq = next;
            row.moment = first_moment + static_cast<int64_t>(next);
            row.amount = 1;
            row.charged = 1;
            row.flag = 0;
            row.kind = CHARGE_TIME;
            row.channel = static_cast<int16_t>(next % 8);
            row.channel_group = 1;
            std::strncpy(row.user_id, user.c_str(), sizeof row.user_id - 1);
            std::strncpy(row.class_name, class_name.c_str(), sizeof row.class_name - 1);
            ++next;
        }
        return out;
    };
    for (int done = 0; done < rows; done += batch) {
        const std::string failure = journal.append(make(std::min(batch, rows - done)));
        if (!failure.empty()) throw std::runtime_error(failure);
    }
    if (!torn) return;
    // Half of one more batch, written straight into the file.
    const std::vector<ChargeRow> more = make(batch);
    std::ofstream file(demo.data / CHARGE_JOURNAL_FILE, std::ios::binary | std::ios::app);
    const unsigned char header[CHARGE_BATCH_HEADER_SIZE] = {'B', 'T', 'C', 'H'};
    file.write(reinterpret_cast<const char *>(header), sizeof header);
    file.write(reinterpret_cast<const char *>(more.data()), static_cast<std::streamsize>(more.size() * sizeof more[0] / 2));
}

std::vector<std::string> check_folder(const Demo &demo, const Expectations &expect, bool fold) {
    std::vector<std::string> faults;
    // Every file whole. host.db first, and each file on a connection of its
    // own, as the host opens them.
    for (const char *name : {"host.db", "CLASSES.DAT", "VELKOATE.DAT", "VELKOCLS.DAT", "VELKOCS.DAT"}) {
        try {
            auto rows = Db(demo.data / name).rows("PRAGMA integrity_check");
            if (rows.size() != 1 || rows[0][0] != "ok")
                faults.push_back(fmt::format("{}: integrity_check: {}", name, rows.empty() ? "" : rows[0][0]));
        } catch (const std::exception &e) {
            faults.push_back(fmt::format("{}: {}", name, e.what()));
        }
    }
    if (!faults.empty()) return faults;

    // The charge journal as a restarted host reads it: its whole batches
    // folded into host.db first (each row once, whatever was folded before
    // the kill), a torn tail never.
    try {
        Db host(demo.data / "host.db");
        if (fold) {
            fold_journal_tail(demo.data, host.handle());
        } else if (std::filesystem::exists(demo.data / CHARGE_JOURNAL_FILE)) {
            read_charge_journal(demo.data / CHARGE_JOURNAL_FILE);  // readable, whatever its tail
        }
    } catch (const std::exception &e) {
        faults.push_back(fmt::format("{}: {}", CHARGE_JOURNAL_FILE, e.what()));
        return faults;
    }

    try {
        std::set<std::string> post_paid;
        for (const std::string &r : Db(demo.data / "CLASSES.DAT").blobs("SELECT data FROM records"))
            if (r.size() == 96 && (uint16_t(int16_at(r, 94)) & 0x1000)) post_paid.insert(text_at(r, 0, 16));

        Db host(demo.data / "host.db");
        std::map<std::string, int64_t> running = demo.opening;
        std::map<std::string, std::set<int64_t>> on_ledger;
        for (const auto &row :
             host.rows(fmt::format("SELECT id, user_id, charged, balance, flag, kind, time FROM ledger "
                                   "WHERE id > {} ORDER BY id",
                                   demo.ledger_floor))) {
            const std::string user = upper(row[1]);
            const int64_t charged = std::stoll(row[2]), balance = std::stoll(row[3]);
            auto it = running.find(user);
            if (it == running.end()) {
                faults.push_back(fmt::format("ledger row {}: user {} has no opening balance", row[0], row[1]));
                continue;
            }
            if (it->second - charged != balance)
                faults.push_back(fmt::format("ledger row {} ({} at {}): balance {} after {} - {}", row[0], row[1],
                                             row[6], balance, it->second, charged));
            it->second = balance;
            on_ledger[user].insert(balance);
            if (row[4] != "1" && row[5] != "0" && balance < 0)
                faults.push_back(fmt::format("ledger row {}: pre-paid {} left at {}", row[0], row[1], balance));
        }
        for (const auto &row : host.rows("SELECT user_id, balance, class_name FROM accounts")) {
            const std::string user = upper(row[0]);
            const int64_t balance = std::stoll(row[1]);
            if (!running.count(user)) continue;
            if (running[user] != balance)
                faults.push_back(fmt::format("account {}: balance {}, but opening {} less the ledger's charges is {}",
                                             row[0], balance, demo.opening.at(user), running[user]));
            if (!post_paid.count(upper(row[2])) && balance < 0)
                faults.push_back(fmt::format("account {} (pre-paid class {}): balance {} below zero", row[0], row[2],
                                             balance));
        }
        for (const auto &row : host.rows("SELECT user_id, time, count(*) FROM ledger WHERE kind <> 0 "
                                         "GROUP BY user_id COLLATE NOCASE, time HAVING count(*) > 1"))
            faults.push_back(fmt::format("ledger: {} rows for {} at {}", row[2], row[0], row[1]));
        for (const auto &[user, balances] : expect.seen)
            for (int64_t b : balances)
                if (b != demo.opening.at(upper(user)) && !on_ledger[upper(user)].count(b))
                    faults.push_back(fmt::format("{} was shown the balance {}, which no ledger row has", user, b));
        for (const Expectations::Counted &c : expect.counted) {
            auto rows = host.rows(fmt::format("SELECT count(*) FROM ledger WHERE user_id = '{}' COLLATE NOCASE "
                                              "AND kind <> 0 AND time >= '{}' AND time < '{}'",
                                              c.user, c.from, c.until));
            if (std::stoll(rows.at(0).at(0)) < c.ticks)
                faults.push_back(fmt::format("{} counted {} ticks from {}, the ledger has {} charges", c.user,
                                             c.ticks, c.from, rows[0][0]));
        }
    } catch (const std::exception &e) {
        faults.push_back(fmt::format("host.db: {}", e.what()));
    }

    try {
        const Schedule now = test_schedule(demo);
        bool allowed = false;
        for (const Schedule &s : expect.allowed) allowed = allowed || s == now;
        if (!allowed) {
            std::string versions;
            for (const Schedule &s : expect.allowed) versions += "\n    " + describe(s);
            faults.push_back(fmt::format("VELKOATE.DAT: rate {} is{}, wholly none of:{}", kTestRate, describe(now),
                                         versions));
        }
        std::vector<ScheduleRow> others;
        for (const ScheduleRow &row : rate_rows(demo))
            if (std::get<3>(row) != kTestRate) others.push_back(row);
        if (others != demo.other_rows) faults.push_back("VELKOATE.DAT: the other rates' schedules changed");
    } catch (const std::exception &e) {
        faults.push_back(fmt::format("VELKOATE.DAT: {}", e.what()));
    }
    return faults;
}

// ---- the host process ------------------------------------------------------

HostProcess::HostProcess(const fs::path &program, const Demo &demo, const std::string &start, double speed,
                         bool wait)
    : out_(demo.root / "host.out"), err_(demo.root / "host.err") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> args{program.string(), "run", demo.data.string(), "--clock", start,
                                  "--speed", fmt::format("{}", speed)};
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error(fmt::format("cannot start {}: {}", program.string(), std::strerror(rc)));
    if (!wait) return;
    // Serving once its console log names its listeners.
    const int64_t deadline = now_ms() + kStartTimeoutMs;
    while (file_text(err_).find("telnet 127.0.0.1") == std::string::npos) {
        if (!alive()) throw std::runtime_error("the host did not start:\n" + error_output());
        if (now_ms() > deadline) {
            kill();
            throw std::runtime_error("the host did not serve within the time-out:\n" + error_output());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

HostProcess::~HostProcess() { kill(); }

void HostProcess::kill() {
    // A pid of -1 passed to the system's kill would signal every process it may reach, so a call
    // without a child stops here.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    // By now waitpid has seen the process end, so its locks on the data files are gone and the
    // folder can be opened.
    pid_ = -1;
}

bool HostProcess::alive() {
    if (pid_ <= 0) return false;
    // With WNOHANG the answer is 0 while the child runs. Once it has ended, this call reaps it,
    // and pid_ is cleared so that a later kill cannot hit a process that was given the same
    // number.
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

std::string HostProcess::error_output() const { return file_text(err_); }

// ---- callers ---------------------------------------------------------------

int Caller::ticks_counted() const {
    // Counts falls between neighbouring answers: 100, 90, 90, 120, 110 gives 2. The rise is a
    // credit and adds nothing. With fewer than two answers the count is 0.
    int ticks = 0;
    for (size_t i = 1; i < balances_.size(); ++i)
        if (balances_[i] < balances_[i - 1]) ++ticks;
    return ticks;
}

Caller::Caller(std::string user, std::string password, uint16_t port, bool ask_balances)
    : user_(std::move(user)), password_(std::move(password)),
      client_(std::make_unique<test::TelnetClient>(port)), ask_balances_(ask_balances) {}

void Caller::step() {
    // Each call moves the caller on by one state at most, and nothing changes when the client's
    // poll gives false.
    if (!client_->poll()) return;
    switch (state_) {
    case State::user_prompt:
        if (client_->contains(kUserPrompt)) {
            // The text seen so far is taken before the answer is sent, so the next state looks for
            // its prompt only in what comes later.
            client_->take();
            client_->line(user_);
            state_ = State::password_prompt;
        }
        break;
    case State::password_prompt:
        if (client_->contains(kPasswordPrompt)) {
            client_->take();
            client_->line(password_);
            state_ = State::logging_on;
        }
        break;
    case State::logging_on:
        if (client_->contains(kMenuPrompt)) {
            client_->take();
            // From here logged_on() is true. It compares states by their order in the enum, so
            // menu and asked must stay last.
            state_ = State::menu;
        }
        break;
    case State::menu:
        // next_ask_ms_ starts at 0, so the first request goes out as soon as the menu is reached.
        if (ask_balances_ && now_ms() >= next_ask_ms_) {
            client_->take();
            client_->line("a");
            state_ = State::asked;
        }
        break;
    case State::asked: {
        const std::string &text = client_->text();
        const size_t at = text.rfind("Balance:");
        // The menu prompt must follow the balance before the number is read. Otherwise a reply
        // that has arrived only in part could turn 1250 into 12.
        if (at == std::string::npos || text.find(kMenuPrompt, at) == std::string::npos) break;
        // The 8 skips "Balance:" itself. stoll passes over blanks and stops after the last digit.
        balances_.push_back(std::stoll(text.substr(at + 8)));
        client_->take();
        // The pause runs from 20 to 79 ms and depends on the number of answers so far: 27 ms after
        // the first, 34 after the second, 23 after the ninth. The requests therefore keep no fixed
        // step with the host's ticks.
        next_ask_ms_ = now_ms() + 20 + int64_t(balances_.size() * 7 % 60);
        state_ = State::menu;
        break;
    }
    }
}

}  // namespace bbshost::crash
