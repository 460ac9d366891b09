// The pipeline: the main thread's side (opens, the order of the lines),
// then the workers' side (reads and lanes).
//
// Every file found becomes a job in a ring, in the order of the search.
// The main thread opens it and puts it on the ready queue; a worker takes
// it into one of its lanes, reads it chunk by chunk into the lane's own
// buffer with the end test before every read, digests the lanes side by
// side, and puts the job on the done queue when the file has ended. The
// main thread then closes the file (so deny-write holds until the digest
// is done) and writes the lines of the oldest jobs as long as they are
// done. A job is owned by one thread at a time, and it changes hands only
// under the lock, through one of the two queues.
//
// What may wait is bounded: the ring holds a fixed number of jobs (lines
// not yet written, each with its path and its record), and no more files
// are open than twice the lanes of all workers.
#include "driver/pipeline.h"

#if !QUEX_REAL_MODE

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "driver/driver.h"
#include "md4/md4.h"
#include "md5/md5.h"

namespace {

// A file that the search says holds at most this many bytes is digested
// on the main thread as it is opened, when no other file is open: handing
// it over would cost more than its digest (a size that lies costs speed
// only: the read loop is the same). Files are then still read in the
// order of the search. Every file is digested there when no worker could
// start.
constexpr std::int64_t inline_size = 16384;

// Where the lanes hold this many files or fewer, the scalar transform
// gets through them sooner than a lane form.
constexpr int scalar_lanes = 2;

// At most this many lanes in all (21 MiB of chunks), and so at most twice
// as many files open at once.
constexpr int max_lanes = 384;

constexpr std::size_t page_size = 4096;
static_assert(read_buffer_size % page_size == 0, "a chunk is whole pages");

enum job_state : int {
    job_open_failed,  // its message is all it writes
    job_in_flight,    // opened; the workers' until it comes back done
    job_closed,       // digested and closed: its lines may be written
};

struct job {
    job_state state;
    int algorithm;
    int handle;
    int read_result;   // 0 when the file was read to its end, else 1
    int close_result;  // 0, or -1 when the close failed
    char* path;
    find_record record;
    md5_context md5;
    md4_context md4;
    std::uint8_t digest[16];
};

// A lane of a worker: the file it digests and the chunk read last.
struct lane {
    job* file;
    std::uint8_t* buffer;
    std::uint32_t length;  // bytes of the chunk
    std::uint32_t at;      // bytes of it digested
};

struct worker {
    pipeline* run;
    platform_thread* thread;
    int active;  // lanes with a file
    lane lanes[md5_lanes_max > md4_lanes_max ? md5_lanes_max : md4_lanes_max];
};

// A ring of job numbers, under the lock.
struct job_queue {
    std::size_t* slots;
    std::size_t first;
    std::size_t count;
};

}  // namespace

struct pipeline {
    int extended_info;
    int width;  // lanes per worker
    int planned_workers;  // at most; lowered to worker_count when a start fails
    int worker_count;  // under the lock while the workers start
    worker* workers;
    std::uint8_t* buffers;  // in buffer_room, at a page boundary
    std::uint8_t* buffer_room;

    // The main thread's alone.
    job* jobs;
    std::size_t capacity;
    std::size_t oldest;  // the first job whose lines are not yet written
    std::size_t count;   // jobs in the ring
    int open_files;
    int open_limit;
    // The first file opened while no other is open waits here, unread,
    // until the next file comes: it is then handed over with it, and if
    // the run ends first, the main thread digests it alone. A run of one
    // file starts no thread, and one chain of blocks would gain nothing
    // from one.
    job* held;

    // Under the lock.
    platform_mutex* lock;
    platform_condition* work_ready;
    platform_condition* work_done;
    job_queue ready;
    job_queue done;
    int active_total;  // files in the lanes of all workers
    bool stopping;
};

namespace {

void push(job_queue* queue, std::size_t capacity, std::size_t number)
{
    queue->slots[(queue->first + queue->count) % capacity] = number;
    queue->count++;
}

std::size_t pop(job_queue* queue, std::size_t capacity)
{
    const std::size_t number = queue->slots[queue->first];
    queue->first = (queue->first + 1) % capacity;
    queue->count--;
    return number;
}

// ---- the workers' side ----

std::uint32_t buffered_bytes(const job* file)
{
    const std::uint32_t bits = file->algorithm == 4 ? file->md4.count[0] : file->md5.count[0];
    return (bits >> 3) & 63;
}

void absorb(job* file, const std::uint8_t* data, std::uint32_t size)
{
    if (size == 0)
        return;
    if (file->algorithm == 4)
        md4_update(&file->md4, data, static_cast<std::uint16_t>(size));
    else
        md5_update(&file->md5, data, static_cast<std::uint16_t>(size));
}

void finish_digest(job* file)
{
    if (file->algorithm == 4) {
        md4_final(file->digest, &file->md4);
    } else {
        md5_final(file->digest, &file->md5);
    }
}

// The next chunk of the lane's file, with the read loop of the file-digest
// routines: the end test before every read, and one more end test after a
// read that gave nothing. False when the file is over; its digest is then
// finished and its read result set.
bool refill(lane* slot)
{
    job* file = slot->file;
    const int got = next_chunk(file->handle, slot->buffer, &file->read_result);
    if (got > 0) {
        slot->length = static_cast<std::uint32_t>(got);
        slot->at = 0;
        // After a short chunk the context holds part of a block: the next
        // bytes complete it, so that the lanes see whole blocks.
        const std::uint32_t held = buffered_bytes(file);
        if (held != 0) {
            const std::uint32_t take = slot->length < 64 - held ? slot->length : 64 - held;
            absorb(file, slot->buffer, take);
            slot->at = take;
        }
        return true;
    }
    finish_digest(file);
    return false;
}

// Digests what the lanes of one algorithm hold in whole blocks, the same
// number of blocks in each lane of a call. A lane form takes as long for
// one lane as for all of them, and a scalar transform is several times
// faster than one lane of it: up to scalar_lanes files go one after
// another through md5_update or md4_update.
void digest_lanes(worker* self, int algorithm)
{
    const int width = algorithm == 4 ? md4_lanes_width : md5_lanes_width;
    lane* group[md5_lanes_max > md4_lanes_max ? md5_lanes_max : md4_lanes_max];
    int members = 0;
    for (lane& slot : self->lanes)
        if (slot.file != nullptr && slot.file->algorithm == algorithm && slot.length - slot.at >= 64)
            group[members++] = &slot;
    for (int start = 0; start < members; start += width) {
        const int lane_count = members - start < width ? members - start : width;
        lane** part = group + start;
        if (lane_count <= scalar_lanes) {
            for (int i = 0; i < lane_count; i++) {
                lane* slot = part[i];
                const std::uint32_t whole = (slot->length - slot->at) & ~std::uint32_t{63};
                absorb(slot->file, slot->buffer + slot->at, whole);
                slot->at += whole;
            }
            continue;
        }
        std::uint32_t blocks = UINT32_MAX;
        for (int i = 0; i < lane_count; i++) {
            const std::uint32_t have = (part[i]->length - part[i]->at) / 64;
            if (have < blocks)
                blocks = have;
        }
        const std::uint8_t* data[md5_lanes_max > md4_lanes_max ? md5_lanes_max : md4_lanes_max];
        for (int i = 0; i < lane_count; i++)
            data[i] = part[i]->buffer + part[i]->at;
        if (algorithm == 4) {
            md4_context* contexts[md4_lanes_max];
            for (int i = 0; i < lane_count; i++)
                contexts[i] = &part[i]->file->md4;
            md4_lanes_hook(contexts, data, blocks, lane_count);
        } else {
            md5_context* contexts[md5_lanes_max];
            for (int i = 0; i < lane_count; i++)
                contexts[i] = &part[i]->file->md5;
            md5_lanes_hook(contexts, data, blocks, lane_count);
        }
        for (int i = 0; i < lane_count; i++)
            part[i]->at += blocks * 64;
    }
}

// Takes jobs from the ready queue into free lanes, under the lock. A
// worker takes no more than its share of the files in hand, so that a few
// large files spread over the workers rather than filling one.
void take_jobs(worker* self)
{
    pipeline* run = self->run;
    const int in_hand = static_cast<int>(run->ready.count) + run->active_total;
    const int share = (in_hand + run->worker_count - 1) / run->worker_count;
    for (int l = 0; l < run->width; l++) {
        lane& slot = self->lanes[l];
        if (run->ready.count == 0 || self->active >= run->width)
            break;
        if (self->active > 0 && self->active >= share)
            break;
        if (slot.file != nullptr)
            continue;
        slot.file = &run->jobs[pop(&run->ready, run->capacity)];
        slot.length = 0;
        slot.at = 0;
        self->active++;
        run->active_total++;
    }
}

void work(void* argument)
{
    auto* self = static_cast<worker*>(argument);
    pipeline* run = self->run;
    for (;;) {
        mutex_lock(run->lock);
        while (self->active == 0 && run->ready.count == 0 && !run->stopping)
            condition_wait(run->work_ready, run->lock);
        if (self->active == 0 && run->ready.count == 0) {
            mutex_unlock(run->lock);
            return;
        }
        take_jobs(self);
        mutex_unlock(run->lock);

        // Refill the lanes whose chunk is digested; a file that is over
        // goes back to the main thread.
        job* over[sizeof self->lanes / sizeof self->lanes[0]];
        int over_count = 0;
        for (lane& slot : self->lanes) {
            if (slot.file == nullptr)
                continue;
            // Bytes short of a block go into the context's buffer; the
            // next chunk completes the block.
            if (slot.length - slot.at < 64) {
                absorb(slot.file, slot.buffer + slot.at, slot.length - slot.at);
                slot.at = slot.length;
            }
            if (slot.at == slot.length && !refill(&slot)) {
                over[over_count++] = slot.file;
                slot.file = nullptr;
                self->active--;
            }
        }
        if (over_count > 0) {
            mutex_lock(run->lock);
            for (int i = 0; i < over_count; i++)
                push(&run->done, run->capacity, static_cast<std::size_t>(over[i] - run->jobs));
            run->active_total -= over_count;
            condition_wake_all(run->work_done);
            mutex_unlock(run->lock);
        }
        digest_lanes(self, 5);
        digest_lanes(self, 4);
    }
}

// ---- the main thread's side ----

// Closes the files that the workers are done with; waits for one first
// when wait is set.
void collect(pipeline* run, bool wait)
{
    std::size_t numbers[64];
    std::size_t taken;
    do {
        mutex_lock(run->lock);
        while (wait && run->done.count == 0)
            condition_wait(run->work_done, run->lock);
        taken = 0;
        while (run->done.count > 0 && taken < sizeof numbers / sizeof numbers[0])
            numbers[taken++] = pop(&run->done, run->capacity);
        mutex_unlock(run->lock);
        for (std::size_t i = 0; i < taken; i++) {
            job* file = &run->jobs[numbers[i]];
            file->close_result = close_file(file->handle);
            file->state = job_closed;
            run->open_files--;
        }
        wait = false;
    } while (taken == sizeof numbers / sizeof numbers[0]);
}

// Writes the lines of the oldest jobs, as long as they are done, in the
// order and with the messages of the run that takes one file at a time.
void write_ready(pipeline* run)
{
    while (run->count > 0) {
        job* file = &run->jobs[run->oldest];
        if (file->state == job_in_flight)
            return;
        if (file->state == job_open_failed) {
            say("quex: error opening file %s\n", file->path);
        } else {
            if (file->read_result != 0)
                say("quex: error reading file %s\n", file->path);
            report_digest(file->digest, file->algorithm, file->path);
            if (run->extended_info)
                print_extended_line(&file->record);
            if (file->close_result != 0)
                say("quex: error reading file %s\n", file->path);
        }
        std::free(file->path);
        file->path = nullptr;
        run->oldest = (run->oldest + 1) % run->capacity;
        run->count--;
    }
}

void release_held(pipeline* run);

// Waits for the workers to give back one file, closes it and writes what
// may be written. A file held back goes to them first, or the wait would
// never end; with no file in their hands there is nothing to wait for.
void wait_for_one(pipeline* run)
{
    release_held(run);
    if (run->open_files > 0)
        collect(run, true);
    write_ready(run);
}

}  // namespace

pipeline* pipeline_start(int extended_info)
{
    int workers = processor_count();
    if (workers < 1)
        workers = 1;
    int width = md5_lanes_width > md4_lanes_width ? md5_lanes_width : md4_lanes_width;
    if (width < 1)
        width = 1;
    // Each lane holds a buffer of a chunk: on a machine of many cores the
    // workers are fewer than its processors rather than the memory larger.
    if (workers * width > max_lanes)
        workers = max_lanes / width;
    const int lanes = workers * width;

    auto* run = static_cast<pipeline*>(std::calloc(1, sizeof(pipeline)));
    if (run == nullptr)
        return nullptr;
    run->extended_info = extended_info;
    run->width = width;
    run->planned_workers = workers;
    run->open_limit = 2 * lanes;
    run->capacity = static_cast<std::size_t>(4 * lanes < 64 ? 64 : 4 * lanes);
    run->jobs = static_cast<job*>(std::calloc(run->capacity, sizeof(job)));
    run->ready.slots = static_cast<std::size_t*>(std::calloc(run->capacity, sizeof(std::size_t)));
    run->done.slots = static_cast<std::size_t*>(std::calloc(run->capacity, sizeof(std::size_t)));
    run->lock = mutex_create();
    run->work_ready = condition_create();
    run->work_done = condition_create();
    if (run->jobs == nullptr || run->ready.slots == nullptr || run->done.slots == nullptr ||
        run->lock == nullptr || run->work_ready == nullptr || run->work_done == nullptr) {
        pipeline_finish(run);
        return nullptr;
    }
    return run;
}

namespace {

// Starts one more worker: the first when the first file is handed over,
// so that a run of small files alone starts no thread, then one for each
// file that the started ones are already busy with, so that a run of one
// or two large files does not pay for a thread per processor. The room for
// every planned worker and its buffers is taken with the first. False when
// no worker more can start; none is tried again after that.
bool start_worker(pipeline* run)
{
    if (run->worker_count >= run->planned_workers)
        return false;
    if (run->workers == nullptr) {
        const int lanes = run->planned_workers * run->width;
        run->workers = static_cast<worker*>(
            std::calloc(static_cast<std::size_t>(run->planned_workers), sizeof(worker)));
        run->buffer_room = static_cast<std::uint8_t*>(
            std::malloc(static_cast<std::size_t>(lanes) * read_buffer_size + page_size - 1));
        if (run->workers == nullptr || run->buffer_room == nullptr) {
            run->planned_workers = 0;
            return false;
        }
        // Every chunk starts at a page boundary, where the kernel's copy
        // from the page cache is fastest (the chunks are whole pages).
        const auto room = reinterpret_cast<std::uintptr_t>(run->buffer_room);
        run->buffers = run->buffer_room + ((page_size - room % page_size) % page_size);
    }
    const int w = run->worker_count;
    worker* self = &run->workers[w];
    self->run = run;
    for (int l = 0; l < run->width; l++)
        self->lanes[l].buffer = run->buffers + static_cast<std::size_t>(w * run->width + l) * read_buffer_size;
    self->thread = thread_start(work, self);
    if (self->thread == nullptr) {
        run->planned_workers = w;
        return false;
    }
    mutex_lock(run->lock);
    run->worker_count++;
    mutex_unlock(run->lock);
    return true;
}

// Digests an open file on the main thread, as one at a time would, and
// closes it.
void digest_here(job* file)
{
    if (file->algorithm == 4)
        file->read_result = digest_file_md4(file->handle, &file->md4, file->digest);
    else
        file->read_result = digest_file_md5(file->handle, file->digest);
    file->close_result = close_file(file->handle);
    file->state = job_closed;
}

// Hands an open file, counted in open_files, to the workers; the main
// thread digests it itself when no worker can start.
void hand_over(pipeline* run, job* file)
{
    if (run->worker_count == 0 && !start_worker(run)) {
        digest_here(file);
        run->open_files--;
        return;
    }
    mutex_lock(run->lock);
    push(&run->ready, run->capacity, static_cast<std::size_t>(file - run->jobs));
    condition_wake_one(run->work_ready);
    mutex_unlock(run->lock);
    // A worker that cannot start leaves the started ones to carry on.
    if (run->open_files > run->worker_count)
        start_worker(run);
}

void release_held(pipeline* run)
{
    if (run->held == nullptr)
        return;
    job* file = run->held;
    run->held = nullptr;
    hand_over(run, file);
}

}  // namespace

int pipeline_digest(pipeline* run, const char* path, int algorithm, const find_record* record)
{
    while (run->count == run->capacity || run->open_files >= run->open_limit)
        wait_for_one(run);

    const std::size_t length = std::strlen(path);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy == nullptr) {
        while (run->count > 0)
            wait_for_one(run);
        return -1;
    }
    std::memcpy(copy, path, length + 1);

    // With many files open the descriptors may run out; the files in
    // flight give theirs back as they end, and the open is tried again.
    int handle;
    while ((handle = open_shared_read(path)) == -1 && open_lacked_descriptors() && run->open_files > 0)
        wait_for_one(run);

    job* file = &run->jobs[(run->oldest + run->count) % run->capacity];
    run->count++;
    file->path = copy;
    file->algorithm = algorithm;
    file->handle = handle;
    file->read_result = 1;
    file->close_result = 0;
    if (run->extended_info)
        file->record = *record;
    if (handle == -1) {
        file->state = job_open_failed;
    } else if (record->file_size <= inline_size && run->open_files == 0) {
        digest_here(file);
    } else {
        file->state = job_in_flight;
        if (algorithm == 4)
            md4_init(&file->md4);
        else
            md5_init(&file->md5);
        run->open_files++;
        if (run->open_files == 1) {
            run->held = file;
        } else {
            release_held(run);
            hand_over(run, file);
        }
    }
    collect(run, false);
    write_ready(run);
    return handle == -1 ? 0 : 1;
}

int pipeline_find_first(pipeline* run, const char* pattern, unsigned attributes, find_record* record)
{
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
        digest_here(run->held);
        run->held = nullptr;
        run->open_files--;
    }
    while (run->count > 0)
        wait_for_one(run);
}

void pipeline_finish(pipeline* run)
{
    pipeline_write_all(run);
    if (run->worker_count > 0) {
        mutex_lock(run->lock);
        run->stopping = true;
        condition_wake_all(run->work_ready);
        mutex_unlock(run->lock);
        for (int w = 0; w < run->worker_count; w++)
            thread_join(run->workers[w].thread);
    }
    if (run->work_done != nullptr)
        condition_destroy(run->work_done);
    if (run->work_ready != nullptr)
        condition_destroy(run->work_ready);
    if (run->lock != nullptr)
        mutex_destroy(run->lock);
    std::free(run->buffer_room);
    std::free(run->workers);
    std::free(run->done.slots);
    std::free(run->ready.slots);
    std::free(run->jobs);
    std::free(run);
}

#endif
