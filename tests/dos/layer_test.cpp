// LAYERTST: the MS-DOS platform layer where the program's own runs cannot
// see it: the transfer area that a search gives back, the end test on a
// device's handle, the open that refuses devices, and the door to the
// system that refuses interrupts it does not serve. Run in the test
// folder, beside M1.TXT to M7.TXT and SUB\. Writes one line per check and
// a summary; the status is the count of failed checks.
#include <cstdint>

#include "platform/dos/system.h"
#include "platform/dos/format.h"
#include "platform/platform.h"

extern "C" dos_stream* stdout;

namespace {

int wrong = 0;

void check(bool right, const char* what)
{
    wrong += right ? 0 : 1;
    dos_stream_print(stdout, "%s %s\n", right ? "ok  " : "FAIL", what);
}

std::uint16_t offset_of(const void* pointer)
{
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// A transfer area of this program's own, which a search must leave as it
// was: where it is and what it holds.
constexpr unsigned char area_fill = 0xEE;
unsigned char own_area[128];

void set_own_area()
{
    for (unsigned char& byte : own_area)
        byte = area_fill;
    dos_registers in = dos_registers_for_data();
    dos_registers out;
    in.ax = 0x1A00;
    in.dx = offset_of(own_area);
    dos_call(in, &out);
}

bool own_area_kept()
{
    dos_registers in = dos_registers_for_data();
    dos_registers out;
    in.ax = 0x2F00;
    dos_call(in, &out);
    if (out.es != dos_data_segment || out.bx != offset_of(own_area))
        return false;
    for (unsigned char byte : own_area)
        if (byte != area_fill)
            return false;
    return true;
}

bool name_starts_with_m(const find_record& record)
{
    return record.file_name[0] == 'M';
}

int open_plain(const char* name)
{
    dos_registers in = dos_registers_for_data();
    dos_registers out;
    in.ax = 0x3D00;
    in.dx = offset_of(name);
    return dos_call(in, &out) == 0 ? out.ax : -1;
}

}  // namespace

int main(int, char**)
{
    set_own_area();
    find_record record;
    check(find_first("M?.TXT", 0x27, &record) == 0 && name_starts_with_m(record),
          "find_first finds M?.TXT");
    check(own_area_kept(), "find_first gives the transfer area back");
    check(find_next(&record) == 0 && name_starts_with_m(record), "find_next finds the next");
    check(own_area_kept(), "find_next gives the transfer area back");
    while (find_next(&record) == 0) {
    }
    check(own_area_kept(), "the search's end gives the transfer area back");
    check(find_first("NOTHING.XYZ", 0x27, &record) == -1 && own_area_kept(),
          "a search that finds nothing gives the transfer area back");

    // Devices: the open refuses them, under any folder; files still open.
    const char* const devices[] = {"NUL", "CON", "AUX", "PRN", "SUB\\NUL", "C:\\SUB\\CON"};
    for (const char* device : devices) {
        const int handle = open_shared_read(device);
        check(handle == -1, device);
        if (handle >= 0)
            close_file(handle);
    }
    const int file = open_shared_read("M3.TXT");
    check(file >= 0 && at_eof(file) == 0, "a file opens, and is not at its end");
    if (file >= 0)
        close_file(file);

    // The end test on a device that came from elsewhere: never the end.
    const int nul = open_plain("NUL");
    check(nul >= 0 && at_eof(nul) == 0, "at_eof on NUL's handle is 0");
    if (nul >= 0)
        close_file(nul);

    // INT 20h would end the program; INT 21h with this AX would too, with
    // status 7. Neither may happen: only 21h and 1Ah are served.
    dos_registers in = dos_registers_for_data();
    dos_registers out;
    in.ax = 0x4C07;
    in.bx = 0x1234;
    dos_interrupt(0x20, &in, &out);
    check((out.flags & dos_carry_flag) != 0 && out.ax == 1 && out.bx == 0x1234,
          "dos_interrupt refuses INT 20h");
    dos_interrupt(0x2F, &in, &out);
    check((out.flags & dos_carry_flag) != 0 && out.ax == 1, "dos_interrupt refuses INT 2Fh");

    dos_stream_print(stdout, "%d wrong\n", wrong);
    return wrong;
}
