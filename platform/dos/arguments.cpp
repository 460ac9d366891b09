// The MS-DOS build's argument vector: the program's own path from the
// environment, then the arguments split from the command tail.
#include "platform/dos/command_tail.h"
#include "platform/dos/system.h"

namespace {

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

}  // namespace

extern "C" {

char** dos_argv;

}  // extern "C"

int dos_gather_arguments()
{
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

const char* dos_command_tail(unsigned* length)
{
    *length = tail_length;
    return tail_copy + 1;
}
