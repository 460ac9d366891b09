// Which of an engine's lane forms the run uses: those the processor can
// run, chosen once, with the cheapest way through each count of files a
// worker may hold; call by call, the first form of that way.
#include <cstring>

#include "engine/digest_engine.h"

void choose_lane_forms(const digest_engine* engine, std::uint32_t features)
{
    lane_choice* choice = engine->lanes;
    choice->count = 0;
    choice->width = 1;
    for (int i = 0; i < engine->lane_form_count && choice->count < lane_choice_max; i++) {
        const lane_form* row = engine->lane_forms[i];
        if ((row->needs & ~features) != 0)
            continue;
        choice->forms[choice->count++] = row;
        if (row->width > choice->width)
            choice->width = row->width;
    }
    // The cheapest way through n lanes is a first call and the cheapest
    // way through those it leaves: a call of a wide form half filled may
    // cost less than two of narrow ones (five files take one group of 16
    // lanes rather than chains of three and two), and the best call for
    // its cost alone need not lead to the best way.
    long least[digest_lanes_max + 1];
    least[0] = 0;
    choice->first[0] = choice->forms[0];
    for (int n = 1; n <= digest_lanes_max; n++) {
        least[n] = -1;
        for (int i = 0; i < choice->count; i++) {
            const lane_form* row = choice->forms[i];
            const int taken = n < row->width ? n : row->width;
            const long total = (row->cost > 0 ? row->cost : 1) + least[n - taken];
            if (least[n] < 0 || total < least[n] || (total == least[n] && row->width < choice->first[n]->width)) {
                least[n] = total;
                choice->first[n] = row;
            }
        }
    }
}

const lane_form* lane_form_for(const digest_engine* engine, int lane_count)
{
    const lane_choice* choice = engine->lanes;
    // Before the forms are chosen, the portable one alone is in force.
    const lane_form* form = choice->first[lane_count < digest_lanes_max ? lane_count : digest_lanes_max];
    return form != nullptr ? form : choice->forms[0];
}

const lane_form* lane_form_named(const digest_engine* engine, const char* name)
{
    for (int i = 0; i < engine->lane_form_count; i++)
        if (std::strcmp(engine->lane_forms[i]->name, name) == 0)
            return engine->lane_forms[i];
    return nullptr;
}
