// The pipeline's workers: each takes files from the ready queue into free
// lanes, reads each lane's file chunk by chunk into the lane's own buffer
// with the end test before every read, digests the lanes side by side, and
// puts a file whose end has come, closed, on the done queue.
//
// A file's context is all that it carries between chunks (the part of a
// block that a short chunk leaves is in it), so between two chunks a file
// may change lanes, and workers: a file that has had its turn goes back to
// the ready queue while others wait for a lane. Sixty-four files on forty
// lanes then take turns and end near one time, rather than forty in one
// round and twenty-four in a second one with most lanes idle.
#include "driver/lane_workers.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "driver/driver.h"

namespace {

// Where a worker holds this many files or fewer, the scalar transform
// gets through them sooner than a lane form.
constexpr int scalar_lanes = 2;

constexpr int widest = digest_lanes_max;

// Chunks a file reads in a lane before it gives the lane up to a file
// that waits: 224 KiB, a small cost of the lock against its digest.
constexpr std::uint32_t turn_chunks = 4;

constexpr std::size_t page_size = 4096;
static_assert(read_buffer_size % page_size == 0, "a chunk is whole pages");

struct lane {
    pipeline_job* file;
    std::uint8_t* buffer;
    std::uint32_t length;  // bytes of the chunk
    std::uint32_t at;      // bytes of it digested
};

struct worker {
    lane_workers* pool;
    platform_thread* thread;
    int active;  // lanes with a file
    lane lanes[widest];
};

// A ring of jobs, under the lock.
struct job_queue {
    pipeline_job** slots;
    std::size_t first;
    std::size_t count;
};

}  // namespace

struct lane_workers {
    int width;            // lanes per worker
    int planned;          // workers at most; lowered to started when a start fails
    int started;          // written by the handing thread under the lock
    // One worker planned: it is no thread. The handing thread runs its
    // rounds while it waits for files, where one processor would switch
    // between two threads for every few files and gain nothing.
    bool on_caller;
    std::size_t capacity;
    worker* workers;
    std::uint8_t* buffer_room;  // every lane's chunk, from a page boundary on

    platform_mutex* lock;
    platform_condition* work_ready;
    platform_condition* work_done;
    // A file closed, or an open one waits in the ready queue: for workers
    // whose opens found no descriptor.
    platform_condition* descriptors_back;
    // Under the lock.
    job_queue ready;
    job_queue done;
    int active_total;  // files in the lanes of all workers
    int idle;          // workers that wait for work
    // The files over that the collector waits for, 0 when it does not:
    // the workers wake it only then, not for every file.
    std::size_t wanted;
    bool stopping;
    // Files of the workers that are open or being opened (handed over
    // open, or counted by a worker before its open, and not yet closed or
    // failed), changed without the lock (through atomic_ref: the record is
    // made by calloc); and the closes of files, under the lock. A worker
    // whose open found no descriptor waits for a close while any file is
    // open. The count
    // is sequentially consistent: a worker that failed after another's
    // open took the last descriptor must see that open counted.
    int open_total;
    int open_ready;  // of them, those that wait in the ready queue
    std::uint64_t closes;
    int descriptor_waiters;
    // done.count, also for a look without the lock (through atomic_ref:
    // the record is made by calloc).
    std::size_t done_count;
};

namespace {

void push(job_queue* queue, std::size_t capacity, pipeline_job* file)
{
    queue->slots[(queue->first + queue->count) % capacity] = file;
    queue->count++;
}

pipeline_job* pop(job_queue* queue, std::size_t capacity)
{
    pipeline_job* file = queue->slots[queue->first];
    queue->first = (queue->first + 1) % capacity;
    queue->count--;
    return file;
}

// The ready queue, which counts the open files in it.
void push_ready(lane_workers* pool, pipeline_job* file)
{
    push(&pool->ready, pool->capacity, file);
    if (file->handle != -1)
        pool->open_ready++;
}

pipeline_job* pop_ready(lane_workers* pool)
{
    pipeline_job* file = pop(&pool->ready, pool->capacity);
    if (file->handle != -1)
        pool->open_ready--;
    return file;
}

void absorb(pipeline_job* file, const std::uint8_t* data, std::uint32_t size)
{
    if (size != 0)
        file->engine->update(&file->context, data, static_cast<std::uint16_t>(size));
}

// The file's digest, and its close: the deny-write hold lasts until the
// digest is done.
void finish(pipeline_job* file)
{
    file->engine->final(file->digest, &file->context);
    file->close_result = close_file(file->handle);
}

// The next chunk of the lane's file, with the read loop of the file-digest
// routines. False when the file is over: its digest is then finished, its
// read result set, and the file closed, so that the deny-write hold lasts
// until the digest is done.
bool refill(lane* slot)
{
    pipeline_job* file = slot->file;
    const int got = file->end_tested ? next_chunk_after_test(file->handle, 0, slot->buffer, &file->read_result)
                                     : next_chunk(file->handle, slot->buffer, &file->read_result);
    file->end_tested = false;
    if (got > 0) {
        slot->length = static_cast<std::uint32_t>(got);
        slot->at = 0;
        file->turn++;
        // After a short chunk the context holds part of a block: the next
        // bytes complete it, so that the lanes see whole blocks.
        const std::uint32_t held = file->engine->held_bytes(&file->context);
        if (held != 0) {
            const std::uint32_t take = slot->length < 64 - held ? slot->length : 64 - held;
            absorb(file, slot->buffer, take);
            slot->at = take;
        }
        return true;
    }
    finish(file);
    return false;
}

// After a chunk shorter than the buffer, which most often ends its file,
// the end test that the next read would open with, made as soon as the
// chunk is digested: false when the file is over (finished and closed, its
// read result set as the read loop sets it), so that it leaves its lane in
// this round, free for the next file, rather than take a round of its own.
bool still_to_read(lane* slot)
{
    pipeline_job* file = slot->file;
    const int end = at_eof(file->handle);
    if (end == 0) {
        file->end_tested = true;
        return true;
    }
    file->read_result = end == 1 ? 0 : 1;
    finish(file);
    return false;
}

// Digests what the lanes of one engine hold in whole blocks, the same
// number of blocks in each lane of a call. The engine says which of its
// forms moves the files left fastest (lane_form_for): a file alone goes
// through the engine's update, with the scalar transform, as fast as one
// chain of blocks goes; two or three go side by side as scalar chains; more
// fill one group of vector lanes, then two or three groups in flight
// together. Each call takes as many files as its form's width, and the
// rest take the next.
void digest_lanes(worker* self, const digest_engine* engine)
{
    lane* group[widest];
    int members = 0;
    for (lane& slot : self->lanes)
        if (slot.file != nullptr && slot.file->engine == engine && slot.length - slot.at >= 64)
            group[members++] = &slot;
    int start = 0;
    while (start < members) {
        const lane_form* form = lane_form_for(engine, members - start);
        const int lane_count = members - start < form->width ? members - start : form->width;
        lane** part = group + start;
        start += lane_count;
        if (form->width == 1) {
            lane* slot = part[0];
            const std::uint32_t whole = (slot->length - slot->at) & ~std::uint32_t{63};
            absorb(slot->file, slot->buffer + slot->at, whole);
            slot->at += whole;
            continue;
        }
        std::uint32_t blocks = UINT32_MAX;
        for (int i = 0; i < lane_count; i++) {
            const std::uint32_t have = (part[i]->length - part[i]->at) / 64;
            if (have < blocks)
                blocks = have;
        }
        const std::uint8_t* data[widest];
        for (int i = 0; i < lane_count; i++)
            data[i] = part[i]->buffer + part[i]->at;
        digest_context* contexts[widest];
        for (int i = 0; i < lane_count; i++)
            contexts[i] = &part[i]->file->context;
        form->run(contexts, data, blocks, lane_count);
        for (int i = 0; i < lane_count; i++)
            part[i]->at += blocks * 64;
    }
}

// Under the lock: gives back the files that have had their turn while
// others wait for a lane, and those that idle workers may take, each
// between two chunks; then takes files into free lanes. A worker takes no
// more than its share of the files in hand, so that a few large files
// spread over the workers rather than filling one; small files fill its
// lanes. Where files are left waiting and a worker is idle, one more
// wakes.
void trade_files(worker* self)
{
    lane_workers* pool = self->pool;
    // No more go back than wait: the rest keep their lanes. Where a lane
    // is one file's scalar transform, turns would gain nothing.
    std::size_t waiting = pool->width > scalar_lanes ? pool->ready.count : 0;
    if (waiting > 0) {
        for (lane& slot : self->lanes) {
            if (waiting == 0)
                break;
            if (slot.file == nullptr || slot.at != slot.length || slot.file->turn < turn_chunks)
                continue;
            waiting--;
            slot.file->turn = 0;
            push_ready(pool, slot.file);
            slot.file = nullptr;
            self->active--;
            pool->active_total--;
        }
    }
    // Workers wait for work while this one holds several files: one of
    // more than a chunk goes back between two chunks for each of them, and
    // this worker takes none now. The last long files of a run then have a
    // worker each, at the scalar transform's rate, rather than share the
    // lanes of one while the others idle.
    const std::size_t unserved = static_cast<std::size_t>(pool->idle) > pool->ready.count
                                     ? static_cast<std::size_t>(pool->idle) - pool->ready.count
                                     : 0;
    int spread = 0;
    for (lane& slot : self->lanes) {
        if (static_cast<std::size_t>(spread) == unserved || self->active <= 1)
            break;
        pipeline_job* file = slot.file;
        if (file == nullptr || slot.at != slot.length || file->turn == 0 ||
            file->record.file_size <= std::int64_t{read_buffer_size})
            continue;
        file->turn = 0;
        push_ready(pool, file);
        slot.file = nullptr;
        self->active--;
        pool->active_total--;
        spread++;
    }
    if (spread > 0) {
        for (int i = 0; i < spread; i++)
            condition_wake_one(pool->work_ready);
        if (pool->open_ready > 0 && pool->descriptor_waiters > 0)
            condition_wake_all(pool->descriptors_back);
        return;
    }
    const int in_hand = static_cast<int>(pool->ready.count) + pool->active_total;
    // A share rounded down, over every worker that the run may start: where
    // the files do not divide evenly, the rest wait in the queue, which
    // makes the files take turns, and no worker is left without a file
    // while another holds more than its share.
    const int share = in_hand / pool->planned > 1 ? in_hand / pool->planned : 1;
    for (int l = 0; l < pool->width; l++) {
        if (pool->ready.count == 0)
            break;
        // The share spreads files of many chunks; a file of one chunk at
        // most (as the search saw it) is soon done, and waking another
        // worker for it would cost more than its digest. A file whose
        // size the search left to its open (-1) is spread as a large one.
        const pipeline_job* next = pool->ready.slots[pool->ready.first];
        const std::int64_t size = next->record.file_size;
        if (self->active > 0 && self->active >= share && (size < 0 || size > std::int64_t{read_buffer_size}))
            break;
        lane& slot = self->lanes[l];
        if (slot.file != nullptr)
            continue;
        slot.file = pop_ready(pool);
        slot.file->turn = 0;
        slot.length = 0;
        slot.at = 0;
        self->active++;
        pool->active_total++;
    }
    if (pool->ready.count > 0 && pool->idle > 0)
        condition_wake_one(pool->work_ready);
    if (pool->open_ready > 0 && pool->descriptor_waiters > 0)
        condition_wake_all(pool->descriptors_back);
}

// Opens the files in the lanes that are not yet open. A file whose open
// fails goes to over; one that found no descriptor stays in its lane, to
// be tried again (*lacked says so). The count of opens that failed.
int open_lane_files(worker* self, pipeline_job** over, int* over_count, bool* lacked)
{
    std::atomic_ref<int> open_total(self->pool->open_total);
    int failed = 0;
    *lacked = false;
    for (lane& slot : self->lanes) {
        pipeline_job* file = slot.file;
        if (file == nullptr || file->handle != -1)
            continue;
        // Counted before the open, so that a worker whose open fails
        // meanwhile for want of the descriptor that this one takes waits
        // for its close rather than give up.
        open_total.fetch_add(1);
        const int handle = open_found(file->entry, &file->record);
        if (handle < 0) {
            open_total.fetch_sub(1);
            failed++;
        }
        if (handle == -3) {
            *lacked = true;
            continue;
        }
        release_found_entry(file->entry);
        file->entry = nullptr;
        if (handle >= 0) {
            file->handle = handle;
            continue;
        }
        file->opened = 0;
        over[(*over_count)++] = file;
        slot.file = nullptr;
        self->active--;
    }
    return failed;
}

// Under the lock, for a worker whose lanes hold no open file and whose
// opens found no descriptor: waits until a file closes (seen: the closes
// before the opens were tried) or an open file waits for a lane, and then
// true; false when no file is open anywhere, so that no close will come:
// those files go back to the handing thread unopened, for it holds the
// other descriptors that may be given back (lane_workers.h).
// Every open file is in a lane of a worker that reads on, or waits in the
// ready queue: while the queue holds none, some worker reads on and will
// close a file.
bool wait_for_descriptors(lane_workers* pool, std::uint64_t seen)
{
    // On the handing thread no other reads on, and no close would come.
    if (pool->on_caller)
        return false;
    while (pool->closes == seen && pool->open_ready == 0) {
        if (std::atomic_ref<int>(pool->open_total).load() == 0)
            return false;
        pool->descriptor_waiters++;
        condition_wait(pool->descriptors_back, pool->lock);
        pool->descriptor_waiters--;
    }
    return true;
}

// Takes the lanes' files that are not open out of them: to over, unopened
// with their entries, for the handing thread to open, when give_up is set;
// else back to the end of the ready queue (under the lock), so that the
// open files that wait there take the lanes and close in their turn.
void take_out_unopened(worker* self, bool give_up, pipeline_job** over, int* over_count)
{
    lane_workers* pool = self->pool;
    for (lane& slot : self->lanes) {
        pipeline_job* file = slot.file;
        if (file == nullptr || file->handle != -1)
            continue;
        slot.file = nullptr;
        self->active--;
        if (give_up) {
            over[(*over_count)++] = file;
        } else {
            push_ready(pool, file);
            pool->active_total--;
        }
    }
}

// One round of a worker whose lanes hold files, entered and left under
// the lock: opens the files that came unopened, refills the lanes whose
// chunk is digested, digests the lanes, and puts the files that are over
// on the done queue.
void work_round(worker* self)
{
    lane_workers* pool = self->pool;
    const std::uint64_t seen = pool->closes;
    mutex_unlock(pool->lock);

    // Open the files that came unopened; refill the lanes whose chunk
    // is digested; a file that is over goes back to the main thread.
    // A file of each lane at most, and each once a round.
    pipeline_job* over[2 * widest];
    int over_count = 0;
    bool lacked;
    const int failed = open_lane_files(self, over, &over_count, &lacked);
    const int failed_opens = over_count;
    int open_lanes = 0;
    for (lane& slot : self->lanes) {
        if (slot.file == nullptr || slot.file->handle == -1)
            continue;
        if (slot.at == slot.length && !refill(&slot)) {
            over[over_count++] = slot.file;
            slot.file = nullptr;
            self->active--;
        } else {
            open_lanes++;
        }
    }
    for (int e = 0; e < digest_option_count; e++)
        digest_lanes(self, digest_options[e].engine);
    // Bytes short of a block go into the context's buffer; the next
    // chunk completes the block. Every lane is then either at the end
    // of its chunk or holds a whole block more.
    for (lane& slot : self->lanes) {
        if (slot.file != nullptr && slot.length - slot.at < 64) {
            absorb(slot.file, slot.buffer + slot.at, slot.length - slot.at);
            slot.at = slot.length;
        }
    }
    for (lane& slot : self->lanes) {
        if (slot.file == nullptr || slot.file->handle == -1 || slot.length == 0 || slot.at != slot.length ||
            slot.length >= read_buffer_size || slot.file->end_tested || still_to_read(&slot))
            continue;
        over[over_count++] = slot.file;
        slot.file = nullptr;
        self->active--;
    }
    const int closed = over_count - failed_opens;

    mutex_lock(pool->lock);
    std::atomic_ref<int>(pool->open_total).fetch_sub(closed);
    if (closed > 0)
        pool->closes += static_cast<std::uint64_t>(closed);
    // An open that failed was counted while it was tried: a worker that
    // waits because of it looks again, and gives up if nothing else is
    // open. It is no close, or workers that all fail would wake one
    // another without end.
    if (closed + failed > 0 && pool->descriptor_waiters > 0)
        condition_wake_all(pool->descriptors_back);
    // Only files not yet open in the lanes, and no descriptor for them:
    // the files of others close meanwhile, and give theirs back.
    if (lacked && open_lanes == 0 && closed == 0) {
        if (pool->open_ready > 0)
            take_out_unopened(self, false, over, &over_count);
        else if (!wait_for_descriptors(pool, seen))
            take_out_unopened(self, true, over, &over_count);
    }
    if (over_count > 0) {
        for (int i = 0; i < over_count; i++)
            push(&pool->done, pool->capacity, over[i]);
        std::atomic_ref<std::size_t>(pool->done_count).store(pool->done.count, std::memory_order_relaxed);
        pool->active_total -= over_count;
        if (pool->wanted > 0 && pool->done.count >= pool->wanted)
            condition_wake_all(pool->work_done);
    }
}

void work(void* argument)
{
    auto* self = static_cast<worker*>(argument);
    lane_workers* pool = self->pool;
    mutex_lock(pool->lock);
    for (;;) {
        trade_files(self);
        if (self->active == 0) {
            if (pool->stopping && pool->ready.count == 0)
                break;
            pool->idle++;
            condition_wait(pool->work_ready, pool->lock);
            pool->idle--;
            continue;
        }
        work_round(self);
    }
    mutex_unlock(pool->lock);
}

// Points worker w's lanes at their chunks; the room for every planned
// worker's lanes is taken with the first. False when memory runs out.
bool set_up_lanes(lane_workers* pool, int w)
{
    if (pool->buffer_room == nullptr) {
        const int lanes = pool->planned * pool->width;
        pool->buffer_room = static_cast<std::uint8_t*>(
            std::malloc(static_cast<std::size_t>(lanes) * read_buffer_size + page_size - 1));
        if (pool->buffer_room == nullptr)
            return false;
    }
    // Every chunk starts at a page boundary, where the kernel's copy from
    // the page cache is fastest (the chunks are whole pages).
    const auto room = reinterpret_cast<std::uintptr_t>(pool->buffer_room);
    std::uint8_t* buffers = pool->buffer_room + (page_size - room % page_size) % page_size;
    worker* self = &pool->workers[w];
    self->pool = pool;
    for (int l = 0; l < pool->width; l++)
        self->lanes[l].buffer = buffers + static_cast<std::size_t>(w * pool->width + l) * read_buffer_size;
    return true;
}

// Starts one more worker. False when none more can start: none is tried
// again after that.
bool start_worker(lane_workers* pool)
{
    if (pool->started >= pool->planned)
        return false;
    const int w = pool->started;
    if (!set_up_lanes(pool, w)) {
        pool->planned = pool->started;
        return false;
    }
    worker* self = &pool->workers[w];
    // Counted before it runs: its first share is reckoned with itself.
    mutex_lock(pool->lock);
    pool->started++;
    mutex_unlock(pool->lock);
    self->thread = thread_start(work, self);
    if (self->thread == nullptr) {
        mutex_lock(pool->lock);
        pool->started--;
        pool->planned = pool->started;
        mutex_unlock(pool->lock);
        return false;
    }
    return true;
}

}  // namespace

lane_workers* workers_create(int planned, int width, std::size_t capacity)
{
    auto* pool = static_cast<lane_workers*>(std::calloc(1, sizeof(lane_workers)));
    if (pool == nullptr)
        return nullptr;
    pool->width = width;
    pool->planned = planned;
    pool->on_caller = planned == 1;
    pool->capacity = capacity;
    pool->workers = static_cast<worker*>(std::calloc(static_cast<std::size_t>(planned), sizeof(worker)));
    pool->ready.slots = static_cast<pipeline_job**>(std::calloc(capacity, sizeof(pipeline_job*)));
    pool->done.slots = static_cast<pipeline_job**>(std::calloc(capacity, sizeof(pipeline_job*)));
    pool->lock = mutex_create();
    pool->work_ready = condition_create();
    pool->work_done = condition_create();
    pool->descriptors_back = condition_create();
    if (pool->workers == nullptr || pool->ready.slots == nullptr || pool->done.slots == nullptr ||
        pool->lock == nullptr || pool->work_ready == nullptr || pool->work_done == nullptr ||
        pool->descriptors_back == nullptr) {
        workers_stop(pool);
        return nullptr;
    }
    return pool;
}

int workers_hand_over(lane_workers* pool, pipeline_job* const* files, int count)
{
    if (pool->on_caller) {
        if (pool->buffer_room == nullptr && !set_up_lanes(pool, 0))
            return 0;
    } else if (pool->started == 0 && !start_worker(pool)) {
        return 0;
    }
    mutex_lock(pool->lock);
    for (int i = 0; i < count; i++) {
        push_ready(pool, files[i]);
        if (files[i]->handle != -1)
            std::atomic_ref<int>(pool->open_total).fetch_add(1);
    }
    const int in_hand = static_cast<int>(pool->ready.count) + pool->active_total;
    if (pool->open_ready > 0 && pool->descriptor_waiters > 0)
        condition_wake_all(pool->descriptors_back);
    if (pool->idle > 0)
        condition_wake_one(pool->work_ready);
    mutex_unlock(pool->lock);
    // A worker that cannot start leaves the started ones to carry on.
    if (!pool->on_caller && in_hand > pool->started)
        start_worker(pool);
    return 1;
}

int workers_collect(lane_workers* pool, int wait_for, pipeline_job** files, int max)
{
    // The handing thread is about to wait: where it holds more files than
    // workers run (a hand-over starts one more at most, and one batch of
    // files whose sizes the search left to the open may be all there is),
    // it starts them now, when it has nothing else to do.
    while (wait_for > 0 && !pool->on_caller && pool->started < pool->planned) {
        mutex_lock(pool->lock);
        const int in_hand = static_cast<int>(pool->ready.count) + pool->active_total;
        mutex_unlock(pool->lock);
        if (in_hand <= pool->started || !start_worker(pool))
            break;
    }
    mutex_lock(pool->lock);
    if (pool->on_caller) {
        // Files in hand are in the lanes or wait for them, so each round
        // brings the end of one nearer.
        worker* self = &pool->workers[0];
        while (pool->done.count < static_cast<std::size_t>(wait_for)) {
            trade_files(self);
            if (self->active == 0)
                break;
            work_round(self);
        }
    } else {
        pool->wanted = static_cast<std::size_t>(wait_for);
        while (pool->done.count < pool->wanted)
            condition_wait(pool->work_done, pool->lock);
        pool->wanted = 0;
    }
    int taken = 0;
    while (pool->done.count > 0 && taken < max)
        files[taken++] = pop(&pool->done, pool->capacity);
    std::atomic_ref<std::size_t>(pool->done_count).store(pool->done.count, std::memory_order_relaxed);
    mutex_unlock(pool->lock);
    return taken;
}

bool workers_have_done(lane_workers* pool)
{
    return std::atomic_ref<std::size_t>(pool->done_count).load(std::memory_order_relaxed) > 0;
}

void workers_stop(lane_workers* pool)
{
    if (pool->started > 0) {
        mutex_lock(pool->lock);
        pool->stopping = true;
        condition_wake_all(pool->work_ready);
        mutex_unlock(pool->lock);
        for (int w = 0; w < pool->started; w++)
            thread_join(pool->workers[w].thread);
    }
    if (pool->descriptors_back != nullptr)
        condition_destroy(pool->descriptors_back);
    if (pool->work_done != nullptr)
        condition_destroy(pool->work_done);
    if (pool->work_ready != nullptr)
        condition_destroy(pool->work_ready);
    if (pool->lock != nullptr)
        mutex_destroy(pool->lock);
    std::free(pool->buffer_room);
    std::free(pool->done.slots);
    std::free(pool->ready.slots);
    std::free(pool->workers);
    std::free(pool);
}
