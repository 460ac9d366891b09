// The pipeline's ordering half: the ring of jobs in the order of the
// search, the hand-over to the workers (lane_workers.cpp) and the lines.
//
// Every file found becomes a job in a ring, in the order of the search.
// The main thread takes what its open needs from the search (a found
// entry), sets up its context and hands it over with others, several at a
// time, so that a small file costs no wake-up of its own. The workers open
// it, read it, digest it, close it and mark it over; the main thread then
// writes the lines of the oldest jobs as long as they are over, through
// the routine that the run of one file at a time writes them with. Only
// the first file of a run, or one found while no other is in flight, is
// opened on the main thread, as the run of one file at a time opens it:
// a run of one file starts no thread. On one processor the main thread
// opens every file, and the workers' half runs their lanes on it whenever
// it would wait for them: no thread starts.
//
// What a worker is handed is a promise that its entry is the one that the
// search yielded. The found entry holds a share of the descriptor of the
// folder that the search read (POSIX), so a folder moved, replaced or
// closed by the main thread's next search cannot turn the open to another
// folder, and the entry opens only while it is the file of the identity
// that the search saw: else its open fails, and the message is written in
// its turn. Descriptors that run out fail a worker's open: it waits for
// the files that it reads to close and tries again; a worker that reads
// none hands the file back, and the main thread gives back the folders
// that its searches keep open and opens the file itself
// (lane_workers.cpp). On the main thread an open or a search that finds no
// descriptor waits for files in flight to be over and tries again, until
// none is left. A file that changes while read is the read loop's to
// meet, as in the run of one file at a time (next_chunk).
//
// What may wait is bounded: the ring holds a fixed number of jobs (lines
// not yet written, each with its path and its record), and no more files
// are open or to be opened than twice the lanes of all workers (or 64,
// where the lanes are fewer than 32), the one that the search holds open
// ahead of its turn included (the search may open an entry as it yields
// it). Each entry not yet opened may hold a folder open.
#include "driver/pipeline.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "driver/driver.h"
#include "driver/file_outcome.h"
#include "driver/lane_workers.h"

namespace {

// At most this many lanes in all (10.5 MiB of chunks, and peak memory
// under 16 MiB with the ring and the rest): a worker has as many lanes as
// the widest form of its engines fills, where the workers are few, and
// fewer where they are many, rather than the memory larger. Three groups
// of sixteen lanes pay where a core holds many files at once; a dozen to a
// core on fifteen cores serve the tree of small files, whose cost is the
// kernel's.
constexpr int max_lanes = 192;

// A hand-over takes this many files, or fewer whose sizes add up to
// batch_bytes: enough small files that the lock and the wake-up cost
// little beside them, and a large file at once.
constexpr int batch_files = 32;
constexpr std::int64_t batch_bytes = 4 * static_cast<std::int64_t>(read_buffer_size);

}  // namespace

// A file of megabytes is one chain of blocks in one lane, and the search
// runs on meanwhile: 8 MiB at the scalar transform's rate take 13 ms, in
// which the search of a tree finds a thousand files. Their lines wait in
// the ring for that file's; a ring that fills stops the search, and every
// other worker idles until the file is done. A job is some 460 bytes on a
// 64-bit system, and each holds its path: about 1 MiB for the ring with
// paths of ordinary length, under 10 MiB were every path as long as a
// path may be.
std::size_t pipeline_ring_jobs = 2048;

struct pipeline {
    int extended_info;
    // Null until a second file is to wait beside the first: a run of one
    // file asks for no processors, no ring and no workers' room.
    lane_workers* pool;
    // More than one worker may run: only then do the workers open the
    // files. On one processor an open handed over costs a stat more than
    // the main thread's own (the search then leaves the entry unopened)
    // and gains no time, as every thread shares the one processor.
    bool workers_open;
    // No worker could start, or their room could not be had: every file
    // is digested on the main thread.
    bool no_workers;
    // The ring of one job that serves until the pool is set up. Its job
    // moves into the full ring then, which is sound only while no worker
    // exists to hold its address.
    pipeline_job first;

    pipeline_job* jobs;
    std::size_t capacity;
    std::size_t oldest;  // the first job whose lines are not yet written
    std::size_t count;   // jobs in the ring
    // Files open or to be opened: held, waiting in the batch, or handed
    // over and not yet counted back. handed_over and seen_finished tell
    // how many of the workers' are over, as of the last look.
    int open_files;
    int open_limit;
    std::uint64_t handed_over;
    std::uint64_t seen_finished;
    // The first file opened while no other is open waits here, unread,
    // until the next file comes: it is then handed over with it, and if
    // the run ends first, the main thread digests it alone. A run of one
    // file starts no thread, and one chain of blocks would gain nothing
    // from one.
    pipeline_job* held;
    // Files opened and not yet handed over.
    pipeline_job* batch[batch_files];
    int batch_count;
    std::int64_t batch_size;
    // A file that a worker gave back is being opened and digested here:
    // the waits of its open write no line of it meanwhile.
    bool serving;
};

namespace {

void wait_for_files(pipeline* run, int count);

// Digests a file on the main thread, as one at a time would, and closes
// it; one not yet open is opened first. Where its open finds no
// descriptor, the searches give back what they keep open, and the files
// in flight close meanwhile: the open is tried again after each of them
// is over, and once none is left its failure stands, as it would for the
// run of one file at a time.
void digest_here(pipeline* run, pipeline_job* file)
{
    if (file->handle == -1) {
        give_back_kept_descriptors();
        int handle;
        while ((handle = open_found(file->entry, &file->record)) == -3 && run->open_files > 0)
            wait_for_files(run, 1);
        release_found_entry(file->entry);
        file->entry = nullptr;
        if (handle < 0) {
            file->state = job_open_failed;
            return;
        }
        file->handle = handle;
    }
    digest_and_close(file->handle, &file->outcome, file->digest);
    file->state = job_done;
}

// The workers' files that are over since the last look are no longer
// open.
void count_finished(pipeline* run)
{
    if (run->pool == nullptr || run->handed_over == run->seen_finished)
        return;
    const std::uint64_t finished = workers_finished(run->pool);
    run->open_files -= static_cast<int>(finished - run->seen_finished);
    run->seen_finished = finished;
}

// Hands the batch over; where no worker runs, the main thread digests the
// batch's files itself, and they are no longer open.
void hand_over_batch(pipeline* run)
{
    const int count = run->batch_count;
    if (count == 0)
        return;
    run->batch_count = 0;
    run->batch_size = 0;
    // Without a pool (the file held back, handed on by a wait before any
    // second file came) the main thread digests the batch this once.
    if (!run->no_workers && run->pool != nullptr) {
        if (workers_hand_over(run->pool, run->batch, count) != 0) {
            run->handed_over += static_cast<std::uint64_t>(count);
            return;
        }
        run->no_workers = true;
    }
    run->open_files -= count;
    for (int i = 0; i < count; i++)
        digest_here(run, run->batch[i]);
}

void add_to_batch(pipeline* run, pipeline_job* file)
{
    run->batch[run->batch_count++] = file;
    run->batch_size += file->record.file_size > 0 ? file->record.file_size : 0;
    if (run->batch_count == batch_files || run->batch_size >= batch_bytes)
        hand_over_batch(run);
}

void release_held(pipeline* run)
{
    if (run->held == nullptr)
        return;
    pipeline_job* file = run->held;
    run->held = nullptr;
    add_to_batch(run, file);
}

// What the main thread does with a file that the workers are done with.
void take_back(pipeline* run, pipeline_job* file)
{
    if (file->handed_back) {
        run->serving = true;
        file->handed_back = false;
        digest_here(run, file);
        run->serving = false;
        return;
    }
    // The main thread's own handle to a file that a worker read through
    // one of its own.
    if (file->lent_handle != -1 && close_file(file->lent_handle) != 0)
        file->outcome.close_result = -1;
    file->state = file->outcome.opened != 0 ? job_done : job_open_failed;
}

// Writes the lines of the oldest jobs, as long as they are over, in the
// order and with the messages of the run that takes one file at a time.
void write_ready(pipeline* run)
{
    while (run->count > 0) {
        pipeline_job* file = &run->jobs[run->oldest];
        if (file->state == job_in_flight) {
            if (run->serving || file == run->held || !job_over(file))
                return;
            take_back(run, file);
        }
        file->outcome.opened = file->state == job_done ? 1 : 0;
        file->outcome.record = run->extended_info ? &file->record : nullptr;
        write_outcome(&file->outcome);
        std::free(const_cast<char*>(file->outcome.path));
        file->outcome.path = nullptr;
        run->oldest = (run->oldest + 1) % run->capacity;
        run->count--;
    }
}

// Waits until the workers are done with count more files (or with all
// they hold, if fewer) and writes what may be written. The file held back
// and the batch go to them first, or the wait would never end; with no
// file in their hands there is nothing to wait for.
void wait_for_files(pipeline* run, int count)
{
    release_held(run);
    hand_over_batch(run);
    count_finished(run);
    if (run->open_files > 0) {
        const int wanted = count < run->open_files ? count : run->open_files;
        workers_wait(run->pool, run->seen_finished + static_cast<std::uint64_t>(wanted));
        count_finished(run);
    }
    write_ready(run);
}

void wait_for_one(pipeline* run)
{
    wait_for_files(run, 1);
}
// The ring and the workers' room, set up when a second job is to wait
// beside the first; the first moves into the new ring. False when memory
// runs out: no worker will run, and the ring of one serves on, so that
// each file is digested on the main thread in its turn.
bool set_up(pipeline* run)
{
    select_lane_form();
    int workers = processor_count();
    if (workers < 1)
        workers = 1;
    int width = 1;
    for (int e = 0; e < digest_option_count; e++)
        if (*digest_options[e].engine->lanes_width > width)
            width = *digest_options[e].engine->lanes_width;
    if (width < 1)
        width = 1;
    // Each lane holds a buffer of a chunk.
    if (workers * width > max_lanes)
        width = max_lanes / workers > 1 ? max_lanes / workers : 1;
    if (workers * width > max_lanes)
        workers = max_lanes / width;
    const int lanes = workers * width;

    const std::size_t capacity = pipeline_ring_jobs < 64 ? 64 : pipeline_ring_jobs;
    auto* jobs = static_cast<pipeline_job*>(std::calloc(capacity, sizeof(pipeline_job)));
    lane_workers* pool = jobs != nullptr ? workers_create(workers, width, capacity) : nullptr;
    if (pool == nullptr) {
        std::free(jobs);
        run->no_workers = true;
        return false;
    }
    // The ring of one holds its job at 0, and the new ring takes it there.
    if (run->count == 1) {
        jobs[0] = run->first;
        jobs[0].outcome.digest = jobs[0].digest;
        if (run->held == &run->first)
            run->held = &jobs[0];
    }
    run->jobs = jobs;
    run->capacity = capacity;
    run->oldest = 0;
    run->pool = pool;
    run->workers_open = workers > 1;
    // Asked before the first entry is taken for a worker: the entries are
    // then taken so that a worker with a table of its own can open them.
    if (run->workers_open)
        threads_may_own_descriptors();
    // Twice the lanes, so that a lane whose file ends finds the next one
    // open; and room for two hand-overs of small files, so that the main
    // thread waits once for many files rather than once for each few.
    // Where the workers open, the files that wait for a lane are not yet
    // open: eight times the lanes then, so that while the main thread finds
    // the next half, the workers still hold four times their lanes, rather
    // than run dry while it searches and leave it waiting while they read,
    // or while a worker is off its processor for a while.
    const int per_lane = run->workers_open ? 8 : 2;
    run->open_limit = per_lane * lanes < 2 * batch_files ? 2 * batch_files : per_lane * lanes;
    return true;
}

}  // namespace

pipeline* pipeline_start(int extended_info)
{
    auto* run = static_cast<pipeline*>(std::calloc(1, sizeof(pipeline)));
    if (run == nullptr)
        return nullptr;
    run->extended_info = extended_info;
    run->jobs = &run->first;
    run->capacity = 1;
    // The ring of one holds at most one open file: no wait for the limit
    // comes before the set-up.
    run->open_limit = 2;
    return run;
}

int pipeline_digest(pipeline* run, const char* path, const digest_engine* engine, const find_record* record)
{
    while (run->count == run->capacity)
        if (run->pool != nullptr || run->no_workers || !set_up(run))
            wait_for_one(run);

    const std::size_t length = std::strlen(path);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy == nullptr) {
        while (run->count > 0)
            wait_for_one(run);
        return -1;
    }
    std::memcpy(copy, path, length + 1);

    // The size serves the batch's measure; the record, the extended line.
    // Where the search left the entry's status to its open, the open fills
    // it in. Its name stays behind, as the path carries it: a worker wrote
    // the job's lines last, and each line written here is one fetched back
    // from that worker's processor.
    pipeline_job* file = &run->jobs[(run->oldest + run->count) % run->capacity];
    std::memcpy(static_cast<void*>(&file->record), record, offsetof(find_record, file_name));
    file->record.file_name[0] = '\0';

    // While files are in flight, a worker opens this one; else the main
    // thread opens it now, as the run of one file at a time would. With
    // many files open the descriptors may run out; the files in flight
    // give theirs back as they end, and the open is tried again. Once
    // workers are to open, every entry is taken, the ones opened here too
    // (none in flight, or no worker could start), for the search leaves
    // their status to the open.
    found_entry* entry = nullptr;
    if (run->workers_open)
        entry = take_found_entry(path, &file->record);
    count_finished(run);
    int handle = -1;
    if (entry != nullptr && (run->open_files == 0 || run->no_workers)) {
        while ((handle = open_found(entry, &file->record)) == -3 && run->open_files > 0)
            wait_for_one(run);
        release_found_entry(entry);
        entry = nullptr;
        if (handle < 0)
            handle = -1;
    } else if (entry == nullptr) {
        while ((handle = open_shared_read(path)) == -1 && open_lacked_descriptors() && run->open_files > 0)
            wait_for_one(run);
    }

    run->count++;
    file->outcome = {copy, engine, 1, 1, 0, file->digest, nullptr};
    file->handle = handle;
    file->opened_by_hand = handle != -1;
    file->lent_handle = -1;
    file->handed_back = false;
    file->entry = entry;
    file->over = false;
    file->end_tested = false;
    if (handle == -1 && entry == nullptr) {
        file->state = job_open_failed;
    } else {
        file->state = job_in_flight;
        engine->init(&file->context);
        run->open_files++;
        if (run->open_files == 1) {
            run->held = file;
        } else {
            release_held(run);
            add_to_batch(run, file);
        }
    }
    // Lines whose turn has come go out now, not at the next hand-over.
    write_ready(run);
    // The search opens the next entry as it yields it: one file fewer
    // than the limit leaves room for that one. At the limit the main
    // thread waits until half the files are back, rather than wake for
    // each one.
    if (run->open_files >= run->open_limit) {
        count_finished(run);
        if (run->open_files >= run->open_limit)
            wait_for_files(run, run->open_files - run->open_limit / 2);
    }
    // A worker's open that fails is written as a failed open in its turn.
    return handle == -1 && entry == nullptr ? 0 : 1;
}

int pipeline_find_first(pipeline* run, const char* pattern, unsigned attributes, find_record* record)
{
    // The batch waits for more files across patterns: where each name is
    // a pattern of its own (as find | xargs hands them over), handing it
    // over at every pattern would cost a wake-up a file.
    int found;
    while ((found = find_first(pattern, attributes, record)) != 0 && open_lacked_descriptors() &&
           run->open_files > 0)
        wait_for_one(run);
    return found;
}

void pipeline_write_all(pipeline* run)
{
    // A file held back is the only one open: nothing would run beside it.
    if (run->held != nullptr) {
        digest_here(run, run->held);
        run->held = nullptr;
        run->open_files--;
    }
    while (run->count > 0)
        wait_for_one(run);
}

void pipeline_finish(pipeline* run)
{
    pipeline_write_all(run);
    if (run->pool != nullptr) {
        workers_stop(run->pool);
        std::free(run->jobs);
    }
    std::free(run);
}
