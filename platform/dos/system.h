// What the files of the MS-DOS build's own code share: the door to the
// system's services and the segments that the start-up code found
// (system.cpp), the argument vector (arguments.cpp), the streams behind
// standard output and standard error (streams.cpp) and the ends of a run
// (run.cpp). The driver sees platform.h alone.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// The registers that go into a software interrupt and come out of it.
struct dos_registers {
    std::uint16_t ax, bx, cx, dx, si, di, ds, es, flags;
};

constexpr std::uint16_t dos_carry_flag = 0x0001;

extern "C" {
// INT number (0x21, or 0x1A for the BIOS clock) with in's registers; out
// receives the registers and FLAGS that the interrupt leaves. Any other
// number is refused without an interrupt: out is in with AX = 1 (invalid
// function) and the carry flag set.
void dos_interrupt(int number, const dos_registers* in, dos_registers* out);
// Copies count bytes from segment:offset into the data segment at to.
void dos_far_copy(void* to, unsigned segment, unsigned offset, unsigned count);
// The start-up code's decision on two readings of FLAGS (bits 12-15
// cleared, then set): 0, 2 or 3, as the processor class.
int dos_classify_flags(unsigned first, unsigned second);

// Set by the start-up code before anything else runs.
extern std::uint16_t dos_psp_segment;
extern std::uint16_t dos_data_segment;
// Set by the INT 24h handler when the user chose Abort and DOS was told
// Fail instead.
extern volatile std::uint8_t dos_abort_asked;
// The argument vector, set by dos_gather_arguments.
extern char** dos_argv;
}

// A record with DS and ES at the data segment, every other register 0.
dos_registers dos_registers_for_data();
// INT 21h with in; out as the interrupt leaves it. 0 when the carry flag
// came back clear, -1 when it came back set.
int dos_call(const dos_registers& in, dos_registers* out);

// The bytes of a handle's text, after the CR LF translation, go to the
// system here: the count written, or -1.
int dos_write_handle(int handle, const char* bytes, unsigned count);

// Ends the run after Abort at the critical-error prompt, once the call
// that DOS failed is back (run.cpp).
[[noreturn]] void dos_end_after_abort();

// Builds the argument vector in dos_argv: the program's path, then the
// arguments of the command tail. argc.
int dos_gather_arguments();
// The command tail as DOS passed it, without its length byte and its CR:
// at most dos_command_tail_max characters, not zero-terminated.
const char* dos_command_tail(unsigned* length);

// Standard output buffered in blocks (1) or unbuffered (0).
void dos_set_output_buffered(int buffered);
// Hands what both streams hold to the system, standard output first: all
// of it (whole_lines 0), or at an end in the middle of the run (whole_lines
// 1) the whole lines only, so that no line is left cut.
void dos_write_out_streams(int whole_lines);
// 1 while dos_write_out_streams runs, else 0.
int dos_writing_out_streams();
