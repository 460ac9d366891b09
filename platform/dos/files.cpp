// The platform layer on the MS-DOS file services (INT 21h). The search is
// the system's own: it matches the pattern (wildcards, case, 8.3 names as
// MS-DOS has them) and fills the find_record, which is its disk transfer
// area for the length of each search call; the transfer area that was set
// before goes back afterwards. Every call gives -1 when the system returns
// with the carry flag set.
//
// The search also finds the system's devices (AUX, CON, NUL, PRN, in any
// folder): a name opens as a device or as a file, and only the system can
// tell which. The open asks it (function 4400h) and gives no handle for a
// device, so no device is ever read as a file.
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

// The search and the file calls take the data segment's offset of a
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

// 1 for a character device, 0 for a file (function 4400h: bit 7 of DX),
// -1 when the system cannot say.
int is_device(int handle)
{
    dos_registers in = dos_registers_for_data();
    dos_registers out;
    in.ax = 0x4400;
    in.bx = static_cast<std::uint16_t>(handle);
    if (dos_call(in, &out) != 0)
        return -1;
    return (out.dx & 0x80) != 0 ? 1 : 0;
}

int close_handle(int handle)
{
    dos_registers in = dos_registers_for_data();
    dos_registers out;
    in.ax = 0x3E00;
    in.bx = static_cast<std::uint16_t>(handle);
    return dos_call(in, &out);
}

// Moves the file pointer (function 42h, from origin 0, 1 or 2); 0 with the
// position from the start in *position, or -1. A position takes all 32
// bits: a file may hold up to 4 GiB - 1 bytes.
int move_pointer(int handle, unsigned origin, std::uint32_t distance, std::uint32_t* position)
{
    dos_registers in = dos_registers_for_data();
    dos_registers out;
    in.ax = static_cast<std::uint16_t>(0x4200 | origin);
    in.bx = static_cast<std::uint16_t>(handle);
    in.cx = static_cast<std::uint16_t>(distance >> 16);
    in.dx = static_cast<std::uint16_t>(distance);
    if (dos_call(in, &out) != 0)
        return -1;
    *position = static_cast<std::uint32_t>(out.dx) << 16 | out.ax;
    return 0;
}

}  // namespace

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

int open_shared_read(const char* path)
{
    dos_registers in = dos_registers_for_data();
    dos_registers out;
    in.ax = 0x3D20;  // read only, others denied write access
    in.dx = offset_of(path);
    if (dos_call(in, &out) != 0)
        return -1;
    const int handle = out.ax;
    // A device (AUX, CON, NUL, PRN, COM1, LPT1, also as FOLDER\NUL) has no
    // contents to digest: a read from it waits for input or gives nothing
    // for ever. One whose kind the system cannot tell is not read either.
    if (is_device(handle) != 0) {
        close_handle(handle);
        return -1;
    }
    return handle;
}

int read_raw(int handle, void* buffer, unsigned count)
{
    // One read moves at most 65535 bytes; the driver asks for 57344.
    if (count > 0xFFFF)
        count = 0xFFFF;
    dos_registers in = dos_registers_for_data();
    dos_registers out;
    in.ax = 0x3F00;
    in.bx = static_cast<std::uint16_t>(handle);
    in.cx = static_cast<std::uint16_t>(count);
    in.dx = offset_of(buffer);
    if (dos_call(in, &out) != 0)
        return -1;
    return out.ax;
}

int at_eof(int handle)
{
    // A device has no end to test; the open never gives one, but a handle
    // that came from elsewhere gets the same answer.
    const int device = is_device(handle);
    if (device != 0)
        return device == 1 ? 0 : -1;
    std::uint32_t here;
    std::uint32_t end;
    std::uint32_t back;
    if (move_pointer(handle, 1, 0, &here) != 0)
        return -1;
    if (move_pointer(handle, 2, 0, &end) != 0 || move_pointer(handle, 0, here, &back) != 0 ||
        back != here)
        return -1;
    return here >= end ? 1 : 0;
}

int close_file(int handle)
{
    return close_handle(handle);
}

int open_own_executable(const char* argv0)
{
    // Without a path in the environment (before DOS 3) argv0 is empty.
    if (argv0 == nullptr || argv0[0] == '\0')
        return -1;
    return open_shared_read(argv0);
}

void prepare_output_streams()
{
    // Unbuffered also where the system cannot say what handle 1 is.
    dos_set_output_buffered(is_device(1) == 0 ? 1 : 0);
}
