// MS-DOS runs one program and one thread: no pipeline is ever started,
// and the run takes one file at a time. The other functions are never
// called there.
#include "driver/pipeline.h"

pipeline* pipeline_start(int)
{
    return nullptr;
}

int pipeline_digest(pipeline*, const char*, const digest_engine*, const find_record*)
{
    return -1;
}

int pipeline_find_first(pipeline*, const char* pattern, unsigned attributes, find_record* record)
{
    return find_first(pattern, attributes, record);
}

void pipeline_write_all(pipeline*)
{
}

void pipeline_finish(pipeline*)
{
}
