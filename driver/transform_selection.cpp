// The transform selection: made once per run, before the first pattern,
// so that every MD5 digest of the run goes through one transform, and
// every file digested in lanes through one lane form of each engine.
#include "driver/driver.h"
#include "lanes/lanes.h"
#include "md4/md4.h"
#include "md5/md5.h"

void select_transform(int no_cpu_test, int no_386_code)
{
    int cpu_class;
    if (no_cpu_test) {
        say("Not checking processor type.\n\n");
        cpu_class = cpu_8086;
    } else {
        cpu_class = processor_class();
    }
    apply_processor_class(cpu_class, no_386_code);
    // "-n" and "-nn" ask for the reference path: the lanes stay portable.
    if (!no_cpu_test && !no_386_code)
        apply_processor_lanes(processor_lanes());
}

void apply_processor_class(int cpu_class, int no_386_code)
{
    if (cpu_class != cpu_386)
        return;
    say("386 or better processor detected.\n");
    if (no_386_code) {
        say("Not using 386 code, though.\n\n");
    } else {
        md5_transform_hook = md5_transform_386;
        say("\n");
    }
}

void apply_processor_lanes(int lanes)
{
#if QUEX_LANES_X86
    if (lanes >= 16) {
        md5_lanes_hook = md5_lanes_avx512;
        md4_lanes_hook = md4_lanes_avx512;
        md5_lanes_width = md4_lanes_width = 16;
    } else if (lanes >= 8) {
        md5_lanes_hook = md5_lanes_avx2;
        md4_lanes_hook = md4_lanes_avx2;
        md5_lanes_width = md4_lanes_width = 8;
    }
#elif QUEX_LANES_NEON
    if (lanes >= 4) {
        md5_lanes_hook = md5_lanes_neon;
        md4_lanes_hook = md4_lanes_neon;
        md5_lanes_width = md4_lanes_width = 4;
    }
#else
    (void)lanes;
#endif
}
