// The pipeline's workers' half: threads that open the files found, read
// them chunk by chunk, digest them side by side in the engines' lanes, and
// close them. The ordering half (pipeline.cpp) searches, hands the files
// over, takes them back when they are over and writes their lines in
// order. Not on MS-DOS.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/digest_engine.h"
#include "platform/platform.h"

enum job_state : int {
    job_open_failed,  // its open's message is all it writes
    job_in_flight,    // open, and the workers' until it comes back
    job_done,         // digested and closed: its lines may be written
};

// One file found. Between its hand-over and its return the workers alone
// touch it, one thread at a time: it changes hands only under their lock.
// Its state is the ordering half's alone, which reads it for every job in
// the ring; the workers never write it.
struct pipeline_job {
    job_state state;
    const digest_engine* engine;
    // -1 until the file is open: a worker then opens entry first.
    int handle;
    // The entry that the search found, for the worker to open; null once
    // the file is open or its open failed. A file that comes back with its
    // entry still there and no handle found no descriptor while no other
    // file was open anywhere, so that no close would bring one: the
    // handing thread opens it (after giving back what its searches keep
    // open), as the run of one file at a time would.
    found_entry* entry;
    int opened;  // 0 when the worker's open failed: its message is all it writes
    int read_result;   // 0 when the file was read to its end, else 1
    int close_result;  // 0, or -1 when the close failed
    std::uint32_t turn;  // chunks read since it last took a lane
    // The end test that the next read opens with was made after the last
    // chunk, and found more to read.
    bool end_tested;
    char* path;
    find_record record;
    digest_context context;
    std::uint8_t digest[digest_size_max];
};

struct lane_workers;

// Room for up to planned workers of width lanes each, and for queues of
// capacity jobs (at least the jobs that may be in hand at once); no thread
// starts yet. One worker planned is no thread: the handing thread runs its
// lanes in workers_collect, while it would wait. Null when memory runs out.
lane_workers* workers_create(int planned, int width, std::size_t capacity);

// Hands files over, their contexts set up, each open or with its found
// entry for a worker to open. The first hand-over starts a worker (where
// more than one is planned), and each later one starts another while the
// files in hand are more than the workers started; a start that fails
// ends the starting. 0
// when no worker runs (none could start, or the room for the lanes' chunks
// could not be had): the files are then still the caller's.
int workers_hand_over(lane_workers* pool, pipeline_job* const* files, int count);

// Takes back up to max files that are over (digested and closed, or not
// opened: opened says which; their state is still job_in_flight, for the
// caller to change); first waits (or, where the worker is no thread,
// runs its lanes) until wait_for of them are over (0: no wait), which must
// be no more than the files handed over and not yet taken back. The count
// taken.
int workers_collect(lane_workers* pool, int wait_for, pipeline_job** files, int max);

// Whether files are over and wait to be taken back: a look without the
// lock, which may lag behind the workers by a moment.
bool workers_have_done(lane_workers* pool);

// Stops the workers once the files in hand are over, and frees the room.
void workers_stop(lane_workers* pool);
