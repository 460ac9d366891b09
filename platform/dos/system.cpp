// The door to MS-DOS's services for the build's own code: the segments
// that the start-up code found, the registers of a call, the call itself
// (which ends the run where the user answered Abort at the critical-error
// prompt during it) and the write to a handle.
#include "platform/dos/system.h"

extern "C" {

std::uint16_t dos_psp_segment;
std::uint16_t dos_data_segment;

}  // extern "C"

dos_registers dos_registers_for_data()
{
    dos_registers r{};
    r.ds = dos_data_segment;
    r.es = dos_data_segment;
    return r;
}

int dos_call(const dos_registers& in, dos_registers* out)
{
    dos_interrupt(0x21, &in, out);
    if (dos_abort_asked != 0)
        dos_end_after_abort();
    return (out->flags & dos_carry_flag) != 0 ? -1 : 0;
}

int dos_write_handle(int handle, const char* bytes, unsigned count)
{
    dos_registers in = dos_registers_for_data();
    dos_registers out;
    in.ax = 0x4000;
    in.bx = static_cast<std::uint16_t>(handle);
    in.cx = static_cast<std::uint16_t>(count);
    in.dx = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(bytes));
    if (dos_call(in, &out) != 0)
        return -1;
    return out.ax;
}
