// The extended file information line: size, time and date of a found entry.
#include "driver/driver.h"

char thousands_buffer[27];

const char* const month_names[12] = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec",
};

const char* format_thousands(std::int64_t value)
{
    (void)value;
    thousands_buffer[0] = '\0';
    return thousands_buffer;
}

void print_extended_line(const find_record* record)
{
    (void)record;
}
