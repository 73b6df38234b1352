#pragma once
// Instants, local time and the text forms of times that the program shows and writes.

#include <chrono>
#include <cstdint>
#include <string>

namespace tarnwell::runtime {

using Micros = std::chrono::sys_time<std::chrono::microseconds>;

// A UTC instant plus the offset it was read or is shown with. Compared by instant only.
struct DateTime {
    Micros utc {};
    int offset_seconds = 0;

    friend bool operator==(const DateTime& a, const DateTime& b) { return a.utc == b.utc; }
    friend auto operator<=>(const DateTime& a, const DateTime& b) { return a.utc <=> b.utc; }
};

// The first instant of year 1, UTC: earlier than every real time.
DateTime min_datetime();

DateTime now_utc();
// The current time in the computer's local zone.
DateTime now_local();
// The same instant with the local offset in force at that instant.
DateTime to_local(const DateTime& t);
DateTime to_local(Micros utc);

std::int64_t epoch_seconds_floor(Micros t);

// ISO 8601 in the time's own offset, whole seconds (fractions cut off): 2025-03-01T14:05:09+01:00.
std::string iso_seconds(const DateTime& t);
// The same after conversion to local time.
std::string iso_local_seconds(const DateTime& t);

// Display forms in local time: DD.MM.YYYY HH:MM:SS (German), YYYY-MM-DD HH:MM:SS (English).
std::string display_datetime(const DateTime& t, const std::string& language);
// Local calendar date as YYYY-MM-DD.
std::string local_date_iso(const DateTime& t);
// Name of the local zone in force at that instant, e.g. CET or CEST.
std::string local_zone_name(const DateTime& t);

struct CivilTime {
    int year, month, day, hour, minute, second;
    int microsecond;
};
// Broken-down form of the instant in its own offset.
CivilTime civil(const DateTime& t);
// Builds an instant from a civil time in a given offset; throws std::out_of_range for impossible
// dates.
DateTime from_civil(const CivilTime& c, int offset_seconds);

} // namespace tarnwell::runtime
