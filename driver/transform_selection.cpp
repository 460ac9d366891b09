// The transform selection: made once per run, before the first pattern,
// so that every MD5 digest of the run goes through one transform; and the
// lane forms, chosen once too, before the first file goes into a lane: of
// each engine's rows, those the processor can run. Which of them a round
// of a worker takes, the number of its files decides (lane_form_for).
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

#if !QUEX_REAL_MODE
void apply_lane_features(std::uint32_t features)
{
    choose_lane_forms(&md5_digest_engine, features);
    choose_lane_forms(&md4_digest_engine, features);
}
#endif
