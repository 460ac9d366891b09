// The search of the MS-DOS layer: the system's own (functions 4Eh and
// 4Fh). It matches the pattern (wildcards, case, 8.3 names as MS-DOS has
// them) and fills the find_record, which is its disk transfer area for the
// length of each search call; the transfer area that was set before goes
// back afterwards. Every call gives -1 when the system returns with the
// carry flag set.
//
// The search also finds the system's devices (AUX, CON, NUL, PRN, in any
// folder): files.cpp's open tells a device from a file.
#include <cstddef>
#include <cstdint>

#include "platform/dos/system.h"
#include "platform/platform.h"

// Where the system's search writes each field of the transfer area.
static_assert(offsetof(find_record, file_attribute) == 21);
static_assert(offsetof(find_record, write_time) == 22);
static_assert(offsetof(find_record, write_date) == 24);
static_assert(offsetof(find_record, file_size) == 26);
static_assert(offsetof(find_record, file_name) == 30);
static_assert(sizeof(find_record) == 43);

namespace {

// The search calls take the data segment's offset of a
// buffer; pointers of this build are such offsets.
std::uint16_t offset_of(const void* pointer)
{
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

std::uint16_t pattern_length(const char* pattern)
{
    std::uint16_t n = 0;
    while (n <= platform_pattern_max && pattern[n] != '\0')
        n++;
    return n;
}

// A far address: segment and offset.
struct far_address {
    std::uint16_t segment, offset;
};

// The disk transfer area as the system holds it (function 2Fh, ES:BX).
far_address transfer_area()
{
    dos_registers in = dos_registers_for_data();
    dos_registers out;
    in.ax = 0x2F00;
    dos_call(in, &out);
    return {out.es, out.bx};
}

// Points the disk transfer area at where (function 1Ah, DS:DX).
void set_transfer_area(far_address where)
{
    dos_registers in = dos_registers_for_data();
    dos_registers out;
    in.ax = 0x1A00;
    in.ds = where.segment;
    in.dx = where.offset;
    dos_call(in, &out);
}

// One search call (function 4Eh or 4Fh) with record as the transfer area,
// which is given back as it was found afterwards: the search writes only
// into record, and whatever else uses the transfer area keeps it.
int search_call(std::uint16_t ax, std::uint16_t attributes, const char* pattern,
                find_record* record)
{
    const far_address previous = transfer_area();
    set_transfer_area({dos_data_segment, offset_of(record)});
    dos_registers in = dos_registers_for_data();
    dos_registers out;
    in.ax = ax;
    in.cx = attributes;
    in.dx = offset_of(pattern);
    const int result = dos_call(in, &out);
    set_transfer_area(previous);
    return result;
}

}  // namespace

void fill_write_times(int)
{
}

int find_first(const char* pattern, unsigned attributes, find_record* record)
{
    if (pattern_length(pattern) > platform_pattern_max)
        return -1;
    const auto wanted = static_cast<std::uint16_t>(
        attributes & (attribute_read_only | attribute_hidden | attribute_system | attribute_archive));
    return search_call(0x4E00, wanted, pattern, record);
}

int find_next(find_record* record)
{
    // The search state is in record: function 4Fh reads it from there.
    return search_call(0x4F00, 0, nullptr, record);
}
