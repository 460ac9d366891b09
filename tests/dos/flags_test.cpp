// FLAGTEST: the start-up code's processor decision on readings of FLAGS
// that an 8086, an 80286 in real mode and an 80386 give. DOSBox offers no
// processor before the 80386, so the decision is fed the readings here.
// Writes one line per case and a summary; the status is the count of
// wrong answers.
#include "platform/dos/system.h"
#include "platform/dos/format.h"

extern "C" dos_stream* stdout;

namespace {

struct flags_case {
    unsigned first;   // FLAGS read after bits 12-15 were cleared
    unsigned second;  // FLAGS read after bits 12-15 were set
    int expected;
    const char* processor;
};

const flags_case cases[] = {
    {0xF002, 0xF002, 0, "8086: bits 12-15 held at 1"},
    {0xF0D7, 0xF0D7, 0, "8086, other low bits"},
    {0xF046, 0x0000, 0, "8086: the first reading decides"},
    {0x0002, 0x0002, 2, "80286: bits 12-15 held at 0"},
    {0x00D7, 0x00D7, 2, "80286, other low bits"},
    {0x0002, 0x7002, 3, "80386: IOPL and NT follow"},
    {0x0002, 0x4002, 3, "80386 where only NT follows"},
    {0x0002, 0x1002, 3, "one IOPL bit follows"},
    {0x0002, 0x8002, 3, "bit 15 alone reads back 1"},
    {0x7002, 0xF002, 3, "bits not cleared, but not all 1"},
    {0xE002, 0xF002, 3, "three of four held at 1"},
};

}  // namespace

int main(int, char**)
{
    int wrong = 0;
    for (const flags_case& c : cases) {
        const int got = dos_classify_flags(c.first, c.second);
        const bool right = got == c.expected;
        wrong += right ? 0 : 1;
        dos_stream_print(stdout, "%s %04x %04x -> %d (%s)\n", right ? "ok  " : "FAIL", c.first, c.second,
                         got, c.processor);
    }
    dos_stream_print(stdout, "%d wrong\n", wrong);
    return wrong;
}
