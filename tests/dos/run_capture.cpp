// RUNCAP OUT ERR PROGRAM [ARGUMENTS]: runs PROGRAM with standard output in
// the file OUT and standard error in the file ERR, then writes its exit
// status to standard output, as one line. DOSBox's shell redirects
// standard output only; this is how the tests see both streams.
// ARGUMENTS reach PROGRAM exactly as they stand in this command's tail.
#include <cstdint>

#include "platform/dos/dos_system.h"
#include "platform/dos/dos_text.h"

extern "C" dos_stream* stdout;
extern "C" dos_stream* stderr;

namespace {

std::uint16_t offset_of(const void* pointer)
{
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

int call(std::uint16_t ax, std::uint16_t bx, std::uint16_t cx, const void* dx, dos_registers* out)
{
    dos_registers in = dos_registers_for_data();
    in.ax = ax;
    in.bx = bx;
    in.cx = cx;
    in.dx = offset_of(dx);
    return dos_call(in, out);
}

int create_file(const char* name)
{
    dos_registers out;
    return call(0x3C00, 0, 0, name, &out) == 0 ? out.ax : -1;
}

struct __attribute__((packed)) exec_block {
    std::uint16_t environment;
    std::uint16_t tail_offset, tail_segment;
    std::uint16_t fcb1_offset, fcb1_segment;
    std::uint16_t fcb2_offset, fcb2_segment;
};

char child_tail[128];
std::uint8_t empty_fcb[37];
exec_block block;

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        dos_stream_print(stderr, "usage: RUNCAP OUT ERR PROGRAM [ARGUMENTS]\n");
        return 2;
    }
    // The program's arguments: the tail after its first three words.
    unsigned length;
    const char* tail = dos_command_tail(&length);
    unsigned at = 0;
    for (int word = 0; word < 3; word++) {
        while (at < length && (tail[at] == ' ' || tail[at] == '\t'))
            at++;
        while (at < length && tail[at] != ' ' && tail[at] != '\t')
            at++;
    }
    unsigned n = 0;
    for (; at < length; at++)
        child_tail[1 + n++] = tail[at];
    child_tail[0] = static_cast<char>(n);
    child_tail[1 + n] = '\r';

    const int out_file = create_file(argv[1]);
    const int err_file = create_file(argv[2]);
    if (out_file < 0 || err_file < 0) {
        dos_stream_print(stderr, "RUNCAP: cannot create %s or %s\n", argv[1], argv[2]);
        return 2;
    }
    dos_registers out;
    call(0x4500, 1, 0, nullptr, &out);
    const std::uint16_t saved_output = out.ax;
    call(0x4500, 2, 0, nullptr, &out);
    const std::uint16_t saved_error = out.ax;
    call(0x4600, static_cast<std::uint16_t>(out_file), 1, nullptr, &out);
    call(0x4600, static_cast<std::uint16_t>(err_file), 2, nullptr, &out);

    block.environment = 0;
    block.tail_offset = offset_of(child_tail);
    block.fcb1_offset = offset_of(empty_fcb);
    block.fcb2_offset = offset_of(empty_fcb);
    block.tail_segment = block.fcb1_segment = block.fcb2_segment = dos_data_segment;
    dos_registers in = dos_registers_for_data();
    in.ax = 0x4B00;
    in.dx = offset_of(argv[3]);
    in.bx = offset_of(&block);
    const int failed = dos_call(in, &out);
    const unsigned exec_error = out.ax;

    call(0x4600, saved_output, 1, nullptr, &out);
    call(0x4600, saved_error, 2, nullptr, &out);
    call(0x3E00, saved_output, 0, nullptr, &out);
    call(0x3E00, saved_error, 0, nullptr, &out);
    call(0x3E00, static_cast<std::uint16_t>(out_file), 0, nullptr, &out);
    call(0x3E00, static_cast<std::uint16_t>(err_file), 0, nullptr, &out);
    if (failed) {
        dos_stream_print(stdout, "not run: error %u\n", exec_error);
        return 2;
    }
    call(0x4D00, 0, 0, nullptr, &out);
    // AH: 0 for a normal end; AL: the status.
    if ((out.ax >> 8) != 0)
        dos_stream_print(stdout, "ended abnormally: %u\n", out.ax >> 8);
    else
        dos_stream_print(stdout, "status %u\n", out.ax & 0xFF);
    return 0;
}
