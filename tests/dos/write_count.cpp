// Linked into QUEXWRT.EXE: quex, with every call of dos_interrupt passing
// through here first (the link's --wrap), which counts the writes to
// standard output (function 40h on handle 1) and reports their number on
// standard error as the program ends: "writes to standard output: N".
// Redirected to a file, standard output is written in 512-byte blocks; on
// a character device (NUL, CON) each report line is written at once.
#include <cstdint>

#include "platform/dos/system.h"
#include "platform/dos/format.h"

extern "C" {
void __real_dos_interrupt(int number, const dos_registers* in, dos_registers* out);
extern dos_stream* stderr;
}

namespace {

unsigned output_writes = 0;
bool reported = false;

}  // namespace

extern "C" void __wrap_dos_interrupt(int number, const dos_registers* in, dos_registers* out)
{
    if (number == 0x21 && (in->ax >> 8) == 0x40 && in->bx == 1)
        output_writes++;
    if (number == 0x21 && (in->ax >> 8) == 0x4C && !reported) {
        reported = true;
        dos_stream_print(stderr, "writes to standard output: %u\n", output_writes);
        dos_stream_flush(stderr);
    }
    __real_dos_interrupt(number, in, out);
}
