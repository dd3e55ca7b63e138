// holiday_edit.cpp - text edits of the [[holiday]] entries (holiday_edit.h).
#include "bbshost/config/holiday_edit.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <toml++/toml.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "bbshost/config/config_file.h"

namespace bbshost {
namespace {

// The module directory is left empty because the edits never use it; the configuration serves only
// for checks and comparison.
HostConfig read_text(std::string_view text, const std::filesystem::path &file) {
    return parse_host_config(text, file, {});
}

// Splits the text into views that keep their newline, so joining the lines again gives the same
// bytes: "a\nb" becomes "a\n" and "b". The views point into the text, which must outlive them.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        end = end == std::string_view::npos ? text.size() : end + 1;
        lines.push_back(text.substr(at, end - at));
        at = end;
    }
    return lines;
}

// Strips \r too, so files with CRLF line ends are recognised like others.
std::string_view trimmed(std::string_view line) {
    const size_t first = line.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const size_t last = line.find_last_not_of(" \t\r\n");
    return line.substr(first, last - first + 1);
}

bool is_header(std::string_view line) { return trimmed(line).starts_with('['); }

// Accepts the spacing TOML allows and a comment behind the header: "[[ holiday ]]  # feasts" is
// squeezed to "[[holiday]]".
bool is_holiday_header(std::string_view line) {
    std::string squeezed;
    for (char c : trimmed(line)) {
        if (c == '#') break;
        if (c != ' ' && c != '\t') squeezed += c;
    }
    return squeezed == "[[holiday]]";
}

bool is_blank_or_comment(std::string_view line) {
    const std::string_view t = trimmed(line);
    return t.empty() || t.starts_with('#');
}

// The edit must leave everything but the holidays as it was, and the
// holidays as asked.
void check_result(const HostConfig &before, std::string_view edited, const std::filesystem::path &file,
                  const std::vector<Holiday> &expected) {
    // The edits work on lines, not on the parsed tree, so the result is read back and compared
    // before a caller gets it.
    HostConfig after;
    try {
        after = read_text(edited, file);
    } catch (const ConfigError &e) {
        throw ConfigError(fmt::format("{}: the file would not read after the change, so it was left as it is: {}",
                                      file.string(), e.what()));
    }
    HostConfig rest = after;
    rest.holidays = before.holidays;
    const bool same_rest = rest.modules == before.modules && rest.listeners.size() == before.listeners.size() &&
                           rest.channels.size() == before.channels.size() && rest.clock.zone == before.clock.zone &&
                           rest.clock.start == before.clock.start && rest.clock.speed == before.clock.speed;
    // The holidays are compared in order too, so an edit that moved an entry would be refused.
    if (after.holidays != expected || !same_rest)
        throw ConfigError(fmt::format("{}: the [[holiday]] entries are written in a way this command cannot edit "
                                      "safely; edit the file by hand",
                                      file.string()));
}

}  // namespace

// Returns the text with the entry added at its end and writes nothing. A text that does not read
// as a configuration is refused before the edit.
std::string text_with_holiday(std::string_view text, const std::filesystem::path &file, const Holiday &holiday) {
    const HostConfig before = read_text(text, file);
    for (const Holiday &h : before.holidays)
        if (h.date == holiday.date)
            throw ConfigError(fmt::format("{}: {} is a holiday already (as {}); delete it first", file.string(),
                                          holiday.date, weekday_name(h.as)));
    std::string edited(text);
    // Without this, a last line that lacks its newline would run into the new text. The second
    // newline makes a blank line before the entry.
    if (!edited.empty() && edited.back() != '\n') edited += '\n';
    if (!edited.empty()) edited += '\n';
    edited += fmt::format("[[holiday]]\ndate = \"{}\"\nas = \"{}\"\n", holiday.date, weekday_name(holiday.as));
    std::vector<Holiday> expected = before.holidays;
    // The entry stands last in the file, so it is also read last. If the file writes holiday =
    // [...] inline, TOML forbids the added header and check_result refuses the edit.
    expected.push_back(holiday);
    check_result(before, edited, file, expected);
    return edited;
}

// Finds the entry through the position of its date, widens that to whole lines and leaves them
// out. The remaining text, comments included, keeps its bytes.
std::string text_without_holiday(std::string_view text, const std::filesystem::path &file, std::string_view date) {
    const HostConfig before = read_text(text, file);
    std::vector<Holiday> expected;
    bool found = false;
    for (const Holiday &h : before.holidays) {
        if (h.date == date)
            found = true;
        else
            expected.push_back(h);
    }
    if (!found) throw ConfigError(fmt::format("{}: {} is not a holiday", file.string(), date));

    // The line of the entry's date key, from the reader's source positions.
    const toml::table root = toml::parse(text, file.string());
    // 0 means not found, since the parser counts lines from 1.
    size_t date_line = 0;  // 1-based
    if (const toml::array *list = root["holiday"].as_array()) {
        for (const toml::node &node : *list) {
            const toml::table *table = node.as_table();
            const toml::node *d = table ? table->get("date") : nullptr;
            if (!d) continue;
            std::string value;
            if (auto s = d->as_string()) value = s->get();
            if (auto v = d->as_date())
                value = fmt::format("{:04}-{:02}-{:02}", v->get().year, v->get().month, v->get().day);
            // Compared in the same form as read_holidays stores, so a TOML date and a string both
            // match.
            if (value == date) date_line = d->source().begin.line;
        }
    }
    const std::vector<std::string_view> lines = lines_of(text);
    if (date_line == 0 || date_line > lines.size())
        throw ConfigError(fmt::format("{}: cannot find the entry of {} in the file", file.string(), date));
    // Goes up from the date line to the nearest holiday header, which also takes in an "as"
    // written above the date.
    size_t first = date_line - 1;
    while (first > 0 && !is_holiday_header(lines[first])) --first;
    size_t end = date_line;  // one past the entry's last key line
    while (end < lines.size() && !is_header(lines[end])) ++end;
    while (end > date_line && is_blank_or_comment(lines[end - 1])) --end;
    // The upward search also stops at the top of the file without a match, as it can when the
    // holidays are written as an inline array.
    if (!is_holiday_header(lines[first]))
        throw ConfigError(fmt::format("{}: cannot find the [[holiday]] line of {}", file.string(), date));
    // One blank line after the entry goes with it.
    if (end < lines.size() && trimmed(lines[end]).empty()) ++end;
    std::string edited;
    for (size_t i = 0; i < lines.size(); ++i)
        if (i < first || i >= end) edited += lines[i];
    check_result(before, edited, file, expected);
    return edited;
}

void replace_file(const std::filesystem::path &file, std::string_view text) {
    // In the same folder as the file, because rename cannot move a file to another file system.
    const std::filesystem::path temp = file.string() + ".new";
    struct stat info {};
    // Takes over the permission bits of the file being replaced; 0644 is for a file that does not
    // exist yet.
    const mode_t mode = ::stat(file.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0644;
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) throw ConfigError(fmt::format("{}: cannot write: {}", temp.string(), std::strerror(errno)));
    size_t done = 0;
    bool ok = true;
    while (ok && done < text.size()) {
        // write may take fewer bytes than asked: if 100 of 300 are taken, the next round goes on
        // at byte 100. An interrupted call is simply repeated.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    const int saved = errno;
    // Flushed before the rename, so that the name does not come to point at a file whose data has
    // yet to reach the disk.
    ok = ok && ::fsync(fd) == 0;
    ::close(fd);
    // rename swaps the name in one step: a reader opens the old text or the new one, never half of
    // it.
    if (!ok || ::rename(temp.c_str(), file.c_str()) != 0) {
        const int error = ok ? errno : saved;
        ::unlink(temp.c_str());
        throw ConfigError(fmt::format("{}: cannot replace the file: {}; it is unchanged", file.string(),
                                      std::strerror(error)));
    }
}

}  // namespace bbshost
