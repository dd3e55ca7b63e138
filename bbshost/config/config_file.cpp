// config_file.cpp - reads bbshost.toml with toml++ into a HostConfig (see
// config_file.h). The [limits] keys are a table of data (limit_keys.h).
#include "bbshost/config/config_file.h"

#include "bbshost/clock/time_zone.h"
#include "bbshost/charging/warn_minutes.h"
#include "bbshost/config/limit_keys.h"

#include <fmt/format.h>
#include <toml++/toml.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <vector>

namespace bbshost {
namespace {

// Gives the kind of a value as words that fit after "found" in a message, article included, so
// callers can paste it in as it is.
const char *type_name(const toml::node &node) {
    switch (node.type()) {
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "an array";
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a floating-point number";
    case toml::node_type::boolean: return "a boolean";
    case toml::node_type::date: return "a date";
    case toml::node_type::time: return "a time";
    case toml::node_type::date_time: return "a date-time";
    default: return "nothing";
    }
}

// What was found, for a message: the value itself for a number, else its kind.
std::string found_text(const toml::node &node) {
    // Only integers show their value, because a range message needs it: port = 70000 gives "found
    // 70000", while port = "x" gives "found a string".
    if (auto v = node.as_integer()) return fmt::format("{}", v->get());
    return type_name(node);
}

// Reads the values of one table, naming FILE and the table's place (SECTION,
// e.g. "[limits] " or "[[listener]] 2: ") in every message.
class Reader {
public:
    // The section text goes into messages unchanged, so it must bring its own trailing space or
    // colon; the reader of the whole file passes an empty one.
    Reader(std::string file, std::string section, const toml::table &table)
        : file_(std::move(file)), section_(std::move(section)), table_(table) {}

    // Always throws, and [[noreturn]] tells the compiler so. The checks below rely on it: after
    // "if (!n) fail(...)" the code goes on to use the value without an else branch.
    [[noreturn]] void fail(const toml::node *node, std::string_view key, std::string_view what) const {
        // A missing key is reported at the head of its table.
        const toml::node &at = node ? *node : static_cast<const toml::node &>(table_);
        std::string place = file_;
        // A line of 0 means that the parser recorded no position; the message then names the file
        // alone.
        if (at.source().begin.line > 0) place = fmt::format("{}:{}", file_, at.source().begin.line);
        throw ConfigError(fmt::format("{}: {}{}: {}", place, section_, key, what));
    }

    // Every key of the table must be one of KEYS.
    void only(std::initializer_list<std::string_view> keys) const {
        // Stops at the first key that is not in the list, so one message reports one unknown key
        // even when the table holds several.
        for (auto &&[key, node] : table_) {
            bool known = false;
            for (std::string_view k : keys) known = known || key.str() == k;
            if (!known) fail(&node, key.str(), "unknown key");
        }
    }

    // Null when the key is absent. The other getters build on this to tell an absent key from one
    // with the wrong kind of value.
    const toml::node *node(std::string_view key) const { return table_.get(key); }

    // The integer at KEY within LOW..HIGH, or FALLBACK when KEY is absent.
    int64_t integer(std::string_view key, int64_t low, int64_t high, int64_t fallback) const {
        // The fallback is returned as it is, without the range check. read_listeners depends on
        // this, as its running channel number can be one past the permitted range.
        const toml::node *n = node(key);
        if (!n) return fallback;
        // as_integer gives null for any other kind, so 5.0 or "5" is refused here and not
        // converted.
        auto v = n->as_integer();
        if (!v || v->get() < low || v->get() > high)
            fail(n, key, fmt::format("expected an integer from {} to {}, found {}", low, high,
                                     found_text(*n)));
        return v->get();
    }

    int64_t required_integer(std::string_view key, int64_t low, int64_t high) const {
        // The absent key is caught first, so the fallback of 0 passed to integer below is never
        // returned, and 0 cannot be mistaken for a given value.
        if (!node(key)) fail(nullptr, key, fmt::format("missing; expected an integer from {} to {}", low, high));
        return integer(key, low, high, 0);
    }

    // An empty string in the file comes back as it is. Callers that use "" as the fallback
    // therefore treat key = "" and a missing key alike.
    std::string string(std::string_view key, std::string fallback) const {
        const toml::node *n = node(key);
        if (!n) return fallback;
        auto v = n->as_string();
        if (!v) fail(n, key, fmt::format("expected a string, found {}", found_text(*n)));
        return v->get();
    }

    bool boolean(std::string_view key, bool fallback) const {
        const toml::node *n = node(key);
        if (!n) return fallback;
        auto v = n->as_boolean();
        if (!v) fail(n, key, fmt::format("expected true or false, found {}", found_text(*n)));
        return v->get();
    }

    // A number (integer or floating point) of at least LOW.
    double number(std::string_view key, double low, double fallback) const {
        const toml::node *n = node(key);
        if (!n) return fallback;
        std::optional<double> value;
        // A node is of one kind, so at most one of these two lines sets the value; with neither,
        // it stays empty and is refused below.
        if (auto i = n->as_integer()) value = static_cast<double>(i->get());
        if (auto f = n->as_floating_point()) value = f->get();
        // Written as !(value >= low) and not value < low because TOML allows nan, for which every
        // ordered comparison is false; this form refuses it. The upper bound of 1e9 also keeps out
        // inf.
        if (!value || !(*value >= low) || *value > 1e9)
            fail(n, key, fmt::format("expected a number of at least {}, found {}", low, found_text(*n)));
        return *value;
    }

    // The table at KEY, or null when absent.
    const toml::table *table(std::string_view key) const {
        const toml::node *n = node(key);
        if (!n) return nullptr;
        // A key of another kind, such as limits = 5, is an error and not an absent section, so
        // null means only that the key is not there.
        if (!n->is_table()) fail(n, key, fmt::format("expected a table [{}], found {}", key, found_text(*n)));
        return n->as_table();
    }

    // The array of tables at KEY ([[KEY]]), or null when absent.
    const toml::array *tables(std::string_view key) const {
        const toml::node *n = node(key);
        if (!n) return nullptr;
        const toml::array *a = n->as_array();
        // The check covers the kind of each element, which is why the callers can dereference
        // as_table() on every element without testing it.
        if (!a || !a->is_array_of_tables())
            fail(n, key, fmt::format("expected tables [[{}]], found {}", key, found_text(*n)));
        return a;
    }

    // Lets the read functions make a reader for a nested table that names the same file.
    const std::string &file() const { return file_; }

private:
    std::string file_;
    std::string section_;
    // Held by reference, not copied: the parsed tree must outlive the reader. parse_host_config
    // keeps the root on its stack until all sections are read.
    const toml::table &table_;
};

// Fills the module names and directory. Names are kept in file order, and neither duplicates nor
// the existence of the module files are checked here.
void read_modules(const Reader &top, const std::filesystem::path &folder,
                  const std::filesystem::path &default_module_dir, HostConfig &config) {
    // Set before the section is looked up, so the default holds both without [modules] and with a
    // [modules] that gives no directory.
    config.module_dir = default_module_dir;
    const toml::table *t = top.table("modules");
    if (!t) return;
    Reader r(top.file(), "[modules] ", *t);
    r.only({"names", "directory"});
    if (const toml::node *n = r.node("names")) {
        const toml::array *names = n->as_array();
        if (!names) r.fail(n, "names", fmt::format("expected an array of strings, found {}", found_text(*n)));
        for (const toml::node &name : *names) {
            auto s = name.as_string();
            // Passes the element and not the array, so that in a list spread over several lines
            // the message gives the line of the bad name.
            if (!s || s->get().empty())
                r.fail(&name, "names", "expected an array of module names (non-empty strings)");
            config.modules.push_back(s->get());
        }
    }
    std::string directory = r.string("directory", "");
    if (!directory.empty()) {
        std::filesystem::path dir(directory);
        // A relative directory counts from the data folder, not from the working directory: with
        // the folder /srv/bbs, "mods" becomes /srv/bbs/mods.
        config.module_dir = dir.is_absolute() ? dir : folder / dir;
    }
}

// Channel groups a channel may be in: 1 to 16 are the groups the module
// charges, 0 a group it leaves alone.
constexpr int64_t kLastGroup = 16;
// The last channel number: a range must end below 32767.
constexpr int64_t kLastChannel = 32766;

// The listener's kind and the settings only a web listener takes.
void read_listener_kind(const Reader &r, const std::filesystem::path &folder, ListenerConfig &listener) {
    listener.kind = r.string("kind", listener.kind);
    if (listener.kind != "telnet" && listener.kind != "ssh" && listener.kind != "web")
        r.fail(r.node("kind"), "kind",
               fmt::format("expected \"telnet\", \"ssh\" or \"web\", found \"{}\"", listener.kind));
    if (const toml::node *n = r.node("legacy_algorithms")) {
        const auto *value = n->as_boolean();
        if (!value) r.fail(n, "legacy_algorithms", fmt::format("expected true or false, found {}", found_text(*n)));
        listener.legacy_algorithms = value->get();
    }
    if (listener.legacy_algorithms && listener.kind != "ssh")
        r.fail(r.node("legacy_algorithms"), "legacy_algorithms", "only an ssh listener has algorithms to choose");
    for (const char *key : {"tls_certificate", "tls_key", "host_name"})
        if (listener.kind != "web" && r.node(key))
            r.fail(r.node(key), key, fmt::format("only a web listener takes {}", key));
    const auto path = [&](const char *key) -> std::filesystem::path {
        const std::string given = r.string(key, "");
        if (given.empty()) return {};
        const std::filesystem::path p(given);
        return p.is_absolute() ? p : folder / p;
    };
    listener.tls_certificate = path("tls_certificate");
    listener.tls_key = path("tls_key");
    if (listener.tls_certificate.empty() != listener.tls_key.empty()) {
        const char *given = listener.tls_key.empty() ? "tls_certificate" : "tls_key";
        r.fail(r.node(given), given, "tls_certificate and tls_key go together: give both or neither");
    }
    listener.host_name = r.string("host_name", "");
}

void read_listeners(const Reader &top, HostConfig &config) {
    const toml::array *list = top.tables("listener");
    if (!list) return;
    int64_t next_channel = 0;
    int index = 0;
    for (const toml::node &node : *list) {
        ++index;
        Reader r(top.file(), fmt::format("[[listener]] {}: ", index), *node.as_table());
        // (One line: the docs test reads the accepted keys from it.)
        r.only({"kind", "address", "port", "group", "channels", "first_channel", "legacy_algorithms", "tls_certificate", "tls_key", "host_name"});
        ListenerConfig listener;
        listener.line = static_cast<int>(node.source().begin.line);
        read_listener_kind(r, config.data_folder, listener);
        listener.address = r.string("address", listener.address);
        if (listener.address.empty()) r.fail(r.node("address"), "address", "expected an IP address, found an empty string");
        listener.port = static_cast<uint16_t>(r.integer("port", 1, 65535, listener.port));
        listener.group = static_cast<int16_t>(r.required_integer("group", 0, kLastGroup));
        const int64_t count = r.required_integer("channels", 1, kLastChannel + 1);
        const toml::node *first_node = r.node("first_channel");
        const int64_t first = r.integer("first_channel", 0, kLastChannel, next_channel);
        const int64_t last = first + count - 1;
        if (last > kLastChannel) {
            // Name what the file says: the first channel given, or the one
            // implied by the listeners before.
            const std::string from = first_node ? fmt::format("from first_channel {}", first)
                                                : fmt::format("from channel {} (right after the listener before)",
                                                              first);
            r.fail(r.node("channels"), "channels",
                   fmt::format("{} channels {} would end at channel {}; channels end at {}", count, from, last,
                               kLastChannel));
        }
        listener.channel_count = static_cast<int16_t>(count);
        listener.first_channel = static_cast<int16_t>(first);
        next_channel = last + 1;
        config.listeners.push_back(listener);
    }
}

// Reads the explicit ranges. Unlike a listener, a range must give its first channel; nothing is
// carried over from the range before.
void read_channels(const Reader &top, HostConfig &config) {
    const toml::array *list = top.tables("channels");
    if (!list) return;
    int index = 0;
    for (const toml::node &node : *list) {
        ++index;
        Reader r(top.file(), fmt::format("[[channels]] {}: ", index), *node.as_table());
        r.only({"first", "count", "group"});
        ChannelRange range;
        const int64_t first = r.required_integer("first", 0, kLastChannel);
        const int64_t count = r.required_integer("count", 1, kLastChannel + 1);
        // Each value may be in range and their sum not: first 32760 with count 7 ends at 32766 and
        // passes, with count 8 it ends at 32767 and fails.
        if (first + count - 1 > kLastChannel)
            r.fail(r.node("count"), "count",
                   fmt::format("{} channels from first {} would end at channel {}; channels end at {}", count, first,
                               first + count - 1, kLastChannel));
        range.first = static_cast<int16_t>(first);
        range.count = static_cast<int16_t>(count);
        range.group = static_cast<int16_t>(r.required_integer("group", 0, kLastGroup));
        config.channels.push_back(range);
    }
}

void read_limits(const Reader &top, HostConfig &config) {
    const toml::table *t = top.table("limits");
    if (!t) return;
    Reader r(top.file(), "[limits] ", *t);
    // Does the work of Reader::only, which takes a fixed list and cannot be used here, because the
    // permitted keys come from the limit_keys table. A key added to that table is accepted and
    // read without a change in this function.
    for (auto &&[key, node] : *t) {
        bool known = key.str() == kOneLogonKey;
        for (const LimitKey &k : limit_keys()) known = known || key.str() == k.key;
        if (!known) r.fail(&node, key.str(), "unknown key");
    }
    // Each table entry names the HostLimits member it fills through a member pointer. The member's
    // present value is the fallback, so an absent key leaves the default in place.
    for (const LimitKey &k : limit_keys())
        config.limits.*k.field = static_cast<int>(r.integer(k.key, k.low, k.high, config.limits.*k.field));
    // Handled outside the loop because it is a boolean and the table entries are integers with a
    // range.
    if (const toml::node *n = r.node(kOneLogonKey)) {
        const auto *value = n->as_boolean();
        if (!value) r.fail(n, kOneLogonKey, fmt::format("expected true or false, found {}", found_text(*n)));
        config.limits.one_logon_per_user = value->get();
    }
}

// Reads the zone first, so that it applies with or without a start moment; only a start makes the
// clock settable.
void read_clock(const Reader &top, HostConfig &config) {
    const toml::table *t = top.table("clock");
    if (!t) return;
    Reader r(top.file(), "[clock] ", *t);
    r.only({"start", "speed", "zone"});
    config.clock.zone = r.string("zone", "");
    if (!config.clock.zone.empty()) {
        try {
            // Built only for the check in its constructor and then dropped; the configuration
            // keeps the name. The exception becomes a ConfigError that carries the line of the
            // zone key.
            TimeZone zone(config.clock.zone);
        } catch (const std::invalid_argument &e) {
            r.fail(r.node("zone"), "zone", e.what());
        }
    }
    std::string start = r.string("start", "");
    config.clock.speed = r.number("speed", 1.0, 1.0);
    if (start.empty()) {
        // speed = 1 without a start is accepted, as it asks for nothing beyond the default; speed
        // = 60 without a start is an error.
        if (r.node("speed") && config.clock.speed != 1.0)
            r.fail(r.node("speed"), "speed", "needs start: a faster clock starts at a given moment");
        return;
    }
    // The parsed moment is not kept. The text is stored below, so whoever uses it has to parse it
    // again.
    if (!parse_moment(start))
        r.fail(r.node("start"), "start", fmt::format("expected a moment \"YYYY-MM-DD HH:MM:SS\", found \"{}\"", start));
    config.clock.mode = ClockMode::settable;
    config.clock.start = start;
}

// [[holiday]] date = "2026-12-25" (or a TOML date), as = "SUN".
void read_holidays(const Reader &top, HostConfig &config) {
    const toml::array *list = top.tables("holiday");
    if (!list) return;
    int index = 0;
    for (const toml::node &node : *list) {
        ++index;
        Reader r(top.file(), fmt::format("[[holiday]] {}: ", index), *node.as_table());
        r.only({"date", "as"});
        Holiday holiday;
        const toml::node *date = r.node("date");
        if (!date) r.fail(nullptr, "date", "missing; expected a date \"YYYY-MM-DD\"");
        if (auto d = date->as_date()) {
            // Written with leading zeros so that a TOML date and a string give the same text:
            // 2026-01-05 becomes "2026-01-05". The duplicate check below compares these texts.
            holiday.date = fmt::format("{:04}-{:02}-{:02}", d->get().year, d->get().month, d->get().day);
        } else if (auto s = date->as_string()) {
            holiday.date = s->get();
        } else {
            r.fail(date, "date", fmt::format("expected a date \"YYYY-MM-DD\", found {}", found_text(*date)));
        }
        // Applies to both forms; a string can hold anything, so its text has to be checked before
        // it is stored.
        if (!is_calendar_date(holiday.date))
            r.fail(date, "date", fmt::format("expected a date \"YYYY-MM-DD\", found \"{}\"", holiday.date));
        const toml::node *as = r.node("as");
        if (!as) r.fail(nullptr, "as", "missing; expected a weekday \"SUN\" .. \"SAT\"");
        // Empty both for a value that is not a string and for a string that names no weekday; the
        // message below tells the two apart.
        auto day = as->as_string() ? weekday_of_name(as->as_string()->get()) : std::nullopt;
        if (!day)
            r.fail(as, "as",
                   fmt::format("expected a weekday \"SUN\", \"MON\", \"TUE\", \"WED\", \"THU\", \"FRI\" or "
                               "\"SAT\", found {}",
                               as->as_string() ? "\"" + as->as_string()->get() + "\"" : found_text(*as)));
        holiday.as = *day;
        // Compares with the entries already read, so the message points at the later one of two
        // equal dates.
        for (const Holiday &before : config.holidays)
            if (before.date == holiday.date) r.fail(date, "date", fmt::format("{} is a holiday already", holiday.date));
        config.holidays.push_back(holiday);
    }
}

void read_charging(const Reader &top, HostConfig &config) {
    const toml::table *t = top.table("charging");
    if (!t) return;
    Reader r(top.file(), "[charging] ", *t);
    r.only({"warn_minutes"});
    const toml::node *n = r.node("warn_minutes");
    // An absent key keeps the default marks, while an empty array goes on and replaces them with
    // none.
    if (!n) return;
    const toml::array *list = n->as_array();
    const std::string expected = fmt::format("expected an array of whole minutes from 1 to {}", WARN_MINUTES_MAX);
    if (!list) r.fail(n, "warn_minutes", fmt::format("{}, found {}", expected, found_text(*n)));
    std::vector<int64_t> minutes;
    for (const toml::node &entry : *list) {
        auto value = entry.as_integer();
        if (!value) r.fail(&entry, "warn_minutes", fmt::format("{}, found {}", expected, found_text(entry)));
        // Every element is either added or ends the reading, so position i here is position i in
        // the TOML array. The fault's index below relies on that to find the line.
        minutes.push_back(value->get());
    }
    if (const std::optional<WarnMinutesFault> fault = warn_minutes_fault(minutes))
        r.fail(&(*list)[fault->index], "warn_minutes", fault->what);
    config.charging.warn_minutes.assign(minutes.begin(), minutes.end());
}

// A host id: 1 to 32 letters, digits, '-', '_' or '.', so that it reads
// plainly in a status list and a log line.
bool plain_host_id(std::string_view id) {
    if (id.empty() || id.size() > 32) return false;
    for (char c : id)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')) return false;
    return true;
}

void read_network(const Reader &top, HostConfig &config) {
    const toml::table *t = top.table("network");
    if (!t) return;
    Reader r(top.file(), "[network] ", *t);
    r.only({"database", "host_id", "board", "password_file"});
    NetworkConfig &network = config.network;
    network.database = r.string("database", "");
    if (network.database.empty())
        r.fail(r.node("database"), "database", "missing; expected a PostgreSQL connection string");
    network.host_id = r.string("host_id", "");
    if (!plain_host_id(network.host_id))
        r.fail(r.node("host_id"), "host_id",
               "expected 1 to 32 letters, digits, '-', '_' or '.', this host's name on the network");
    network.board = r.string("board", "");
    const bool printable = std::all_of(network.board.begin(), network.board.end(),
                                       [](char c) { return c >= 0x20 && c <= 0x7e; });
    if (network.board.size() > 40 || !printable)
        r.fail(r.node("board"), "board", "expected at most 40 printable ASCII characters");
    const std::string password_file = r.string("password_file", "");
    if (!password_file.empty()) {
        std::filesystem::path file(password_file);
        network.password_file = file.is_absolute() ? file : config.data_folder / file;
    }
}

// [web_console]: the sysop's web console, on when the table is there
// (enabled = false keeps its settings and turns it off).
void read_web_console(const Reader &top, HostConfig &config) {
    const toml::table *t = top.table("web_console");
    if (!t) return;
    Reader r(top.file(), "[web_console] ", *t);
    r.only({"enabled", "address", "port", "tls_certificate", "tls_key", "allow_plain", "sysops"});
    WebConsoleConfig &console = config.web_console;
    console.line = static_cast<int>(t->source().begin.line);
    console.enabled = r.boolean("enabled", true);
    console.address = r.string("address", console.address);
    if (console.address.empty()) r.fail(r.node("address"), "address", "expected an IP address, found an empty string");
    console.port = static_cast<uint16_t>(r.integer("port", 0, 65535, console.port));
    console.tls_certificate = r.string("tls_certificate", "");
    console.tls_key = r.string("tls_key", "");
    for (std::string *file : {&console.tls_certificate, &console.tls_key})
        if (!file->empty() && std::filesystem::path(*file).is_relative())
            *file = (config.data_folder / *file).string();
    console.allow_plain = r.boolean("allow_plain", false);
    if (const toml::node *n = r.node("sysops")) {
        const toml::array *names = n->as_array();
        if (!names) r.fail(n, "sysops", fmt::format("expected an array of user ids, found {}", found_text(*n)));
        for (const toml::node &name : *names) {
            auto s = name.as_string();
            if (!s || s->get().empty()) r.fail(&name, "sysops", "expected an array of user ids (non-empty strings)");
            console.sysops.push_back(s->get());
        }
    }
}

}  // namespace

HostConfig parse_host_config(std::string_view text, const std::filesystem::path &file,
                             const std::filesystem::path &default_module_dir) {
    const std::string name = file.string();
    toml::table root;
    try {
        root = toml::parse(text, name);
    } catch (const toml::parse_error &error) {
        throw ConfigError(fmt::format("{}:{}:{}: {}", name, error.source().begin.line,
                                      error.source().begin.column, error.description()));
    }
    HostConfig config;
    config.data_folder = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
    Reader top(name, "", root);
    top.only({"modules", "listener", "channels", "limits", "clock", "holiday", "charging", "web_console", "network"});
    read_modules(top, config.data_folder, default_module_dir, config);
    read_listeners(top, config);
    read_channels(top, config);
    read_limits(top, config);
    read_clock(top, config);
    read_holidays(top, config);
    read_charging(top, config);
    read_web_console(top, config);
    read_network(top, config);
    return config;
}

HostConfig read_host_config(const std::filesystem::path &folder,
                            const std::filesystem::path &default_module_dir) {
    std::filesystem::path file = folder / std::string(CONFIG_FILE_NAME);
    // Binary mode hands the bytes to the parser unaltered.
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw ConfigError(fmt::format(
            "{}: cannot read the configuration file; create the data folder with `bbshost init DIR`",
            file.string()));
    std::ostringstream text;
    // An empty file is no error here: the text stays empty and parses to a configuration of
    // defaults.
    text << in.rdbuf();
    if (in.bad()) throw ConfigError(fmt::format("{}: read error", file.string()));
    return parse_host_config(text.str(), file, default_module_dir);
}

}  // namespace bbshost
