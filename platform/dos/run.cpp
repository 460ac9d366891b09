// The MS-DOS build's run-time: the argument vector from the command tail,
// the program's own path from the environment, the two text streams on
// handles 1 and 2 under the names that the program's code uses (stdout,
// stderr, vfprintf, fflush, ferror, fclose), and the ends of a run: exit,
// Ctrl-Break and Abort at the critical-error prompt. Each writes out what
// standard output holds, so that a redirected report ends with whole
// lines, and gives the Ctrl-Break and critical-error vectors back as they
// were found.
#include "platform/dos/system.h"
#include "platform/dos/text_stream.h"

namespace {

dos_stream output_stream = {1, 0, 0, {}, 0};
dos_stream error_stream = {2, 0, 0, {}, 0};

// DOS keeps a path of at most 128 bytes; one longer is taken as none.
constexpr unsigned path_max = 128;
char program_path[path_max];

// The command tail after its length byte, the arguments split from it,
// and the vector: the program's path, then at most one argument per two
// characters of the tail, then the null pointer.
char tail_copy[128];
unsigned tail_length;
char argument_text[dos_command_tail_max + 1];
constexpr int arguments_max = (dos_command_tail_max + 1) / 2;
char* argument_vector[1 + arguments_max + 1];

unsigned char far_byte(unsigned segment, unsigned offset)
{
    unsigned char byte;
    dos_far_copy(&byte, segment, offset, 1);
    return byte;
}

// The program's path, which DOS 3 and later put after the environment's
// strings and their closing empty string, behind a word that counts the
// strings that follow (1). Left empty where there is none.
void find_program_path()
{
    program_path[0] = '\0';
    dos_registers in = dos_registers_for_data();
    dos_registers out;
    in.ax = 0x3000;
    dos_call(in, &out);
    if ((out.ax & 0xFF) < 3)
        return;

    std::uint16_t environment;
    dos_far_copy(&environment, dos_psp_segment, 0x2C, 2);
    if (environment == 0)
        return;
    // An environment holds at most 32 KiB.
    constexpr unsigned environment_max = 32768;
    unsigned at = 0;
    while (at < environment_max && far_byte(environment, at) != 0) {
        while (at < environment_max && far_byte(environment, at) != 0)
            at++;
        at++;
    }
    at++;
    if (at + 2 >= environment_max)
        return;
    std::uint16_t strings;
    dos_far_copy(&strings, environment, at, 2);
    if (strings == 0)
        return;
    at += 2;
    for (unsigned i = 0; i < path_max; i++) {
        program_path[i] = static_cast<char>(far_byte(environment, at + i));
        if (program_path[i] == '\0')
            return;
    }
    program_path[0] = '\0';
}

// Set while the streams are written out on the way out: Abort at the
// prompt for one of those writes (standard output's own disk) ends the run
// without trying them again.
bool writing_out = false;

void write_out_streams()
{
    writing_out = true;
    dos_stream_flush(&output_stream);
    dos_stream_flush(&error_stream);
    writing_out = false;
}

}  // namespace

extern "C" {

// In start.S: the handlers for INT 23h and INT 24h, and the vectors back.
void dos_install_handlers();
void dos_restore_handlers();
// Set by the INT 24h handler when the user chose Abort and DOS was told
// Fail instead.
volatile std::uint8_t dos_abort_asked;

// What exit and the INT 23h handler do first: the streams written out and
// the vectors given back. A Ctrl-Break at the entry of one of exit's own
// writes finds the buffer as it was (a flush keeps exactly what it has not
// written) and writes it out from here.
void dos_end_of_run_flush()
{
    write_out_streams();
    dos_restore_handlers();
}

std::uint16_t dos_psp_segment;
std::uint16_t dos_data_segment;
char** dos_argv;

// The names under which the program's code, compiled against the C
// headers, reaches standard output and standard error.
dos_stream* stdout = &output_stream;
dos_stream* stderr = &error_stream;

// The order of the two streams where they go to one place is the
// program's to keep (its messages flush standard output first).
int vfprintf(dos_stream* stream, const char* format, va_list args)
{
    return dos_stream_vprint(stream, format, args);
}

int fflush(dos_stream* stream)
{
    return dos_stream_flush(stream);
}

int ferror(dos_stream* stream)
{
    return stream->failed;
}

// The handles stay open for the system to close at the exit; what is
// buffered goes out, and the result says whether every write went through.
int fclose(dos_stream* stream)
{
    dos_stream_flush(stream);
    return stream->failed ? -1 : 0;
}

// Called by exit, last; a build may put a routine of its own here.
__attribute__((weak)) void dos_before_exit(int) {}

namespace {

[[noreturn]] void terminate(int status)
{
    dos_registers in = dos_registers_for_data();
    dos_registers out;
    in.ax = static_cast<std::uint16_t>(0x4C00 | (status & 0xFF));
    for (;;)
        dos_interrupt(0x21, &in, &out);
}

// Abort at the critical-error prompt, once the failed call is back: the
// run ends as DOS ends it after Abort, with status 0, but with standard
// output written out.
[[noreturn]] void end_after_abort()
{
    dos_abort_asked = 0;
    if (!writing_out)
        write_out_streams();
    dos_restore_handlers();
    terminate(0);
}

}  // namespace

[[noreturn]] void exit(int status)
{
    dos_end_of_run_flush();
    dos_before_exit(status);
    terminate(status);
}

// Called by the start-up code before main: argc, with the vector in
// dos_argv.
int dos_prepare_run()
{
    dos_install_handlers();
    find_program_path();
    dos_far_copy(tail_copy, dos_psp_segment, 0x80, sizeof tail_copy);
    std::size_t length = static_cast<unsigned char>(tail_copy[0]);
    if (length > dos_command_tail_max)
        length = dos_command_tail_max;
    for (std::size_t i = 0; i < length; i++)
        if (tail_copy[1 + i] == '\r')
            length = i;
    tail_length = static_cast<unsigned>(length);
    argument_vector[0] = program_path;
    const int count =
        dos_split_command_tail(tail_copy + 1, length, argument_text, argument_vector + 1, arguments_max);
    argument_vector[1 + count] = nullptr;
    dos_argv = argument_vector;
    return 1 + count;
}

}  // extern "C"

const char* dos_command_tail(unsigned* length)
{
    *length = tail_length;
    return tail_copy + 1;
}

void dos_set_output_buffered(int buffered)
{
    output_stream.buffered = buffered;
}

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
        end_after_abort();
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
