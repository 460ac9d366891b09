// The pipeline's workers: each claims files from the queue into free
// lanes, reads each lane's file chunk by chunk into the lane's own buffer
// with the end test before every read, digests the lanes side by side, and
// marks a file over once its end has come and it is closed.
//
// Nothing that every file passes through takes a lock. The handing thread
// puts files on a queue that it alone writes, and workers claim runs of
// them with one atomic step; a worker marks each file over with an atomic
// store and counts it with one atomic add a round. A lock and its
// conditions serve only to sleep: a worker that finds the queue empty, and
// the handing thread while it waits for files to be over; each side asks
// whether the other sleeps before it takes the lock to wake it, so that a
// run that keeps its workers busy takes it seldom.
//
// A file's context is all that it carries between chunks (the part of a
// block that a short chunk leaves is in it). A file stays with the worker
// that claimed it: a worker with a table of descriptors of its own opened
// it there, and no other could read it. So that a few large files spread
// over the workers rather than fill one, a worker claims no more than its
// share of the files in hand.
#include "driver/lane_workers.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "driver/driver.h"

namespace {

// Where a worker holds this many files or fewer, the scalar transform
// gets through them sooner than a lane form.
constexpr int scalar_lanes = 2;

constexpr int widest = digest_lanes_max;

// Looks at the queue, or at the count of files over, this many times
// before sleeping: some tens of microseconds, in which the next hand-over
// of a tree of small files most often comes, and which a sleep and a
// wake-up would cost several times over. Longer looks take the
// processors that the main thread and the other workers need.
constexpr int spins_before_sleep = 2000;

// One turn of such a look: a hint to the processor that this is a wait,
// so that it spends less on the loop and lets the other thread of its core
// run.
inline void spin_pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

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
    // Its opens and closes take descriptors of a table of its own.
    bool own_table;
    int active;  // files in its lanes and on its bench
    lane lanes[widest];
    // Files claimed beyond the lanes, waiting for one, first come first:
    // not yet opened, or between two chunks. A worker that holds more
    // files than lanes gives each lane's file up for the bench's first
    // once its chunk is digested, so that all its files move alike and the
    // last of them do not run alone in a narrower form once the others
    // are done. Half as many as the lanes at most, so that the files open
    // stay under twice the lanes; a worker of one lane has none, and takes
    // its files one after another.
    pipeline_job* bench[widest];
    int bench_first;
    int bench_count;
    int next_to_step_down;  // the lane that gives its file up first
};

}  // namespace

struct lane_workers {
    int width;  // lanes per worker
    // Workers at most; lowered to started when a start fails. Both are the
    // handing thread's, which starts the workers; the workers read planned
    // for their share.
    std::atomic<int> planned;
    int started;
    // One worker planned: it is no thread. The handing thread runs its
    // rounds while it waits for files, where one processor would switch
    // between two threads for every few files and gain nothing.
    bool on_caller;
    std::size_t capacity;
    worker* workers;
    std::uint8_t* buffer_room;  // every lane's chunk, from a page boundary on

    // The queue: slots written by the handing thread alone, up to tail
    // (published with release), and claimed from head by the workers (an
    // exchange each run of files). The files in hand never outnumber the
    // ring of the ordering half, so a slot is written again only once its
    // file is over.
    pipeline_job** slots;
    std::atomic<std::uint64_t> head;
    std::atomic<std::uint64_t> tail;
    std::atomic<int> active_total;  // files in the lanes of all workers
    std::atomic<std::uint64_t> finished;
    std::atomic<bool> stopping;

    // For sleeping only.
    platform_mutex* lock;
    platform_condition* work_ready;
    platform_condition* work_done;
    std::atomic<int> idle;  // workers asleep, or about to be
    // The count of files over that the handing thread sleeps for; 0 when
    // it does not.
    std::atomic<std::uint64_t> wanted;
};

namespace {

// The room of the last pool stopped (workers_stop).
std::uint8_t* room_kept_to_the_end = nullptr;

void absorb(pipeline_job* file, const std::uint8_t* data, std::uint32_t size)
{
    if (size != 0)
        file->outcome.engine->update(&file->context, data, static_cast<std::uint16_t>(size));
}

// The file's digest, and its close: the deny-write hold lasts until the
// digest is done.
void finish(pipeline_job* file)
{
    file->outcome.engine->final(file->digest, &file->context);
    file->outcome.close_result = close_file(file->handle);
}

// The next chunk of the lane's file, with the read loop of the file-digest
// routines. False when the file is over: its digest is then finished, its
// read result set, and the file closed, so that the deny-write hold lasts
// until the digest is done.
bool refill(lane* slot)
{
    pipeline_job* file = slot->file;
    const int got = file->end_tested
                        ? next_chunk_after_test(file->handle, 0, slot->buffer, &file->outcome.read_result)
                        : next_chunk(file->handle, slot->buffer, &file->outcome.read_result);
    file->end_tested = false;
    if (got > 0) {
        slot->length = static_cast<std::uint32_t>(got);
        slot->at = 0;
        // After a short chunk the context holds part of a block: the next
        // bytes complete it, so that the lanes see whole blocks.
        const std::uint32_t held = file->outcome.engine->held_bytes(&file->context);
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
    file->outcome.read_result = end == 1 ? 0 : 1;
    finish(file);
    return false;
}

// Digests what the lanes of one engine hold in whole blocks, the same
// number of blocks in each lane of a call. The engine says which of its
// forms moves the files left fastest (lane_form_for): a file alone goes
// through the engine's update, with the scalar transform, as fast as one
// chain of blocks goes; two to four go side by side as scalar chains; more
// fill one group of vector lanes, then two or three groups in flight
// together. Each call takes as many files as its form's width, and the
// rest take the next.
void digest_lanes(worker* self, const digest_engine* engine)
{
    lane* group[widest];
    int members = 0;
    for (lane& slot : self->lanes)
        if (slot.file != nullptr && slot.file->outcome.engine == engine && slot.length - slot.at >= 64)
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

// Whether the worker reads the lane's file: it is open, through a handle
// of the worker's own table where the worker has one.
bool readable(const worker* self, const pipeline_job* file)
{
    return file->handle != -1 && (!self->own_table || !file->opened_by_hand || file->lent_handle != -1);
}

void to_bench(worker* self, pipeline_job* file)
{
    self->bench[(self->bench_first + self->bench_count) % widest] = file;
    self->bench_count++;
}

pipeline_job* from_bench(worker* self)
{
    pipeline_job* file = self->bench[self->bench_first];
    self->bench_first = (self->bench_first + 1) % widest;
    self->bench_count--;
    return file;
}

void seat(lane* slot, pipeline_job* file)
{
    slot->file = file;
    slot->length = 0;
    slot->at = 0;
}

// The bench's first files into the free lanes.
void seat_from_bench(worker* self)
{
    for (int l = 0; l < self->pool->width && self->bench_count > 0; l++)
        if (self->lanes[l].file == nullptr)
            seat(&self->lanes[l], from_bench(self));
}

pipeline_job* queued_file(lane_workers* pool, std::uint64_t at)
{
    return std::atomic_ref<pipeline_job*>(pool->slots[at % pool->capacity]).load(std::memory_order_relaxed);
}

// The bench's first files into the free lanes; and where files wait still,
// lanes whose file's chunk is digested give it up for the next one, which
// waits on the bench in its turn for its next chunk. The lanes take their
// turns at giving up from where the last round stopped, so that every
// file waits as often as every other.
void seat_bench(worker* self)
{
    const int width = self->pool->width;
    seat_from_bench(self);
    for (int step = 0; step < width && self->bench_count > 0; step++) {
        const int l = (self->next_to_step_down + step) % width;
        lane& slot = self->lanes[l];
        // A file with no chunk read yet, or not yet open, keeps its lane;
        // so does one whose end test found more to read after a short
        // chunk, a file that grows, which the next read ends most often.
        if (slot.length == 0 || slot.at != slot.length || slot.file->end_tested || !readable(self, slot.file))
            continue;
        pipeline_job* waiting = from_bench(self);
        to_bench(self, slot.file);
        seat(&slot, waiting);
        self->next_to_step_down = (l + 1) % width;
    }
}

// Claims files from the queue into free lanes and the bench: as many as
// they take and the worker's share allows, a share over every worker that the run
// may start, so that a few large files spread over the workers, while
// small ones, which come many at a time, fill its lanes. The share is
// rounded up: a file stays with the worker that claimed it, so one left
// over would run alone once the others are done, where the workers that
// hold one file more end near the others. The files that remain after the
// claim.
std::uint64_t claim_files(worker* self)
{
    lane_workers* pool = self->pool;
    std::uint64_t first = pool->head.load(std::memory_order_acquire);
    for (;;) {
        const std::uint64_t queued = pool->tail.load(std::memory_order_acquire) - first;
        const int free_lanes = pool->width + pool->width / 2 - self->active;
        if (queued == 0 || free_lanes == 0)
            return queued;
        const std::uint64_t in_hand = queued + static_cast<std::uint64_t>(pool->active_total.load(std::memory_order_relaxed));
        const std::uint64_t planned = static_cast<std::uint64_t>(pool->planned.load(std::memory_order_relaxed));
        const std::uint64_t rounded_up = (in_hand + planned - 1) / planned;
        const int share = static_cast<int>(rounded_up < 1024 ? rounded_up : 1024);
        if (self->active > 0 && self->active >= share)
            return queued;
        int take = share - self->active;
        if (take > free_lanes)
            take = free_lanes;
        if (static_cast<std::uint64_t>(take) > queued)
            take = static_cast<int>(queued);
        if (!pool->head.compare_exchange_weak(first, first + static_cast<std::uint64_t>(take),
                                              std::memory_order_acq_rel, std::memory_order_acquire))
            continue;
        pool->active_total.fetch_add(take, std::memory_order_relaxed);
        // The files on the bench take the free lanes first, and the files
        // claimed those left, then the bench: the bench holds files only
        // while every lane holds one, and so never more than half the
        // lanes.
        seat_from_bench(self);
        int placed = 0;
        for (int l = 0; l < pool->width && placed < take; l++)
            if (self->lanes[l].file == nullptr)
                seat(&self->lanes[l], queued_file(pool, first + static_cast<std::uint64_t>(placed++)));
        while (placed < take)
            to_bench(self, queued_file(pool, first + static_cast<std::uint64_t>(placed++)));
        self->active += take;
        return queued - static_cast<std::uint64_t>(take);
    }
}

// Opens the files in the lanes that are not yet open, and takes a handle
// of its own table for each that the handing thread opened. A file whose
// open fails is over at once; one that found no descriptor stays in its
// lane, to be tried again (*lacked says so).
void open_lane_files(worker* self, pipeline_job** over, int* over_count, bool* lacked)
{
    *lacked = false;
    for (lane& slot : self->lanes) {
        pipeline_job* file = slot.file;
        if (file == nullptr || readable(self, file))
            continue;
        if (file->handle != -1) {
            const int own = adopt_handle(file->handle);
            if (own == -3) {
                *lacked = true;
                continue;
            }
            if (own >= 0) {
                file->lent_handle = file->handle;
                file->handle = own;
                continue;
            }
            file->handed_back = true;
        } else {
            const int handle = open_found(file->entry, &file->record);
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
            file->outcome.opened = 0;
        }
        over[(*over_count)++] = file;
        slot.file = nullptr;
        self->active--;
    }
}

// Gives the lanes' files that are not yet readable back to the handing
// thread, for want of descriptors that no close of this worker's will
// bring: it holds no file open.
void hand_back_unread(worker* self, pipeline_job** over, int* over_count)
{
    for (lane& slot : self->lanes) {
        pipeline_job* file = slot.file;
        if (file == nullptr || readable(self, file))
            continue;
        file->handed_back = true;
        over[(*over_count)++] = file;
        slot.file = nullptr;
        self->active--;
    }
}

// Marks the files over and counts them; wakes the handing thread where it
// sleeps for as many as are over now.
void publish_over(lane_workers* pool, pipeline_job* const* over, int count)
{
    if (count == 0)
        return;
    for (int i = 0; i < count; i++)
        std::atomic_ref<bool>(over[i]->over).store(true, std::memory_order_release);
    pool->active_total.fetch_sub(count, std::memory_order_relaxed);
    // Sequentially consistent, as the handing thread's wanted: either it
    // sees this count before it sleeps, or this sees it sleeping.
    const std::uint64_t now = pool->finished.fetch_add(static_cast<std::uint64_t>(count)) + static_cast<std::uint64_t>(count);
    const std::uint64_t wanted = pool->wanted.load();
    if (wanted != 0 && now >= wanted) {
        mutex_lock(pool->lock);
        condition_wake_all(pool->work_done);
        mutex_unlock(pool->lock);
    }
}

// One round of a worker whose lanes hold files: opens the files that came
// unopened, refills the lanes whose chunk is digested, digests the lanes,
// and marks the files that are over.
void work_round(worker* self)
{
    pipeline_job* over[2 * widest];
    int over_count = 0;
    bool lacked;
    seat_bench(self);
    open_lane_files(self, over, &over_count, &lacked);
    int open_lanes = 0;
    for (lane& slot : self->lanes) {
        if (slot.file == nullptr || !readable(self, slot.file))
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
        if (slot.file == nullptr || !readable(self, slot.file) || slot.length == 0 || slot.at != slot.length ||
            slot.length >= read_buffer_size || slot.file->end_tested || still_to_read(&slot))
            continue;
        over[over_count++] = slot.file;
        slot.file = nullptr;
        self->active--;
        open_lanes--;
    }
    // A file that found no descriptor waits in its lane for the close of
    // one that this worker reads, which will come: where its table is its
    // own, no other thread's close would bring one anyway. A worker with
    // none open left to close gives such files back to the handing
    // thread, which gives back what its searches keep open and opens
    // them, as the run of one file at a time would.
    if (lacked && open_lanes == 0)
        hand_back_unread(self, over, &over_count);
    publish_over(self->pool, over, over_count);
}

// Sleeps until files are queued or the run stops; looks a while first.
void wait_for_work(lane_workers* pool)
{
    for (int i = 0; i < spins_before_sleep; i++) {
        if (pool->tail.load(std::memory_order_acquire) != pool->head.load(std::memory_order_relaxed) ||
            pool->stopping.load(std::memory_order_acquire))
            return;
        spin_pause();
    }
    mutex_lock(pool->lock);
    // Sequentially consistent, as the hand-over's tail: either it sees
    // this worker idle, or this sees its files.
    pool->idle.fetch_add(1);
    while (pool->tail.load() == pool->head.load() && !pool->stopping.load())
        condition_wait(pool->work_ready, pool->lock);
    pool->idle.fetch_sub(1);
    mutex_unlock(pool->lock);
}

void wake_a_worker(lane_workers* pool)
{
    if (pool->idle.load() == 0)
        return;
    mutex_lock(pool->lock);
    condition_wake_one(pool->work_ready);
    mutex_unlock(pool->lock);
}

void work(void* argument)
{
    auto* self = static_cast<worker*>(argument);
    lane_workers* pool = self->pool;
    self->own_table = thread_own_descriptors() != 0;
    for (;;) {
        // Files left after this worker's claim: another worker may take
        // them while this one reads.
        if (claim_files(self) > 0)
            wake_a_worker(pool);
        if (self->active > 0) {
            work_round(self);
            continue;
        }
        if (pool->stopping.load(std::memory_order_acquire) &&
            pool->tail.load(std::memory_order_acquire) == pool->head.load(std::memory_order_acquire))
            break;
        wait_for_work(pool);
    }
}

// Points worker w's lanes at their chunks; the room for every planned
// worker's lanes is taken with the first. False when memory runs out.
bool set_up_lanes(lane_workers* pool, int w)
{
    if (pool->buffer_room == nullptr) {
        const int lanes = pool->planned.load(std::memory_order_relaxed) * pool->width;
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
    if (pool->started >= pool->planned.load(std::memory_order_relaxed))
        return false;
    const int w = pool->started;
    if (!set_up_lanes(pool, w)) {
        pool->planned.store(pool->started, std::memory_order_relaxed);
        return false;
    }
    worker* self = &pool->workers[w];
    self->thread = thread_start(work, self);
    if (self->thread == nullptr) {
        // Never below one: the shares are reckoned over the workers that
        // run, and one does where this is not the first.
        pool->planned.store(pool->started > 0 ? pool->started : 1, std::memory_order_relaxed);
        return false;
    }
    pool->started++;
    return true;
}

std::uint64_t in_hand(const lane_workers* pool)
{
    return pool->tail.load(std::memory_order_relaxed) - pool->finished.load(std::memory_order_relaxed);
}

}  // namespace

bool job_over(const pipeline_job* file)
{
    return std::atomic_ref<const bool>(file->over).load(std::memory_order_acquire);
}

lane_workers* workers_create(int planned, int width, std::size_t capacity)
{
    auto* pool = static_cast<lane_workers*>(std::calloc(1, sizeof(lane_workers)));
    if (pool == nullptr)
        return nullptr;
    new (&pool->planned) std::atomic<int>(planned);
    new (&pool->head) std::atomic<std::uint64_t>(0);
    new (&pool->tail) std::atomic<std::uint64_t>(0);
    new (&pool->active_total) std::atomic<int>(0);
    new (&pool->finished) std::atomic<std::uint64_t>(0);
    new (&pool->stopping) std::atomic<bool>(false);
    new (&pool->idle) std::atomic<int>(0);
    new (&pool->wanted) std::atomic<std::uint64_t>(0);
    pool->width = width;
    pool->on_caller = planned == 1;
    pool->capacity = capacity;
    pool->workers = static_cast<worker*>(std::calloc(static_cast<std::size_t>(planned), sizeof(worker)));
    pool->slots = static_cast<pipeline_job**>(std::calloc(capacity, sizeof(pipeline_job*)));
    pool->lock = mutex_create();
    pool->work_ready = condition_create();
    pool->work_done = condition_create();
    if (pool->workers == nullptr || pool->slots == nullptr || pool->lock == nullptr || pool->work_ready == nullptr ||
        pool->work_done == nullptr) {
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
    const std::uint64_t tail = pool->tail.load(std::memory_order_relaxed);
    for (int i = 0; i < count; i++)
        std::atomic_ref<pipeline_job*>(pool->slots[(tail + static_cast<std::uint64_t>(i)) % pool->capacity])
            .store(files[i], std::memory_order_relaxed);
    // Sequentially consistent, as a sleeping worker's idle.
    pool->tail.store(tail + static_cast<std::uint64_t>(count));
    if (pool->on_caller)
        return 1;
    // A worker that is awake looks at the queue before it sleeps, and
    // wakes another where files remain after its claim: the handing
    // thread, which every file waits on, wakes one only where all sleep.
    if (pool->idle.load() == pool->started)
        wake_a_worker(pool);
    // A worker that cannot start leaves the started ones to carry on. While
    // the handing thread hands files over it takes a processor itself: a
    // worker for every processor would leave one of them, with its files,
    // off the processors for a scheduler's tick now and then, and every
    // line after that worker's files would wait for it. The last worker
    // starts when the handing thread waits (workers_wait).
    if (pool->started < pool->planned.load(std::memory_order_relaxed) - 1 &&
        in_hand(pool) > static_cast<std::uint64_t>(pool->started))
        start_worker(pool);
    return 1;
}

std::uint64_t workers_finished(lane_workers* pool)
{
    return pool->finished.load(std::memory_order_acquire);
}

void workers_wait(lane_workers* pool, std::uint64_t finished)
{
    if (pool->on_caller) {
        // Files in hand are in the lanes or wait for them, so each round
        // brings the end of one nearer.
        worker* self = &pool->workers[0];
        while (pool->finished.load(std::memory_order_relaxed) < finished) {
            claim_files(self);
            if (self->active == 0)
                break;
            work_round(self);
        }
        return;
    }
    // The handing thread is about to wait: where it holds more files than
    // workers run (a hand-over starts one more at most), it starts them
    // now, when it has nothing else to do.
    while (pool->started < pool->planned.load(std::memory_order_relaxed) &&
           in_hand(pool) > static_cast<std::uint64_t>(pool->started))
        if (!start_worker(pool))
            break;
    for (int i = 0; i < spins_before_sleep; i++) {
        if (pool->finished.load(std::memory_order_acquire) >= finished)
            return;
        spin_pause();
    }
    mutex_lock(pool->lock);
    pool->wanted.store(finished);
    while (pool->finished.load() < finished)
        condition_wait(pool->work_done, pool->lock);
    pool->wanted.store(0);
    mutex_unlock(pool->lock);
}

void workers_stop(lane_workers* pool)
{
    if (pool->started > 0) {
        pool->stopping.store(true);
        mutex_lock(pool->lock);
        condition_wake_all(pool->work_ready);
        mutex_unlock(pool->lock);
        for (int w = 0; w < pool->started; w++)
            thread_join(pool->workers[w].thread);
    }
    if (pool->work_done != nullptr)
        condition_destroy(pool->work_done);
    if (pool->work_ready != nullptr)
        condition_destroy(pool->work_ready);
    if (pool->lock != nullptr)
        mutex_destroy(pool->lock);
    // The lanes' room is kept to the process's end, where the kernel takes
    // its pages back for less than an unmapping now, which makes every
    // processor that ran a worker flush its translations: a run ends right
    // after its pool, and that cost some 5 % of a run over a copy of
    // /usr/include. One room at most is kept so.
    std::free(room_kept_to_the_end);
    room_kept_to_the_end = pool->buffer_room;
    std::free(pool->slots);
    std::free(pool->workers);
    std::free(pool);
}
