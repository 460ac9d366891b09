// The start and the ends of a run of the MS-DOS build: the handlers put in
// place and the arguments gathered before main; exit, Ctrl-Break and Abort
// at the critical-error prompt afterwards. exit writes out what the
// streams hold, Ctrl-Break and Abort their whole lines, so that a
// redirected report ends with whole lines; each end gives the Ctrl-Break
// and critical-error vectors back as they were found.
#include "platform/dos/system.h"

extern "C" {

// In start.S: the handlers for INT 23h and INT 24h, and the vectors back.
void dos_install_handlers();
void dos_restore_handlers();
// Set by the INT 24h handler when the user chose Abort and DOS was told
// Fail instead.
volatile std::uint8_t dos_abort_asked;

// What the INT 23h handler does first: the streams' whole lines written
// out and the vectors given back. A Ctrl-Break at the entry of one of the
// streams' own writes finds the buffer as it was (a flush keeps exactly
// what it has not written) and writes its whole lines from here: the
// write that was asked for ends at a line end too.
void dos_end_of_run_flush()
{
    dos_write_out_streams(1);
    dos_restore_handlers();
}

// Called by exit, last; a build may put a routine of its own here.
__attribute__((weak)) void dos_before_exit(int) {}

}  // extern "C"

namespace {

[[noreturn]] void terminate(int status)
{
    dos_registers in = dos_registers_for_data();
    dos_registers out;
    in.ax = static_cast<std::uint16_t>(0x4C00 | (status & 0xFF));
    for (;;)
        dos_interrupt(0x21, &in, &out);
}

}  // namespace

// Abort at the critical-error prompt, once the failed call is back: the
// run ends as DOS ends it after Abort, with status 0, but with standard
// output's whole lines written out. Abort at the prompt for one of those writes
// (standard output's own disk) ends the run without trying them again.
[[noreturn]] void dos_end_after_abort()
{
    dos_abort_asked = 0;
    if (dos_writing_out_streams() == 0)
        dos_write_out_streams(1);
    dos_restore_handlers();
    terminate(0);
}

extern "C" {

[[noreturn]] void exit(int status)
{
    dos_write_out_streams(0);
    dos_restore_handlers();
    dos_before_exit(status);
    terminate(status);
}

// Called by the start-up code before main: argc, with the vector in
// dos_argv.
int dos_prepare_run()
{
    dos_install_handlers();
    return dos_gather_arguments();
}

}  // extern "C"
