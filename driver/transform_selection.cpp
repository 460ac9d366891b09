// The transform selection: made once per run, before the first pattern,
// so that every MD5 digest of the run goes through one transform.
#include "driver/driver.h"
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
