// format_thousands and print_extended_line under fuzzing, against the
// layout of the extended line written out here with snprintf: the size in
// groups of three right-aligned in 13 columns, HH:MM:SS, DD-Mon-YYYY and
// an empty line. For the month fields without a name (0, 13 to 15) only
// the text around the month is fixed.
//
// print_extended_line writes to standard output, which goes to a memory
// file here and is read back after each call.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "driver/driver.h"

// The platform layer's side of the output routines: this target writes to
// a memory file, which stdio buffers as it will and no signal can cut.
int write_output_block(const char*, std::size_t)
{
    return 0;
}
int prepare_output_streams()
{
    return 0;
}

namespace {

std::string reference_thousands(std::int64_t value)
{
    const bool negative = value < 0;
    std::uint64_t magnitude = static_cast<std::uint64_t>(value);
    if (negative)
        magnitude = ~magnitude + 1;
    const std::string digits = std::to_string(magnitude);
    std::string text = negative ? "-" : "";
    for (std::size_t j = 0; j < digits.size(); j++) {
        if (j != 0 && (digits.size() - j) % 3 == 0)
            text += ',';
        text += digits[j];
    }
    return text;
}

const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string captured_line(const find_record* record)
{
    std::fflush(stdout);
    ftruncate(STDOUT_FILENO, 0);
    lseek(STDOUT_FILENO, 0, SEEK_SET);
    print_extended_line(record);
    std::fflush(stdout);
    const off_t end = lseek(STDOUT_FILENO, 0, SEEK_CUR);
    std::string text(static_cast<std::size_t>(end), '\0');
    if (pread(STDOUT_FILENO, text.data(), text.size(), 0) != end)
        std::abort();
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const int memory = memfd_create("extended-line", 0);
    if (memory < 0 || dup2(memory, STDOUT_FILENO) < 0)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::int64_t value = input.ConsumeIntegral<std::int64_t>();
    const char* text = format_thousands(value);
    if (text != thousands_buffer || reference_thousands(value) != text)
        std::abort();

    find_record record{};
    record.file_size = input.ConsumeIntegralInRange<std::int64_t>(0, INT64_MAX);
    record.write_time = input.ConsumeIntegral<std::uint16_t>();
    record.write_date = input.ConsumeIntegral<std::uint16_t>();
    const std::string line = captured_line(&record);

    const unsigned t = record.write_time;
    const unsigned d = record.write_date;
    const unsigned month = (d >> 5) & 0x0F;
    char head[96];
    std::snprintf(head, sizeof head, "  %13s  %02u:%02u:%02u  %02u-",
                  reference_thousands(record.file_size).c_str(), t >> 11, (t >> 5) & 0x3F,
                  (t & 0x1F) * 2, d & 0x1F);
    char tail[16];
    std::snprintf(tail, sizeof tail, "-%u\n\n", ((d >> 9) & 0x7F) + 1980);
    const std::string expected_head = head;
    const std::string expected_tail = tail;
    if (line.size() < expected_head.size() + expected_tail.size() ||
        line.compare(0, expected_head.size(), expected_head) != 0 ||
        line.compare(line.size() - expected_tail.size(), expected_tail.size(), expected_tail) != 0)
        std::abort();
    const std::string shown =
        line.substr(expected_head.size(), line.size() - expected_head.size() - expected_tail.size());
    if (month >= 1 && month <= 12 ? shown != months[month - 1]
                                  : shown.empty() || shown.find('\n') != std::string::npos)
        std::abort();
    return 0;
}
