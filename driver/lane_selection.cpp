// The lane forms that the run applies: those that the lane query allows.
// A file of its own, so that a test's program may link its own choice in
// its place (quex_faulty sets forms and widths that its tests name), and
// no other call need know of it.
#include "driver/driver.h"
#include "lanes/lanes.h"

#if !QUEX_REAL_MODE
void select_lane_form()
{
    apply_lane_features(processor_lane_features());
}
#endif
