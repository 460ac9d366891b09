// QBENCH ROUNDS FILE: times whole runs of QUEX.EXE FILE against QUEX.EXE -n
// FILE, in MS-DOS, by the BIOS clock (18.2 ticks a second). The two
// alternate, each first in every other round, so that a drift of the
// machine's speed falls on both; their output goes to NUL. Writes the
// ticks of each and their ratio.
#include "platform/dos/run_program.h"
#include "platform/dos/format.h"

extern "C" dos_stream* stdout;
extern "C" dos_stream* stderr;

namespace {

char tail[dos_tail_max];

// The ticks that one run took; the clock starts again at midnight.
long timed_run(const char* options, const char* file, int sink)
{
    unsigned n = 0;
    for (const char* t = options; *t != '\0' && n < dos_tail_max; t++)
        tail[n++] = *t;
    for (const char* t = file; *t != '\0' && n < dos_tail_max; t++)
        tail[n++] = *t;
    const std::uint32_t start = dos_clock_ticks();
    const int ended = dos_run_program("QUEX.EXE", tail, n, sink, sink);
    const std::uint32_t end = dos_clock_ticks();
    if (ended != 0)
        return -1;
    constexpr std::uint32_t ticks_a_day = 0x1800B0;
    return static_cast<long>(end >= start ? end - start : end + ticks_a_day - start);
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 0;
    for (const char* d = argc == 3 ? argv[1] : ""; *d >= '0' && *d <= '9'; d++)
        rounds = rounds * 10 + (*d - '0');
    if (rounds <= 0) {
        dos_stream_print(stderr, "usage: QBENCH ROUNDS FILE\n");
        return 2;
    }
    const int sink = dos_open_for_writing("NUL");
    if (sink < 0)
        return 2;
    long fast = 0;
    long portable = 0;
    for (int r = 0; r < rounds; r++) {
        const long a = r % 2 == 0 ? timed_run("", argv[2], sink) : timed_run("-n ", argv[2], sink);
        const long b = r % 2 == 0 ? timed_run("-n ", argv[2], sink) : timed_run("", argv[2], sink);
        if (a < 0 || b < 0) {
            dos_stream_print(stderr, "QBENCH: QUEX.EXE failed\n");
            return 1;
        }
        fast += r % 2 == 0 ? a : b;
        portable += r % 2 == 0 ? b : a;
    }
    dos_stream_print(stdout, "%d rounds over %s\n", rounds, argv[2]);
    dos_stream_print(stdout, "quex:    %ld ticks\nquex -n: %ld ticks\n", fast, portable);
    if (portable > 0) {
        const long thousandths = (fast * 1000 + portable / 2) / portable;
        dos_stream_print(stdout, "ratio quex / quex -n: %ld.%03ld\n", thousandths / 1000,
                         thousandths % 1000);
    }
    return 0;
}
