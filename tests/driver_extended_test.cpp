// The extended line and its number formatting, on records made by hand:
// sizes at the 32-bit and 64-bit limits, packed fields at their edges and
// month fields that have no name.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "driver/driver.h"
#include "test_support.h"

namespace {

TEST(FormatThousands, GroupsOfThreeAtEveryWidth)
{
    struct row {
        std::int64_t value;
        const char* text;
    };
    const row rows[] = {
        {0, "0"},
        {7, "7"},
        {999, "999"},
        {1000, "1,000"},
        {65536, "65,536"},
        {100000, "100,000"},
        {1234567, "1,234,567"},
        {2147483647, "2,147,483,647"},
        {2147483648, "2,147,483,648"},
        {4294967295, "4,294,967,295"},
        {4294967296, "4,294,967,296"},
        {5000000001, "5,000,000,001"},
        {-1, "-1"},
        {-1234, "-1,234"},
        {-999999, "-999,999"},
        {-2147483648, "-2,147,483,648"},
        {std::numeric_limits<std::int64_t>::max(), "9,223,372,036,854,775,807"},
        {std::numeric_limits<std::int64_t>::min(), "-9,223,372,036,854,775,808"},
    };
    for (const row& r : rows) {
        const char* text = format_thousands(r.value);
        EXPECT_EQ(text, thousands_buffer);
        EXPECT_STREQ(text, r.text) << r.value;
    }
    // The longest text and its terminator fill the buffer exactly.
    EXPECT_EQ(std::string(format_thousands(std::numeric_limits<std::int64_t>::min())).size() + 1,
              sizeof thousands_buffer);
}

TEST(FormatThousands, NextCallOverwritesTheText)
{
    const char* first = format_thousands(1234567);
    format_thousands(5);
    EXPECT_STREQ(first, "5");
}

// What print_extended_line writes to standard output, taken from a
// temporary file that stands in for file descriptor 1 during the call.
std::string extended_line_of(const find_record& record)
{
    temp_folder folder;
    const std::string path = folder.path() + "/out";
    std::FILE* capture = std::fopen(path.c_str(), "w");
    if (capture == nullptr)
        return "[cannot capture]";
    std::fflush(stdout);
    const int saved = dup(1);
    dup2(fileno(capture), 1);
    print_extended_line(&record);
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::fclose(capture);
    return read_whole_file(path);
}

find_record record_of(std::int64_t size, unsigned hours, unsigned minutes, unsigned two_seconds,
                      unsigned year_field, unsigned month, unsigned day)
{
    find_record record{};
    record.file_size = size;
    record.write_time = static_cast<std::uint16_t>(hours << 11 | minutes << 5 | two_seconds);
    record.write_date = static_cast<std::uint16_t>(year_field << 9 | month << 5 | day);
    return record;
}

TEST(ExtendedLine, FieldsAtTheirEdges)
{
    struct row {
        find_record record;
        const char* line;
    };
    const row rows[] = {
        // The example of a well-formed entry: 7 March 1995, 13:45:08.
        {record_of(1234, 13, 45, 4, 15, 3, 7), "          1,234  13:45:08  07-Mar-1995\n\n"},
        {record_of(0, 0, 0, 0, 0, 1, 1), "              0  00:00:00  01-Jan-1980\n\n"},
        {record_of(999, 23, 59, 29, 127, 12, 31), "            999  23:59:58  31-Dec-2107\n\n"},
        // Counts and fields beyond a real clock are printed unchanged.
        {record_of(1000, 31, 63, 30, 1, 2, 0), "          1,000  31:63:60  00-Feb-1981\n\n"},
        {record_of(1, 24, 0, 31, 44, 6, 15), "              1  24:00:62  15-Jun-2024\n\n"},
        // The month field has four bits: 0 and 13 to 15 have no name. (The
        // literals are split so that no "??-" trigraph is ever read.)
        {record_of(5, 12, 0, 0, 20, 0, 9), "              5  12:00:00  09-???" "-2000\n\n"},
        {record_of(5, 12, 0, 0, 20, 13, 9), "              5  12:00:00  09-???" "-2000\n\n"},
        {record_of(5, 12, 0, 0, 20, 14, 9), "              5  12:00:00  09-???" "-2000\n\n"},
        {record_of(5, 12, 0, 0, 20, 15, 9), "              5  12:00:00  09-???" "-2000\n\n"},
        // Thirteen characters fill the field; longer texts widen it.
        {record_of(2147483647, 8, 5, 1, 10, 11, 30), "  2,147,483,647  08:05:02  30-Nov-1990\n\n"},
        {record_of(4294967296, 8, 5, 1, 10, 11, 30), "  4,294,967,296  08:05:02  30-Nov-1990\n\n"},
        {record_of(12345678901234, 8, 5, 1, 10, 11, 30),
         "  12,345,678,901,234  08:05:02  30-Nov-1990\n\n"},
        {record_of(std::numeric_limits<std::int64_t>::min(), 8, 5, 1, 10, 11, 30),
         "  -9,223,372,036,854,775,808  08:05:02  30-Nov-1990\n\n"},
    };
    for (const row& r : rows)
        EXPECT_EQ(extended_line_of(r.record), r.line);
}

TEST(ExtendedLine, EveryMonthByName)
{
    const char* lines[] = {
        "             42  10:20:30  05-Jan-2001\n\n", "             42  10:20:30  05-Feb-2001\n\n",
        "             42  10:20:30  05-Mar-2001\n\n", "             42  10:20:30  05-Apr-2001\n\n",
        "             42  10:20:30  05-May-2001\n\n", "             42  10:20:30  05-Jun-2001\n\n",
        "             42  10:20:30  05-Jul-2001\n\n", "             42  10:20:30  05-Aug-2001\n\n",
        "             42  10:20:30  05-Sep-2001\n\n", "             42  10:20:30  05-Oct-2001\n\n",
        "             42  10:20:30  05-Nov-2001\n\n", "             42  10:20:30  05-Dec-2001\n\n",
    };
    for (unsigned month = 1; month <= 12; month++)
        EXPECT_EQ(extended_line_of(record_of(42, 10, 20, 15, 21, month, 5)), lines[month - 1])
            << "month " << month;
}

}  // namespace
