// The extended file information line: size, time and date of a found entry.
#include <cstdint>

#include "driver/driver.h"

char thousands_buffer[27];

const char* const month_names[12] = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec",
};

const char* format_thousands(std::int64_t value)
{
    // The magnitude is taken in unsigned arithmetic, where negating the
    // most negative value is defined and gives 2^63.
    std::uint64_t magnitude = static_cast<std::uint64_t>(value);
    std::size_t at = 0;
    if (value < 0) {
        thousands_buffer[at++] = '-';
        magnitude = 0 - magnitude;
    }

    // Digits come out least significant first; 20 hold 2^64 - 1.
    char digits[20];
    std::size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);

    for (std::size_t j = 0; j < n; j++) {
        if (j != 0 && (n - j) % 3 == 0)
            thousands_buffer[at++] = ',';
        thousands_buffer[at++] = digits[n - 1 - j];
    }
    thousands_buffer[at] = '\0';
    return thousands_buffer;
}

void print_extended_line(const find_record* record)
{
    // The field widens for a longer text; it is never cut.
    report("  %13s  ", format_thousands(record->file_size));

    const unsigned time = record->write_time;
    const unsigned date = record->write_date;
    const unsigned hours = time >> 11;
    const unsigned minutes = (time >> 5) & 0x3F;
    const unsigned seconds = (time & 0x1F) * 2;
    const unsigned day = date & 0x1F;
    const unsigned month = (date >> 5) & 0x0F;
    const unsigned year = ((date >> 9) & 0x7F) + 1980;

    // The month field has four bits but twelve names: a record that does not
    // come from the search (or a damaged one) may hold 0 or 13 to 15.
    const char* month_name = month >= 1 && month <= 12 ? month_names[month - 1] : "???";

    report("%02u:%02u:%02u  %02u-%s-%u\n\n", hours, minutes, seconds, day, month_name, year);
}
