// The files of the MS-DOS layer on the system's file services (INT 21h):
// open, read, the end test, close, the program's own file, and what
// standard output is. Every call gives -1 when the system returns with the
// carry flag set.
//
// The search also finds the system's devices (AUX, CON, NUL, PRN, in any
// folder): a name opens as a device or as a file, and only the system can
// tell which. The open asks it (function 4400h) and gives no handle for a
// device, so no device is ever read as a file.
#include <cstddef>
#include <cstdint>

#include "platform/dos/system.h"
#include "platform/platform.h"

namespace {

// The file calls take the data segment's offset of a
// buffer; pointers of this build are such offsets.
std::uint16_t offset_of(const void* pointer)
{
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(pointer));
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

// What keeps writers out is the system's deny-write sharing (where SHARE
// is loaded); the path is the system's to resolve, and the search has no
// part in it. A name that opens a character device (AUX, CON, NUL, PRN, in
// any folder) gives -1: a device is never read as a file.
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

int prepare_output_streams()
{
    // Unbuffered also where the system cannot say what handle 1 is. The
    // stream ends its blocks at line ends itself, after the CR LF
    // translation that the driver does not see.
    dos_set_output_buffered(is_device(1) == 0 ? 1 : 0);
    return 0;
}
