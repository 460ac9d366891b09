// Many files at once: the driver's pipeline. The main thread searches,
// opens, and writes every line; worker threads (lane_workers.h) read the
// files it opened, digest them side by side in the engines' lanes and
// close them. Each file's lines wait until every file before it has
// printed, so both streams are those of the run that digests one file at
// a time. MS-DOS runs one file at a time, and there pipeline_start gives
// null (pipeline_none.cpp).
#pragma once

#include <cstddef>

#include "engine/digest_engine.h"
#include "platform/platform.h"

struct pipeline;

// The jobs that the ring holds: files found whose lines are not yet
// written (64 at least). Fixed for a run before its first file; a test's
// platform double lowers it, so that small trees fill the ring.
extern std::size_t pipeline_ring_jobs;

// Starts one worker per processor that the process may run on, once a
// second file is to wait beside the first (a run of one file sets up no
// more than this record). Null when nothing could be set up: the caller
// then digests one file at a time.
pipeline* pipeline_start(int extended_info);

// Hands the entry at path (found in record, to be digested by engine) to
// the workers, who open it, or opens it first where none is in flight,
// then writes the lines of every file whose turn has come. 1 when the file
// was opened or handed over unopened (a worker's open that fails is
// written in its turn as a failed open), 0 when it could not be opened
// (its message is written in its turn). -1 when the
// pipeline cannot take it (memory ran out): every file before it has then
// been written, and the caller digests this one itself.
int pipeline_digest(pipeline* run, const char* path, const digest_engine* engine, const find_record* record);

// find_first, tried again each time it failed for want of descriptors
// while files of the pipeline were open, once those are closed.
int pipeline_find_first(pipeline* run, const char* pattern, unsigned attributes, find_record* record);

// Waits for every file handed over and writes their lines, so that a
// message of the run may follow them.
void pipeline_write_all(pipeline* run);

// Waits for every file handed over, writes their lines, stops the workers
// and frees the pipeline.
void pipeline_finish(pipeline* run);
