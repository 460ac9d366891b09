/*
 * Shifts calendar fields into two 16-bit words, relying on the caller to keep month through minute
 * in range.
 */
#include "platform/packed_time.h"

void pack_dos_time(const calendar_time* when, std::uint16_t* packed_time, std::uint16_t* packed_date)
{
    if (when->year < dos_first_year) {
        *packed_time = 0;
        *packed_date = 1 << 5 | 1;
        return;
    }
    // 2107 - 1980 is 127, the most that the date's seven year bits hold.
    if (when->year > dos_last_year) {
        *packed_time = 23 << 11 | 59 << 5 | 29;
        *packed_date = 127 << 9 | 12 << 5 | 31;
        return;
    }
    // Second 60 would pack as 30; capped at 59 it gives 29.
    const int second = when->second < 59 ? when->second : 59;
    *packed_time = static_cast<std::uint16_t>(when->hour << 11 | when->minute << 5 | second / 2);
    *packed_date = static_cast<std::uint16_t>(static_cast<int>(when->year - dos_first_year) << 9 |
                                              when->month << 5 | when->day);
}
