// rates_folder.cpp - data folders for the rates tests (rates_folder.h).
#include "rates_folder.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "bbshost/records/database.h"
#include "bbshost/records/record_file.h"

// POSIX leaves this declaration to the program; it hands the test's own environment on to the
// spawned host.
extern char **environ;

namespace rates_test {

// Thirteen entries for one group: Monday to Friday rate 4 from 08:00 and 2 from 18:00, Saturday
// rate 1 from 00:01, and two on Wednesday at 12:00.
std::vector<RateEntry> week_schedules(int group) {
    std::vector<RateEntry> entries;
    for (int day = 1; day <= 5; ++day) {
        entries.push_back(rate(group, day, "08:00", 4));
        entries.push_back(rate(group, day, "18:00", 2));
    }
    entries.push_back(rate(group, 6, "00:01", 1));
    // Two schedules at the same minute on purpose. Rate 7 is stored before 9, and the first stored
    // is the one that counts, so these two lines must keep their order.
    entries.push_back(rate(group, 3, "12:00", 7));
    entries.push_back(rate(group, 3, "12:00", 9));
    return entries;
}

// The folder is made by the program's own `init`. folder_ is initialised from cli_, so cli_ has to
// be declared ahead of it in the class.
RatesFolder::RatesFolder(std::vector<int> groups, std::vector<int> ports) : folder_(cli_.data()) {
    const CommandResult init = cli_.run({"init", dir()});
    if (init.status != 0) throw std::runtime_error("bbshost init failed: " + init.err);
    std::string config = fmt::format("[modules]\nnames = [\"VELKO\"]\ndirectory = \"{}\"\n",
                                     (std::filesystem::path(VELKO_BINARY_DIR) / "bin" / "modules").string());
    // A group without a port of its own gets 2323 plus its index: groups {1, 2} without ports
    // listen on 2323 and 2324.
    for (std::size_t i = 0; i < groups.size(); ++i)
        config += fmt::format("\n[[listener]]\nport = {}\ngroup = {}\nchannels = 4\n",
                              i < ports.size() ? ports[i] : 2323 + int(i), groups[i]);
    // Replaces the whole configuration that `init` wrote.
    std::ofstream(folder_ / "bbshost.toml") << config;
}

namespace {

// Each record goes in as its raw bytes with sizeof(Record) as the record length, so Record must be
// the plain struct that the file holds.
template <typename Record>
void insert_records(const std::filesystem::path &folder, const char *name, const std::vector<Record> &records) {
    bbshost::Database db(folder, bbshost::Database::Create::Never);
    bbshost::RecordFile file(db, folder / name, sizeof(Record));
    // Inserted in the order given, which the checks for the first stored entry rely on. A refused
    // record throws, so that no test goes on with half its data.
    for (const Record &record : records)
        if (!file.insert(&record)) throw std::runtime_error(std::string("cannot insert into ") + name);
}

}  // namespace

void RatesFolder::add(const std::vector<RateEntry> &entries) { insert_records(folder_, RATE_FILE_NAME, entries); }
void RatesFolder::add(const std::vector<ClassMapEntry> &entries) {
    insert_records(folder_, CLASS_MAP_FILE_NAME, entries);
}
void RatesFolder::add(const std::vector<ClassSurcharge> &entries) {
    insert_records(folder_, SURCHARGE_FILE_NAME, entries);
}

void RatesFolder::add_class(const std::string &name, bool post_paid) {
    std::vector<std::string> args{"class", "add", dir(), name};
    if (post_paid) args.push_back("--post-paid");
    const CommandResult added = run(args);
    if (added.status != 0) throw std::runtime_error("class add failed: " + added.err);
}

CommandResult RatesFolder::run(const std::vector<std::string> &args, const std::string &input) {
    return cli_.run(args, input);
}

// A failed command is recorded as a test failure but does not stop the caller, which still gets
// whatever was printed.
std::string RatesFolder::rates(const std::vector<std::string> &args) {
    std::vector<std::string> all{"rates", dir()};
    all.insert(all.end(), args.begin(), args.end());
    const CommandResult result = run(all);
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
}

// Binds each socket to port 0 of the loopback address, which makes the kernel choose a free port,
// and reads the choice back with getsockname.
std::vector<int> free_ports(std::size_t count) {
    std::vector<int> sockets, ports;
    for (std::size_t i = 0; i < count; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // A socket that fails here adds no port, so the result can be shorter than COUNT.
        if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            ports.push_back(ntohs(address.sin_port));
        if (fd >= 0) sockets.push_back(fd);
    }
    // Closed only after all are bound: while a socket is held the kernel does not give its port
    // out again, so the ports differ from each other.
    for (int fd : sockets) close(fd);
    return ports;
}

namespace {

// A file that cannot be opened gives an empty string, so serving() is just false while there is no
// log yet.
std::string file_text(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace

RunningHost::RunningHost(RatesFolder &folder) : err_(folder.cli().root() / "run.err") {
    const std::filesystem::path program = std::filesystem::path(VELKO_BINARY_DIR) / "bin" / "bbshost";
    const std::filesystem::path out = folder.cli().root() / "run.out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // O_TRUNC matters: the log of an earlier run in the same folder would already contain the word
    // that serving() looks for.
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> words{program.string(), "run", folder.dir()};
    std::vector<char *> argv;
    // argv points into the strings of WORDS, so WORDS must stay unchanged until the spawn is done.
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself and does not report through errno.
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << program << ": " << rc;
        return;
    }
    pid_ = pid;
    // Looks every 20 ms for up to 20 seconds. Running out of time raises no failure here; the test
    // must ask serving().
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!serving() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

RunningHost::~RunningHost() { stop(); }

// Reads the log afresh on each call. It stays true after stop(), since the word is still in the
// file.
bool RunningHost::serving() const { return file_text(err_).find("serving") != std::string::npos; }

// May be called repeatedly: pid_ is cleared after the first time, so the destructor's call after a
// test's own sends no second signal. Waiting for the process both reaps it and ensures that it has
// written its last line.
std::string RunningHost::stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
    }
    return file_text(err_);
}

// Picks the cost lines out of the output by their shape: day, date and time twice, then three
// whole numbers. "Mon 2026-12-21 08:00 Mon 2026-12-21 08:30 30 4 120" gives the part from
// "2026-12-21 08:00" to "2026-12-21 08:30" at 4 a minute. The minutes and the cost are read only
// to recognise the line; headings and other lines fail to parse or have no ten-character dates,
// and are skipped.
std::vector<CostPart> cost_parts(const std::string &out) {
    std::vector<CostPart> parts;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string day1, date1, time1, day2, date2, time2;
        int64_t minutes = 0, per_minute = 0, cost = 0;
        if (words >> day1 >> date1 >> time1 >> day2 >> date2 >> time2 >> minutes >> per_minute >> cost &&
            date1.size() == 10 && date2.size() == 10)
            parts.push_back({date1 + " " + time1, date2 + " " + time2, per_minute});
    }
    return parts;
}

}  // namespace rates_test
