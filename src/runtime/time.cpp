#include "runtime/time.hpp"

#include "platform/platform.hpp"

#include <cstdio>
#include <stdexcept>

using namespace std::chrono;

namespace tarnwell::runtime {

namespace {
std::string two(int v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

std::string offset_text(int offset_seconds) {
    const char sign = offset_seconds < 0 ? '-' : '+';
    int a = offset_seconds < 0 ? -offset_seconds : offset_seconds;
    std::string s(1, sign);
    s += two(a / 3600) + ":" + two((a / 60) % 60);
    if (a % 60)
        s += ":" + two(a % 60);
    return s;
}
} // namespace

DateTime min_datetime() {
    return DateTime { Micros { sys_days { year { 1 } / January / 1 } }, 0 };
}

DateTime now_utc() {
    return DateTime { time_point_cast<microseconds>(system_clock::now()), 0 };
}

std::int64_t epoch_seconds_floor(Micros t) {
    return floor<seconds>(t).time_since_epoch().count();
}

DateTime to_local(Micros utc) {
    const auto info = platform::local_time(epoch_seconds_floor(utc));
    return DateTime { utc, info.offset_seconds };
}

DateTime to_local(const DateTime& t) {
    return to_local(t.utc);
}

DateTime now_local() {
    return to_local(now_utc().utc);
}

CivilTime civil(const DateTime& t) {
    const auto shifted = t.utc + seconds { t.offset_seconds };
    const auto day = floor<days>(shifted);
    const year_month_day ymd { day };
    const auto since_midnight = shifted - day;
    const auto h = duration_cast<hours>(since_midnight);
    const auto m = duration_cast<minutes>(since_midnight - h);
    const auto s = duration_cast<seconds>(since_midnight - h - m);
    const auto us = since_midnight - h - m - s;
    return CivilTime { int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())),
        int(h.count()), int(m.count()), int(s.count()), int(us.count()) };
}

DateTime from_civil(const CivilTime& c, int offset_seconds) {
    const year_month_day ymd { year { c.year }, month { unsigned(c.month) },
        day { unsigned(c.day) } };
    if (!ymd.ok() || c.hour < 0 || c.hour > 23 || c.minute < 0 || c.minute > 59 || c.second < 0
        || c.second > 59 || c.microsecond < 0 || c.microsecond > 999999)
        throw std::out_of_range("invalid date or time");
    Micros local = Micros { sys_days { ymd } } + hours { c.hour } + minutes { c.minute }
        + seconds { c.second } + microseconds { c.microsecond };
    return DateTime { local - seconds { offset_seconds }, offset_seconds };
}

std::string iso_seconds(const DateTime& t) {
    const CivilTime c = civil(t);
    char b[40];
    std::snprintf(b, sizeof b, "%04d-%02d-%02dT%02d:%02d:%02d", c.year, c.month, c.day, c.hour,
        c.minute, c.second);
    return std::string(b) + offset_text(t.offset_seconds);
}

std::string iso_local_seconds(const DateTime& t) {
    return iso_seconds(to_local(t));
}

std::string display_datetime(const DateTime& t, const std::string& language) {
    const CivilTime c = civil(to_local(t));
    char b[40];
    if (language == "de")
        std::snprintf(b, sizeof b, "%02d.%02d.%04d %02d:%02d:%02d", c.day, c.month, c.year, c.hour,
            c.minute, c.second);
    else
        std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour,
            c.minute, c.second);
    return b;
}

std::string local_date_iso(const DateTime& t) {
    const CivilTime c = civil(to_local(t));
    char b[16];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", c.year, c.month, c.day);
    return b;
}

std::string local_zone_name(const DateTime& t) {
    return platform::local_time(epoch_seconds_floor(t.utc)).zone_name;
}

} // namespace tarnwell::runtime
