// Linked into QUEXSTK.EXE, quex with a report of its stack at the exit
// (and into QUEXBRK.EXE and QUEXABT.EXE, which end otherwise):
// the start-up code fills the stack with a pattern before main, and the
// bytes at the bottom that still hold it were never reached.
#include "platform/dos/format.h"

extern "C" {
extern unsigned char dos_stack_bottom[];
extern unsigned char dos_stack_top[];
extern dos_stream* stderr;

void dos_before_exit(int)
{
    // Once: a build that also reports at other ends may call it again.
    static bool reported = false;
    if (reported)
        return;
    reported = true;
    constexpr unsigned char fill = 0x5A;
    const unsigned size = static_cast<unsigned>(dos_stack_top - dos_stack_bottom);
    unsigned untouched = 0;
    while (untouched < size && dos_stack_bottom[untouched] == fill)
        untouched++;
    dos_stream_print(stderr, "stack: %u of %u bytes used\n", size - untouched, size);
    dos_stream_flush(stderr);
}
}
