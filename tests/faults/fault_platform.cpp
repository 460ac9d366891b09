// A double of the platform layer's file operations for quex_faulty. Each
// operation forwards to the real POSIX layer (linked under real_ names)
// unless the environment says that this call of it is to fail:
//
//   QUEX_FAIL_FIND_FIRST, QUEX_FAIL_FIND_NEXT, QUEX_FAIL_OPEN,
//   QUEX_FAIL_READ, QUEX_FAIL_AT_EOF, QUEX_FAIL_CLOSE
//       calls of that operation that give -1: "3" or "2,5" (numbered from
//       1 over the whole run), or "*" for every call;
//   QUEX_SHORT_READ        read calls that deliver at most
//   QUEX_SHORT_READ_BYTES  bytes (1000 unless given), as a pipe or a
//                          network file system may;
//   QUEX_FIFO_BEFORE_OPEN  open calls before which the file at the path
//                          is replaced by a FIFO, as another program may do
//                          between the search and the open;
//   QUEX_TRUNCATE_BEFORE_READ  read calls before which the file being read
//   QUEX_TRUNCATE_TO           is cut to that many bytes (0 unless given),
//                              as another program may do between the end
//                              test and the read;
//   QUEX_EMPTY_READ        read calls that give 0 bytes and read nothing,
//                          as a file system whose sizes promise more than
//                          its files hold; the real layer makes the read
//                          (of 0 bytes), so that it sees it give nothing;
//   QUEX_GROW_BEFORE_READ  read calls before which the file being read
//   QUEX_GROW_BY           grows by that many bytes 'g' (100000 unless
//                          given), as another program may append to it
//                          between the end test and the read;
//   QUEX_ADD_BEFORE_FIND   find_first calls (one per pattern) before which
//   QUEX_ADD_PATH          the file at that path is made, holding "abc",
//                          as another program may do between two patterns;
//   QUEX_REMOVE_BEFORE_FIND    find_first calls before which the file at
//   QUEX_REMOVE_PATH           that path is removed;
//   QUEX_RENAME_BEFORE_FIND    find_first calls, and open calls, before
//   QUEX_RENAME_BEFORE_OPEN    which the renames of QUEX_RENAMES are made,
//   QUEX_RENAMES               in order: "from to from to ..." (rename(2),
//                              which puts a link or a folder in place of
//                              another at once, as mv -T does);
//   QUEX_NO_MEMORY_FOR_FIND    find_first calls that give -2, as a search
//                              whose listing finds no memory;
//   QUEX_EMFILE_OPEN       open calls that fail for want of descriptors,
//                          as where the process's table is full;
//   QUEX_EMFILE_ON_WORKERS every open that a worker thread makes fails for
//                          want of descriptors, and every open of the
//                          thread that runs the driver goes to the system,
//                          as where the descriptors that the workers would
//                          take are held by the main thread;
//   QUEX_LANES             N: three workers (or QUEX_WORKERS) of N lanes
//   QUEX_FAULT_LANE_FORM   each, through the lane form named (a row of
//                          the engines' tables: portable, chains-3, avx2,
//                          avx512-16 and so on, or avx512-simde where the
//                          tests built it; portable unless given), where
//                          without them the run has one worker of one lane
//                          (below);
//   QUEX_REAL_PROCESSORS   with QUEX_LANES: as many workers as the real
//                          layer counts processors (the affinity mask);
//   QUEX_RING_JOBS         with QUEX_LANES: the jobs that the pipeline's
//                          ring holds, so that a small tree fills it;
//   QUEX_GATE_BEFORE_OPEN  open calls before which the run waits at a
//   QUEX_GATE_REACHED      gate: it makes the file QUEX_GATE_REACHED, then
//   QUEX_GATE_OPENED       waits until the file QUEX_GATE_OPENED is there,
//                          so that a test can act on a run stopped at a
//                          point of its choosing;
//   QUEX_FAIL_THREAD_START thread starts that fail, as where the system
//                          lets no thread more start;
//   QUEX_THREAD_LOG        a file to which each thread start appends a
//                          line, "started" or "failed", so that a test can
//                          count the starts a run tried;
//   QUEX_DESCRIPTOR_LOG    a file to which each new peak of the process's
//                          open descriptors, counted after every open and
//                          every search call, is appended as a line.
//
// The opens are those of open_shared_read and of open_found (a worker's
// open of an entry that the search found), numbered together in the order
// they are made, and their faults before the open act on the path that the
// driver formed for the file. Reads, end tests and closes count only on
// the handles that the opens gave out: the self-check reads the executable through
// the same functions, and must neither be failed nor shift the count.
//
// Many files may be open at once, and the driver's workers read them on
// threads of their own: the plan is kept under a lock, and each handle
// knows its own path. The double gives the run one processor and lanes
// one wide, so that one worker reads one file after another, each to its
// end, and every call keeps the number that it has in the run that takes
// one file at a time.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

#include <cstdlib>
#include <cstring>

#include "driver/driver.h"
#include "driver/pipeline.h"
#include "engine/digest_engine.h"
#include "lanes/lanes.h"
#include "md4/md4.h"
#include "md5/md5.h"
#include "platform/platform.h"
#if QUEX_FAULT_SIMDE
#include "tests/lanes_simde.h"
#endif

int real_find_first(const char* pattern, unsigned attributes, find_record* record);
int real_find_next(find_record* record);
int real_open_shared_read(const char* path);
int real_read_raw(int handle, void* buffer, unsigned count);
int real_at_eof(int handle);
int real_close_file(int handle);
int real_open_lacked_descriptors();
found_entry* real_take_found_entry(const char* path, find_record* record);
int real_open_found(found_entry* entry, find_record* record);
void real_release_found_entry(found_entry* entry);
int real_processor_count();
int real_adopt_handle(int handle);
int real_thread_own_descriptors();
platform_thread* real_thread_start(void (*body)(void*), void* argument);

namespace {

enum operation : int {
    op_find_first,
    op_find_next,
    op_open,
    op_read,
    op_at_eof,
    op_close,
    op_short_read,
    op_fifo_before_open,
    op_truncate_before_read,
    op_empty_read,
    op_grow_before_read,
    op_add_before_find,
    op_remove_before_find,
    op_rename_before_find,
    op_rename_before_open,
    op_no_memory_for_find,
    op_thread_start,
    op_emfile_open,
    op_gate_before_open,
    op_count,
};

const char* const variable_names[op_count] = {
    "QUEX_FAIL_FIND_FIRST", "QUEX_FAIL_FIND_NEXT", "QUEX_FAIL_OPEN",
    "QUEX_FAIL_READ",       "QUEX_FAIL_AT_EOF",    "QUEX_FAIL_CLOSE",
    "QUEX_SHORT_READ",      "QUEX_FIFO_BEFORE_OPEN",
    "QUEX_TRUNCATE_BEFORE_READ", "QUEX_EMPTY_READ", "QUEX_GROW_BEFORE_READ",
    "QUEX_ADD_BEFORE_FIND", "QUEX_REMOVE_BEFORE_FIND",
    "QUEX_RENAME_BEFORE_FIND", "QUEX_RENAME_BEFORE_OPEN", "QUEX_NO_MEMORY_FOR_FIND",
    "QUEX_FAIL_THREAD_START", "QUEX_EMFILE_OPEN", "QUEX_GATE_BEFORE_OPEN",
};

// Enough for any test; a longer list is cut, which a test would notice.
constexpr int max_listed = 32;

struct fault_plan {
    int every[op_count];
    int listed_count[op_count];
    long listed[op_count][max_listed];
    long calls[op_count];
    unsigned short_read_bytes;
    long truncate_to;
    long grow_by;
    int ready;
    int lacked_descriptors;  // what the last failed open says
    bool emfile_on_workers;
    pthread_t driver_thread;  // the thread that read the plan: the driver's
};

fault_plan plan;
pthread_mutex_t plan_lock = PTHREAD_MUTEX_INITIALIZER;

// The handles that the opens gave out, each with the path that it was
// given (empty when too long to keep). A handle of a thread with a table
// of descriptors of its own is no small number, so they are looked for.
constexpr int max_handles = 1024;
struct open_handle {
    bool open;
    int handle;
    char path[PATH_MAX];
};
open_handle handles[max_handles];

open_handle* found_handle(int handle)
{
    if (handle < 0)
        return nullptr;
    for (open_handle& file : handles)
        if (file.open && file.handle == handle)
            return &file;
    return nullptr;
}

// Holds the plan's lock for one call of the double.
struct plan_hold {
    plan_hold() { pthread_mutex_lock(&plan_lock); }
    ~plan_hold() { pthread_mutex_unlock(&plan_lock); }
    plan_hold(const plan_hold&) = delete;
    plan_hold& operator=(const plan_hold&) = delete;
};

void read_plan()
{
    for (int op = 0; op < op_count; op++) {
        const char* text = std::getenv(variable_names[op]);
        if (text == nullptr)
            continue;
        if (std::strcmp(text, "*") == 0) {
            plan.every[op] = 1;
            continue;
        }
        while (*text != '\0' && plan.listed_count[op] < max_listed) {
            char* end;
            const long call = std::strtol(text, &end, 10);
            if (end == text)
                break;
            plan.listed[op][plan.listed_count[op]++] = call;
            text = *end == ',' ? end + 1 : end;
        }
    }
    plan.short_read_bytes = 1000;
    if (const char* bytes = std::getenv("QUEX_SHORT_READ_BYTES"))
        plan.short_read_bytes = static_cast<unsigned>(std::strtoul(bytes, nullptr, 10));
    if (const char* bytes = std::getenv("QUEX_TRUNCATE_TO"))
        plan.truncate_to = std::strtol(bytes, nullptr, 10);
    plan.grow_by = 100000;
    if (const char* bytes = std::getenv("QUEX_GROW_BY"))
        plan.grow_by = std::strtol(bytes, nullptr, 10);
    // The first call of the double comes from the driver's search, before
    // any worker starts.
    plan.emfile_on_workers = std::getenv("QUEX_EMFILE_ON_WORKERS") != nullptr;
    plan.driver_thread = pthread_self();
    plan.ready = 1;
}

// Counts this call of op; 1 when the plan picks it.
int picked(operation op)
{
    if (!plan.ready)
        read_plan();
    const long call = ++plan.calls[op];
    if (plan.every[op])
        return 1;
    for (int i = 0; i < plan.listed_count[op]; i++)
        if (plan.listed[op][i] == call)
            return 1;
    return 0;
}

// Appends plan.grow_by bytes 'g' to the file at path; false if it cannot.
bool grow(const char* path)
{
    const int fd = open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        return false;
    char piece[4096];
    std::memset(piece, 'g', sizeof piece);
    bool grown = true;
    for (long left = plan.grow_by; left > 0 && grown;) {
        const long size = left < static_cast<long>(sizeof piece) ? left : static_cast<long>(sizeof piece);
        grown = write(fd, piece, static_cast<std::size_t>(size)) == size;
        left -= size;
    }
    return close(fd) == 0 && grown;
}

// Makes the renames of QUEX_RENAMES; a test that asked for them must not
// pass without them.
void rename_as_planned()
{
    const char* text = std::getenv("QUEX_RENAMES");
    if (text == nullptr)
        std::abort();
    char names[2][PATH_MAX];
    int have = 0;
    while (*text != '\0') {
        while (*text == ' ')
            text++;
        std::size_t size = 0;
        while (text[size] != '\0' && text[size] != ' ')
            size++;
        if (size == 0)
            break;
        if (size >= PATH_MAX)
            std::abort();
        std::memcpy(names[have], text, size);
        names[have][size] = '\0';
        text += size;
        if (++have == 2) {
            if (rename(names[0], names[1]) != 0)
                std::abort();
            have = 0;
        }
    }
    if (have != 0)
        std::abort();
}

// Counts the descriptors open now (under the plan's lock) and appends the
// count to QUEX_DESCRIPTOR_LOG when it is a new peak.
long descriptor_peak = 0;
// The threads whose descriptors are a table of their own, besides the
// main thread's, which /proc/self/fd lists.
constexpr int max_own_tables = 64;
pid_t own_table_threads[max_own_tables];
int own_table_thread_count = 0;

// The descriptors in the table that path lists, less the one that this
// listing itself takes where it lies in that table.
long count_table(const char* path, bool listing_here)
{
    DIR* listing = opendir(path);
    if (listing == nullptr)
        return 0;  // a thread that has ended
    long count = 0;
    while (const dirent* entry = readdir(listing))
        if (entry->d_name[0] != '.')
            count++;
    closedir(listing);
    return listing_here ? count - 1 : count;
}

void note_descriptors()
{
    const char* log = std::getenv("QUEX_DESCRIPTOR_LOG");
    if (log == nullptr)
        return;
    const pid_t self = gettid();
    bool own = false;
    long count = 0;
    for (int t = 0; t < own_table_thread_count; t++) {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%d/fd", static_cast<int>(own_table_threads[t]));
        count += count_table(path, own_table_threads[t] == self);
        own = own || own_table_threads[t] == self;
    }
    count += count_table("/proc/self/fd", !own);
    if (count <= descriptor_peak)
        return;
    descriptor_peak = count;
    char line[32];
    const int size = std::snprintf(line, sizeof line, "%ld\n", count);
    const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, line, static_cast<std::size_t>(size)) != size)
        std::abort();
    close(fd);
}

}  // namespace

int find_first(const char* pattern, unsigned attributes, find_record* record)
{
    const plan_hold hold;
    plan.lacked_descriptors = 0;
    // Every list numbers the same calls: every find_first of the run.
    const int add = picked(op_add_before_find);
    const int remove = picked(op_remove_before_find);
    const int no_memory = picked(op_no_memory_for_find);
    if (picked(op_rename_before_find))
        rename_as_planned();
    if (add) {
        const char* path = std::getenv("QUEX_ADD_PATH");
        const int fd = path != nullptr ? open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644) : -1;
        if (fd < 0 || write(fd, "abc", 3) != 3)
            std::abort();  // a test that asked for a new file must not pass without one
        close(fd);
    }
    if (remove) {
        const char* path = std::getenv("QUEX_REMOVE_PATH");
        if (path == nullptr || unlink(path) != 0)
            std::abort();
    }
    if (picked(op_find_first) || no_memory) {
        record->search_state = nullptr;
        return no_memory ? -2 : -1;
    }
    const int found = real_find_first(pattern, attributes, record);
    note_descriptors();
    plan.lacked_descriptors = found != 0 && real_open_lacked_descriptors();
    return found;
}

int find_next(find_record* record)
{
    const plan_hold hold;
    if (picked(op_find_next)) {
        // A failed search is over: let the real one run out, so that it
        // holds nothing any more, as the layer promises.
        while (real_find_next(record) == 0) {
        }
        return -1;
    }
    const int found = real_find_next(record);
    note_descriptors();
    return found;
}

namespace {

// The found entries taken and not yet let go of, each with the path that
// the driver formed for it, which the faults before an open need.
constexpr int max_entries = 1024;
struct taken_entry {
    found_entry* entry;
    char path[PATH_MAX];
};
taken_entry entries[max_entries];

taken_entry* entry_record(const found_entry* entry)
{
    for (taken_entry& taken : entries)
        if (taken.entry == entry)
            return &taken;
    return nullptr;
}

// Makes the file QUEX_GATE_REACHED, then waits until the file
// QUEX_GATE_OPENED is there (a minute at most, so that no run is left
// behind by a test that failed), in sleeps that a signal ends as it ends
// any wait of the run.
void wait_at_gate()
{
    const char* reached = std::getenv("QUEX_GATE_REACHED");
    const char* opened = std::getenv("QUEX_GATE_OPENED");
    if (reached == nullptr || opened == nullptr)
        std::abort();
    const int fd = open(reached, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        std::abort();
    close(fd);
    struct stat st;
    for (int wait = 0; wait < 6000 && stat(opened, &st) != 0; wait++)
        usleep(10000);
}

// The faults that come before an open, by the open's number: the path's
// file replaced by a FIFO, renames, a wait at the gate. 1 when the open
// itself is to fail.
int before_open(const char* path)
{
    if (picked(op_gate_before_open))
        wait_at_gate();
    if (picked(op_rename_before_open))
        rename_as_planned();
    if (picked(op_fifo_before_open)) {
        unlink(path);
        mkfifo(path, 0644);
    }
    return picked(op_open);
}

// Notes a handle given out with the path it opened.
void note_handle(int handle, const char* path)
{
    open_handle* file = nullptr;
    for (open_handle& free_one : handles)
        if (!free_one.open) {
            file = &free_one;
            break;
        }
    if (file == nullptr)
        std::abort();  // more open at once than any test opens
    file->open = true;
    file->handle = handle;
    if (std::strlen(path) < sizeof file->path)
        std::strcpy(file->path, path);
    else
        file->path[0] = '\0';
}

}  // namespace

int open_shared_read(const char* path)
{
    const plan_hold hold;
    plan.lacked_descriptors = 0;
    if (before_open(path))
        return -1;
    if (picked(op_emfile_open)) {
        plan.lacked_descriptors = 1;
        return -1;
    }
    const int handle = real_open_shared_read(path);
    note_descriptors();
    if (handle < 0) {
        plan.lacked_descriptors = real_open_lacked_descriptors();
        return handle;
    }
    note_handle(handle, path);
    return handle;
}

found_entry* take_found_entry(const char* path, find_record* record)
{
    const plan_hold hold;
    found_entry* entry = real_take_found_entry(path, record);
    note_descriptors();
    if (entry == nullptr)
        return nullptr;
    taken_entry* slot = entry_record(nullptr);
    if (slot == nullptr || std::strlen(path) >= sizeof slot->path)
        std::abort();  // more in hand, or longer, than any test makes
    slot->entry = entry;
    std::strcpy(slot->path, path);
    return entry;
}

// Counts with open_shared_read: the opens of a run keep their numbers
// whichever thread makes them. QUEX_EMFILE_OPEN picks opens that fail for
// want of descriptors, as where the process's table is full.
int open_found(found_entry* entry, find_record* record)
{
    const plan_hold hold;
    taken_entry* slot = entry_record(entry);
    if (slot == nullptr)
        std::abort();
    if (before_open(slot->path))
        return -1;
    if (picked(op_emfile_open) || (plan.emfile_on_workers && !pthread_equal(pthread_self(), plan.driver_thread)))
        return -3;
    const int handle = real_open_found(entry, record);
    note_descriptors();
    if (handle >= 0)
        note_handle(handle, slot->path);
    return handle;
}

void release_found_entry(found_entry* entry)
{
    {
        const plan_hold hold;
        if (taken_entry* slot = entry_record(entry))
            slot->entry = nullptr;
    }
    real_release_found_entry(entry);
}

// A worker's own handle for a file that the driver's thread opened: the
// file's reads and its one counted close go through it from now on, as
// they would through the first handle in the run of one file at a time.
int adopt_handle(int handle)
{
    const int own = real_adopt_handle(handle);
    if (own == handle || own < 0)
        return own;
    const plan_hold hold;
    if (open_handle* file = found_handle(handle)) {
        file->open = false;
        note_handle(own, file->path);
    }
    return own;
}

// Counted with the main thread's in the peaks of QUEX_DESCRIPTOR_LOG.
int thread_own_descriptors()
{
    const int own = real_thread_own_descriptors();
    if (own != 0) {
        const plan_hold hold;
        if (own_table_thread_count == max_own_tables)
            std::abort();  // more workers than any test starts
        own_table_threads[own_table_thread_count++] = gettid();
    }
    return own;
}

int open_lacked_descriptors()
{
    const plan_hold hold;
    return plan.lacked_descriptors;
}

int read_raw(int handle, void* buffer, unsigned count)
{
    const open_handle* file;
    {
        const plan_hold hold;
        file = found_handle(handle);
        if (file != nullptr) {
            // Every list numbers the same calls: every read of a found file.
            const int fail = picked(op_read);
            const int shorten = picked(op_short_read);
            const int cut = picked(op_truncate_before_read);
            const int empty = picked(op_empty_read);
            const int lengthen = picked(op_grow_before_read);
            if (fail)
                return -1;
            if (empty)
                return real_read_raw(handle, buffer, 0);
            if (cut && (file->path[0] == '\0' || truncate(file->path, plan.truncate_to) != 0))
                return -1;  // a test that asked for a cut must not pass without one
            if (lengthen && (file->path[0] == '\0' || !grow(file->path)))
                return -1;  // nor one that asked for growth
            if (shorten && count > plan.short_read_bytes)
                count = plan.short_read_bytes;
        }
    }
    return real_read_raw(handle, buffer, count);
}

int at_eof(int handle)
{
    {
        const plan_hold hold;
        if (found_handle(handle) != nullptr && picked(op_at_eof))
            return -1;
    }
    return real_at_eof(handle);
}

int close_file(int handle)
{
    bool counted;
    {
        const plan_hold hold;
        open_handle* file = found_handle(handle);
        counted = file != nullptr;
        if (file != nullptr)
            file->open = false;
    }
    // The handle is gone either way, as with a real failed close.
    const int result = real_close_file(handle);
    if (!counted)
        return result;
    const plan_hold hold;
    return picked(op_close) ? -1 : result;
}

// The lane form that QUEX_FAULT_LANE_FORM names: a row of each engine's
// table, or the AVX-512F form built over SIMDe (its rows), which runs on
// any x86-64 processor. Each engine's lanes then take that form alone, at
// every lane count, in calls of up to width lanes.
namespace {

// Puts the rows in force for the engine, at the width; false where the
// build has no such form or this machine cannot run it.
bool force_lane_rows(const digest_engine* engine, const lane_form* const* rows, int count, int width)
{
    lane_choice* choice = engine->lanes;
    for (int i = 0; i < count; i++) {
        if (rows[i] == nullptr || (rows[i]->needs & ~processor_lane_features()) != 0)
            return false;
        choice->forms[i] = rows[i];
    }
    choice->count = count;
    choice->width = width;
    return true;
}

bool force_lane_form(const char* name, int width)
{
    const digest_engine* const engines[] = {&md5_digest_engine, &md4_digest_engine};
#if QUEX_FAULT_SIMDE
    if (std::strcmp(name, "avx512-simde") == 0) {
        const lane_form* const md5_rows[] = {&md5_lanes_avx512_rows_simde[0], &md5_lanes_avx512_rows_simde[1],
                                             &md5_lanes_avx512_rows_simde[2]};
        const lane_form* const md4_rows[] = {&md4_lanes_avx512_rows_simde[0], &md4_lanes_avx512_rows_simde[1],
                                             &md4_lanes_avx512_rows_simde[2]};
        return force_lane_rows(engines[0], md5_rows, 3, width) && force_lane_rows(engines[1], md4_rows, 3, width);
    }
#endif
    for (const digest_engine* engine : engines) {
        const lane_form* const row = lane_form_named(engine, name);
        if (!force_lane_rows(engine, &row, 1, width))
            return false;
    }
    return true;
}

}  // namespace

// One worker with one lane: see the note at the top. QUEX_LANES=N asks
// instead for three workers (or QUEX_WORKERS) of N lanes each, through the
// form of QUEX_FAULT_LANE_FORM, so that the whole-run tests see files side
// by side, and the same form at the same width, on any machine. A form
// takes up to its own width at a time and more lanes in further calls, so
// every width up to the maximum suits every form. A form that this build
// or machine lacks stops the run, so that no test passes through a form it
// did not ask for. The forms come through the driver's own seam, which
// quex_faulty links in place of the driver's (lane_selection.cpp); the
// count of workers through the layer's.
void select_lane_form()
{
    const char* lanes = std::getenv("QUEX_LANES");
    if (lanes == nullptr) {
        force_lane_form("portable", 1);
        return;
    }
    const char* name = std::getenv("QUEX_FAULT_LANE_FORM");
    const int width = std::atoi(lanes);
    if (width < 1 || width > digest_lanes_max) {
        std::fprintf(stderr, "quex_faulty: QUEX_LANES=%s is no width\n", lanes);
        std::exit(3);
    }
    if (name == nullptr)
        name = "portable";
    if (!force_lane_form(name, width)) {
        std::fprintf(stderr, "quex_faulty: no lane form %s here\n", name);
        std::exit(3);
    }
    if (const char* jobs = std::getenv("QUEX_RING_JOBS"))
        pipeline_ring_jobs = static_cast<std::size_t>(std::atoi(jobs));
}

int processor_count()
{
    if (std::getenv("QUEX_LANES") == nullptr)
        return 1;
    if (std::getenv("QUEX_REAL_PROCESSORS") != nullptr)
        return real_processor_count();
    const char* workers = std::getenv("QUEX_WORKERS");
    return workers != nullptr ? std::atoi(workers) : 3;
}

platform_thread* thread_start(void (*body)(void*), void* argument)
{
    int fail;
    {
        const plan_hold hold;
        fail = picked(op_thread_start);
    }
    platform_thread* thread = fail ? nullptr : real_thread_start(body, argument);
    if (const char* log = std::getenv("QUEX_THREAD_LOG")) {
        const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        const char* line = thread != nullptr ? "started\n" : "failed\n";
        if (fd < 0 || write(fd, line, std::strlen(line)) != static_cast<ssize_t>(std::strlen(line)))
            std::abort();  // a test that counts the starts must not pass without them
        close(fd);
    }
    return thread;
}
