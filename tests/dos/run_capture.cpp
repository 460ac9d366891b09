// RUNCAP OUT ERR PROGRAM [ARGUMENTS]: runs PROGRAM with standard output in
// the file OUT and standard error in the file ERR, then writes its exit
// status to standard output, as one line. DOSBox's shell redirects
// standard output only; this is how the tests see both streams.
// ARGUMENTS reach PROGRAM exactly as they stand in this command's tail.
// ERR "=" puts both streams into OUT, on one handle, in the order written.
#include "platform/dos/run_program.h"
#include "platform/dos/system.h"
#include "platform/dos/format.h"

extern "C" dos_stream* stdout;
extern "C" dos_stream* stderr;

int main(int argc, char** argv)
{
    if (argc < 4) {
        dos_stream_print(stderr, "usage: RUNCAP OUT ERR PROGRAM [ARGUMENTS]\n");
        return 2;
    }
    // The program's arguments: the tail after this command's first three
    // words and the blank after them.
    unsigned length;
    const char* tail = dos_command_tail(&length);
    unsigned at = 0;
    for (int word = 0; word < 3; word++) {
        while (at < length && (tail[at] == ' ' || tail[at] == '\t'))
            at++;
        while (at < length && tail[at] != ' ' && tail[at] != '\t')
            at++;
    }
    if (at < length)
        at++;

    const int output = dos_create_file(argv[1]);
    const bool shared = argv[2][0] == '=' && argv[2][1] == '\0';
    const int error = shared ? output : dos_create_file(argv[2]);
    if (output < 0 || error < 0) {
        dos_stream_print(stderr, "RUNCAP: cannot create %s or %s\n", argv[1], argv[2]);
        return 2;
    }
    const int ended = dos_run_program(argv[3], tail + at, length - at, output, error);
    if (ended < 0)
        dos_stream_print(stdout, "not run: %s\n", argv[3]);
    else if ((ended >> 8) != 0)
        dos_stream_print(stdout, "ended abnormally: %d\n", ended >> 8);
    else
        dos_stream_print(stdout, "status %d\n", ended & 0xFF);
    return ended < 0 ? 2 : 0;
}
