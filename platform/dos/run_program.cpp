// Running another program (function 4Bh) with standard output and
// standard error on given handles, for the MS-DOS build's test runner and
// benchmark. quex itself never runs another program.
#include "platform/dos/run_program.h"

#include "platform/dos/system.h"

namespace {

// A pointer in this build is already an offset into the data segment, so 16 bits hold it; the call
// must have that segment in DS or ES.
std::uint16_t offset_of(const void* pointer)
{
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// Gives AX as the call leaves it: a result only when *failed comes back 0, otherwise the system's
// error code.
std::uint16_t call(std::uint16_t ax, std::uint16_t bx, std::uint16_t cx, int* failed)
{
    dos_registers in = dos_registers_for_data();
    dos_registers out;
    in.ax = ax;
    in.bx = bx;
    in.cx = cx;
    *failed = dos_call(in, &out);
    return out.ax;
}

struct __attribute__((packed)) exec_block {
    std::uint16_t environment;
    std::uint16_t tail_offset, tail_segment;
    std::uint16_t fcb1_offset, fcb1_segment;
    std::uint16_t fcb2_offset, fcb2_segment;
};

// Length byte, up to 126 characters and a CR: at the limit the CR lands in child_tail[127], the
// last byte.
char child_tail[128];
std::uint8_t empty_fcb[37];
exec_block block;

}  // namespace

int dos_run_program(const char* program, const char* arguments, unsigned length, int output,
                    int error)
{
    if (length > dos_tail_max)
        return -1;
    // The count leaves out the CR: "ab" is stored as 2, 'a', 'b', CR.
    child_tail[0] = static_cast<char>(length);
    for (unsigned i = 0; i < length; i++)
        child_tail[1 + i] = arguments[i];
    child_tail[1 + length] = '\r';

    // Handles 1 and 2 are the child's, as it inherits them; the parent's
    // own come back afterwards.
    int failed;
    const std::uint16_t saved_output = call(0x4500, 1, 0, &failed);
    if (failed)
        return -1;
    const std::uint16_t saved_error = call(0x4500, 2, 0, &failed);
    if (failed) {
        // Without this the duplicate of handle 1 would stay open after the failure.
        call(0x3E00, saved_output, 0, &failed);
        return -1;
    }
    // Function 46h makes the handle in CX refer to BX's file, closing what CX had open; output and
    // error themselves stay open for the caller.
    call(0x4600, static_cast<std::uint16_t>(output), 1, &failed);
    call(0x4600, static_cast<std::uint16_t>(error), 2, &failed);

    // Segment 0 gives the child a copy of the parent's environment.
    block.environment = 0;
    block.tail_offset = offset_of(child_tail);
    block.fcb1_offset = offset_of(empty_fcb);
    block.fcb2_offset = offset_of(empty_fcb);
    block.tail_segment = block.fcb1_segment = block.fcb2_segment = dos_data_segment;
    dos_registers in = dos_registers_for_data();
    dos_registers out;
    in.ax = 0x4B00;
    in.dx = offset_of(program);
    in.bx = offset_of(&block);
    // Returns once the child has ended. The result has its own variable because the restoring
    // calls below overwrite failed.
    const int exec_failed = dos_call(in, &out);

    call(0x4600, saved_output, 1, &failed);
    call(0x4600, saved_error, 2, &failed);
    call(0x3E00, saved_output, 0, &failed);
    call(0x3E00, saved_error, 0, &failed);
    // Function 4Dh reports on a child that ran, so a failed start must not reach it.
    if (exec_failed)
        return -1;
    // AH: how the program ended (0 normally); AL: its status.
    return call(0x4D00, 0, 0, &failed);
}

int dos_create_file(const char* name)
{
    dos_registers in = dos_registers_for_data();
    dos_registers out;
    // CX stays 0 from dos_registers_for_data: a file with ordinary attributes.
    in.ax = 0x3C00;
    in.dx = offset_of(name);
    return dos_call(in, &out) == 0 ? out.ax : -1;
}

int dos_open_for_writing(const char* name)
{
    dos_registers in = dos_registers_for_data();
    dos_registers out;
    // Access mode 1 is write-only; nothing is created or cut, and writing starts at byte 0.
    in.ax = 0x3D01;
    in.dx = offset_of(name);
    return dos_call(in, &out) == 0 ? out.ax : -1;
}

std::uint32_t dos_clock_ticks()
{
    dos_registers in{};
    dos_registers out;
    dos_interrupt(0x1A, &in, &out);
    // CX is the high word: CX 1 and DX 2 give 65538. The count restarts at midnight, so a later
    // reading can be smaller.
    return static_cast<std::uint32_t>(out.cx) << 16 | out.dx;
}
