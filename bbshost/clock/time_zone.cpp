// time_zone.cpp - zones of the system's time zone database through the C
// library's localtime_r (time_zone.h).
#include "bbshost/clock/time_zone.h"

#include <fmt/format.h>
#include <stdlib.h>

#include <ctime>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace bbshost {
namespace {

// No zone changes its offset more than once a day, nor by more than a day.
constexpr int64_t kDay = 86400;

std::string zone_folder() {
    const char *dir = std::getenv("TZDIR");
    return dir && *dir ? dir : "/usr/share/zoneinfo";
}

// A zone name the database may hold: words of letters, digits, '_', '-',
// '+' joined by '/', never "..".
bool plausible_name(const std::string &name) {
    if (name.empty() || name.front() == '/' || name.back() == '/' || name.find("..") != std::string::npos)
        return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                        c == '_' || c == '-' || c == '+';
        if (!ok) return false;
    }
    return true;
}

// True when the database file of NAME exists and is a zone file.
bool zone_file_exists(const std::string &name) {
    std::ifstream in(zone_folder() + "/" + name, std::ios::binary);
    char magic[4] = {};
    return in.read(magic, 4) && std::string_view(magic, 4) == "TZif";
}

// The C library's zone, switched under one lock. One per process, as the C
// library's zone (TZ) is: hosts of one process in different zones take turns
// with it, so it cannot belong to a host context.
class CZone {
public:
    static CZone &instance() {
        static CZone zone;
        return zone;
    }
    // Seconds east of UTC at UTC in zone NAME (empty: the machine's).
    int64_t offset(const std::string &name, int64_t utc) {
        std::lock_guard lock(mutex_);
        if (!applied_ || *applied_ != name) apply(name);
        const std::time_t t = static_cast<std::time_t>(utc);
        std::tm local{};
        if (!localtime_r(&t, &local)) return 0;
        return local.tm_gmtoff;
    }

private:
    CZone() {
        if (const char *tz = std::getenv("TZ")) machine_tz_ = tz;
    }
    void apply(const std::string &name) {
        if (!name.empty())
            setenv("TZ", (":" + name).c_str(), 1);
        else if (machine_tz_)
            setenv("TZ", machine_tz_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        applied_ = name;
    }

    std::mutex mutex_;
    std::optional<std::string> machine_tz_;  // TZ when the program started
    std::optional<std::string> applied_;     // the zone the C library has now
};

}  // namespace

TimeZone::TimeZone(std::string name) : name_(std::move(name)) {
    if (name_.empty()) return;
    if (!plausible_name(name_) || !zone_file_exists(name_))
        throw std::invalid_argument(fmt::format("unknown time zone \"{}\": {} has no such zone (names are like "
                                                "\"Europe/Berlin\" or \"UTC\"; is tzdata installed?)",
                                                name_, zone_folder()));
}

TimeZone TimeZone::checked(std::string name) {
    TimeZone zone;
    zone.name_ = std::move(name);
    return zone;
}

std::string TimeZone::description() const { return name_.empty() ? "the machine's time zone" : name_; }

int64_t TimeZone::offset_at(int64_t utc) const { return CZone::instance().offset(name_, utc); }

CivilTime TimeZone::local_time(int64_t utc) const { return add_seconds(CivilTime{}, utc + offset_at(utc)); }

CivilTime TimeZone::answered_time(int64_t utc) const {
    const int64_t offset = offset_at(utc);
    const int64_t day_before = offset_at(utc - kDay);
    if (day_before > offset) {
        // The offset went back within the last day: find the change, the
        // first second with the new offset.
        int64_t low = utc - kDay, high = utc;  // offset_at(low) is the old, offset_at(high) the new
        while (high - low > 1) {
            const int64_t mid = low + (high - low) / 2;
            (offset_at(mid) == offset ? high : low) = mid;
        }
        const int64_t old_offset = offset_at(low);
        const int64_t repeated = old_offset - offset;
        if (old_offset > offset && utc < high + repeated)
            return add_seconds(CivilTime{}, high + old_offset - 1);  // the second before the change, first run
    }
    return add_seconds(CivilTime{}, utc + offset);
}

int64_t TimeZone::utc_of(const CivilTime &local) const {
    const int64_t seconds = civil_seconds(local);
    std::optional<int64_t> earliest;
    for (int64_t near : {seconds - kDay, seconds, seconds + kDay}) {
        const int64_t offset = offset_at(near);
        const int64_t utc = seconds - offset;
        if (offset_at(utc) == offset && (!earliest || utc < *earliest)) earliest = utc;
    }
    if (earliest) return *earliest;
    // In a gap: the offset before it puts the moment as far after the gap.
    return seconds - offset_at(seconds - kDay);
}

}  // namespace bbshost
