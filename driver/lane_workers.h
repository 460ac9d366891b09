// The pipeline's workers' half: threads that open the files found, read
// them chunk by chunk, digest them side by side in the engines' lanes, and
// close them. The ordering half (pipeline.cpp) searches, hands the files
// over, and writes their lines in order once they are over. Not on MS-DOS.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/file_outcome.h"
#include "engine/digest_engine.h"
#include "platform/platform.h"

enum job_state : int {
    job_open_failed,  // its open's message is all it writes
    job_in_flight,    // handed over, or waiting to be
    job_done,         // digested and closed: its lines may be written
};

// One file found, in the ring of the ordering half. Who touches what:
//
//   field                    written by            read by
//   state                    handing thread        handing thread
//   outcome.path, .engine,   handing thread,       both: a worker from the
//   record, context, handle,   before the          hand-over (the queue's
//   opened_by_hand, entry      hand-over           release and acquire)
//   handle, entry, context,  its worker, while it  its worker; the handing
//   digest, record,            holds the file      thread once over is set
//   outcome's results,
//   lent_handle, handed_back
//   over                     its worker, last      handing thread (atomic,
//                                                  release and acquire)
//
// A job is one worker's from its claim on the queue until over: no other
// thread touches it meanwhile, and no field needs a lock.
struct pipeline_job {
    job_state state;
    // What its lines tell: the digest points at digest, and the record
    // at record where the run writes extended lines.
    file_outcome outcome;
    // -1 until the file is open: a worker then opens entry first.
    int handle;
    // The handing thread opened it (handle is of its table), and a worker
    // whose descriptors are its own takes a handle of its own for it.
    bool opened_by_hand;
    // The handing thread's handle, once a worker took its own for it: the
    // handing thread closes it when the file is over. Else -1.
    int lent_handle;
    // The entry that the search found, for the worker to open; null once
    // the file is open or its open failed.
    found_entry* entry;
    // It is over undigested: its worker found no descriptor for it while
    // that worker had no file open, whose close would bring one, or could
    // not take the handing thread's handle as its own. The handing thread
    // then opens it, or digests the handle that it opened, as the run of
    // one file at a time would.
    bool handed_back;
    bool over;
    // The end test that the next read opens with was made after the last
    // chunk, and found more to read.
    bool end_tested;
    find_record record;
    digest_context context;
    std::uint8_t digest[digest_size_max];
};

struct lane_workers;

// Whether the workers are done with the file: set by its worker, once and
// last, when the file is digested and closed, failed to open or was given
// back. The handing thread may then read every field that the worker wrote.
bool job_over(const pipeline_job* file);

// Room for up to planned workers of width lanes each, and for a queue of
// capacity jobs (at least the jobs that may be in hand at once); no thread
// starts yet. One worker planned is no thread: the handing thread runs its
// lanes in workers_wait, while it would wait. Null when memory runs out.
lane_workers* workers_create(int planned, int width, std::size_t capacity);

// Hands files over, their contexts set up, each open or with its found
// entry for a worker to open. The first hand-over starts a worker (where
// more than one is planned), and each later one starts another while the
// files in hand are more than the workers started; a start that fails
// ends the starting. 0 when no worker runs (none could start, or the room
// for the lanes' chunks could not be had): the files are then still the
// caller's.
int workers_hand_over(lane_workers* pool, pipeline_job* const* files, int count);

// The files handed over that are over (job_over), from the first
// hand-over on; the workers count them as they finish, in any order.
std::uint64_t workers_finished(lane_workers* pool);

// Waits (or, where the worker is no thread, runs its lanes) until
// workers_finished reaches finished, which must be no more than the files
// handed over.
void workers_wait(lane_workers* pool, std::uint64_t finished);

// Stops the workers once the files in hand are over, and frees the room.
void workers_stop(lane_workers* pool);
