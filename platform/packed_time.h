// The packed time and date of a directory entry, as MS-DOS keeps them, made
// from a local calendar time. Shared by the layers whose systems keep times
// in another form.
#pragma once

#include <cstdint>

// A local calendar time. The year is a full year number, wide enough for
// any year a system can name, so that no caller has to narrow it first.
struct calendar_time {
    std::int64_t year;
    int month;   // 1 to 12
    int day;     // 1 to 31
    int hour;    // 0 to 23
    int minute;  // 0 to 59
    int second;  // 0 to 60: 60 is a leap second
};

// The earliest and the latest times a directory entry can hold:
// 1980-01-01 00:00:00 and 2107-12-31 23:59:58.
constexpr std::int64_t dos_first_year = 1980;
constexpr std::int64_t dos_last_year = 2107;

// A time before 1980 is held at the first time, one after 2107 at the last;
// a leap second is held at the second before it. Seconds are kept in steps
// of two, the odd second going down.
void pack_dos_time(const calendar_time* when, std::uint16_t* packed_time, std::uint16_t* packed_date);
