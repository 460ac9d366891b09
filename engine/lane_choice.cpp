// Which of an engine's lane forms the run uses: those the processor can
// run, chosen once, and among them, call by call, the one that the number
// of files a worker holds fills best.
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
}

const lane_form* lane_form_for(const digest_engine* engine, int lane_count)
{
    const lane_choice* choice = engine->lanes;
    const lane_form* best = choice->forms[0];
    // Lanes moved per cost, compared as cross products: a/b > c/d.
    long best_moved = 0;
    long best_cost = 1;
    for (int i = 0; i < choice->count; i++) {
        const lane_form* row = choice->forms[i];
        const long moved = lane_count < row->width ? lane_count : row->width;
        const long cost = row->cost > 0 ? row->cost : 1;
        const long ahead = moved * best_cost - best_moved * cost;
        if (ahead > 0 || (ahead == 0 && row->width < best->width)) {
            best = row;
            best_moved = moved;
            best_cost = cost;
        }
    }
    return best;
}

const lane_form* lane_form_named(const digest_engine* engine, const char* name)
{
    for (int i = 0; i < engine->lane_form_count; i++)
        if (std::strcmp(engine->lane_forms[i]->name, name) == 0)
            return engine->lane_forms[i];
    return nullptr;
}
