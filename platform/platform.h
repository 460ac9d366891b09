// The file services the driver needs of the system, as plain functions.
// One implementation file per system stands behind this header; the driver
// and the engines never touch the system themselves.
//
// Results follow one rule: 0 (or a count, or a handle) for success, -1 for
// failure. A failed call leaves nothing open behind it.
#pragma once

#include <cstddef>
#include <cstdint>

// platform_pattern_max: longest pattern that the search accepts, in bytes;
// a longer one matches nothing. Buffers sized from it never cut a pattern,
// a prefix or a path. platform_name_max: longest file name that a search
// can return, in bytes.
#if QUEX_REAL_MODE
// MS-DOS: a command tail holds at most 126 characters, a name is NAME.EXT.
constexpr std::size_t platform_pattern_max = 126;
constexpr std::size_t platform_name_max = 12;
#else
constexpr std::size_t platform_pattern_max = 4095;
// On Windows a name of 259 UTF-16 units takes up to three bytes a unit in
// UTF-8.
#if defined(_WIN32)
constexpr std::size_t platform_name_max = 3 * 259;
#else
constexpr std::size_t platform_name_max = 259;
#endif
#endif

// Attribute bits, as in a directory entry.
enum : std::uint8_t {
    attribute_read_only = 0x01,
    attribute_hidden = 0x02,
    attribute_system = 0x04,
    attribute_volume = 0x08,
    attribute_directory = 0x10,
    attribute_archive = 0x20,
};

// Filled by find_first and find_next for each entry found.
#if QUEX_REAL_MODE
// On MS-DOS the record is the system's own: the 43 bytes that its search
// writes into the disk transfer area.
struct __attribute__((packed)) find_record {
    std::uint8_t search_state[21];  // the system's, between find_first and find_next
    std::uint8_t file_attribute;
    std::uint16_t write_time;       // packed: hours << 11 | minutes << 5 | seconds / 2
    std::uint16_t write_date;       // packed: (year - 1980) << 9 | month << 5 | day
    std::uint32_t file_size;
    char file_name[platform_name_max + 1];  // NAME.EXT, zero-terminated
};
static_assert(sizeof(find_record) == 43);
#else
struct find_record {
    void* search_state;         // the system's, between find_first and find_next
    std::uint8_t file_attribute;
    std::uint16_t write_time;   // packed: hours << 11 | minutes << 5 | seconds / 2
    std::uint16_t write_date;   // packed: (year - 1980) << 9 | month << 5 | day
    std::int64_t file_size;
    char file_name[platform_name_max + 1];  // as stored, zero-terminated
};
#endif

// 'a' to 'z' become 'A' to 'Z'; every other byte stays.
void upcase_in_place(char* text);

// Skips leading blanks and considers at most platform_pattern_max bytes.
// drive: the first two characters when the second is ':', else empty (3
// bytes). directory: what follows up to and including the last '\' or '/'.
// name and extension: the rest, split at its last '.'. The last three need
// platform_pattern_max + 1 bytes each. On POSIX, where a name may hold '\',
// a pattern without wildcards that holds one and names an entry exactly as
// typed is split as the system splits a path: at its last '/', with
// nothing skipped and no drive (posix/search.cpp). The search of the same
// pattern that follows takes it the same way.
void split_path(const char* path, char* drive, char* directory, char* name, char* extension);

// 1 when name matches pattern, the last component of a search pattern,
// else 0. '*' matches any run of bytes, dots included, also none; '?'
// exactly one byte; every other byte itself, without regard to ASCII case.
// A pattern that ends in ".*" also matches names without a dot.
int name_matches(const char* pattern, const char* name);

// 0 with the first matching entry in record; -1 when nothing matches or the
// pattern cannot be searched; -2 when the search could not be carried out
// for want of memory, -3 (POSIX only) for want of descriptors, so that the
// run can say that it did not do all it was asked. Ordinary files are
// always found, read-only and archive ones included; the other entries
// only as attributes says:
// - POSIX: only regular files (and links to them) are ever found, never a
//   folder, whatever attributes holds. The hidden bit (0x02) adds the
//   names that begin with '.'; no entry counts as a system file.
// - Win32: as on MS-DOS, an entry is found only when attributes holds each
//   of its hidden (0x02), system (0x04) and folder (0x10) bits, so that a
//   folder is found when the folder bit is given. No label is ever found.
// - MS-DOS: the system's own search, with the same rule as on Win32.
int find_first(const char* pattern, unsigned attributes, find_record* record);
// 0 with the next entry in record; -1 when there is none (the search is
// then over and holds nothing any more).
int find_next(find_record* record);
// Whether the searches fill each record's write_time and write_date, as
// they do until told otherwise. A run that writes no extended line reads
// neither, and where the system keeps times in UTC each is a conversion to
// local time, the first of them a read of the time zone's file. Set before
// the first search; on MS-DOS the system fills them all the same.
void fill_write_times(int fill);

// Opens an existing regular file for reading only, untranslated, so that
// others may read it but should not write it while it is open. Handle, or
// -1. What keeps writers out, and which file a path opens, differ by
// system: each layer says so where it opens the file (posix/search.cpp,
// win32/files.cpp, dos/files.cpp).
int open_shared_read(const char* path);
// Reads up to count bytes from the current position: the count read (0 at
// the end of the file), or -1.
int read_raw(int handle, void* buffer, unsigned count);
// 1 when the position is at or beyond the file's size, 0 before it, -1 when
// the test fails; always 0 for a character device. The position is left as
// it was. On POSIX, a file of a file system that makes its sizes up (/proc,
// /sys) also ends where a read gives 0 bytes short of its size, and one
// that says it is empty ends only there; on Win32 the same holds for a
// file on a volume that the system cannot describe (wine's view of /proc
// and /sys).
int at_eof(int handle);
// 0 when closed, -1 on failure (the handle is gone either way).
int close_file(int handle);

#if !QUEX_REAL_MODE
// 1 when the last open_shared_read or find_first that failed did so for
// want of descriptors (the process's or the system's table was full), so
// that the same call may succeed once other files are closed; else 0.
// Asked right after the failure, on the thread that made the call.
int open_lacked_descriptors();
// Closes what the searches keep open for the patterns to come (POSIX: the
// folder of the last pattern and its listing, where no search or found
// entry holds them), for a run whose descriptors ran out while no file of
// its own was open; a later pattern opens them again. On Win32 nothing is
// kept.
void give_back_kept_descriptors();
#endif

#if !QUEX_REAL_MODE
// The entry that a search just yielded, kept so that another thread may
// open it later, as open_shared_read would open its path now: on POSIX a
// share of the searched folder's descriptor (the last to let go of it
// closes it, so that the next search moves on at once), the entry's stored
// name and the identity that the search saw; on Win32 the path in the form
// that the layer opens. Not on MS-DOS, which opens each file as it goes.
struct found_entry;
// Taken on the thread that searches, right after the search yielded the
// entry that path names (the path that the driver formed for it), with the
// record that the search filled. Null when memory runs out, or on POSIX
// when path is not the last entry that a search yielded: the caller then
// opens path itself. Once an entry has been taken, the POSIX search leaves
// each entry unopened as it yields it, for open_found to open, and an
// entry that its folder lists as a regular file unasked: its record then
// holds a size of -1, and the status comes with the open (or, where the
// entry is not taken, now, into record; where it is opened by its path
// through open_shared_read, then, into the record that it was yielded
// into).
found_entry* take_found_entry(const char* path, find_record* record);
// Opens the entry, on any thread, with open_shared_read's hold and its
// rule for which file opens: the very entry that the search yielded, in
// the folder that it read, even where that folder has been moved or
// another put at its name since; a file of another identity than the one
// the search looked at, or none, fails the open, and so does one that is
// no regular file where the search left the entry unasked. The status of
// the file opened then fills record's attributes, size and time. Handle,
// -1, or -3 when the open failed for want of descriptors (the same call
// may succeed once other files are closed). The entry stays the caller's.
int open_found(found_entry* entry, find_record* record);
// Lets go of the entry, on any thread.
void release_found_entry(found_entry* entry);
#endif

// Opens the program's own executable for reading, as the system records
// it; argv0 where the system keeps no such record (on POSIX only when it
// holds a '/': a bare name was found along PATH). Handle, or -1.
int open_own_executable(const char* argv0);

// Sets up standard output and standard error before the first write:
// standard error unbuffered; standard output unbuffered on a character
// device, otherwise fully buffered in 512-byte blocks. 1 when the driver
// is to hold standard output back itself in blocks that end at line ends
// (a file or a pipe), and hand them to write_output_block; 0 when
// standard output takes each write as it comes: a character device, where
// each line goes out at once, or a stream that makes such blocks itself
// (MS-DOS).
int prepare_output_streams();
#if !QUEX_REAL_MODE
// Writes count bytes that the driver held back, whole lines, to standard
// output: 0 when all went out, -1 when the stream failed. A signal that
// would end the run and comes meanwhile ends it once the line in hand has
// gone out, or where the sink does not take that line within a short
// wait, once that wait is over; the run then ends as the signal ends a
// program. A write holds such signals at most while a sink that is ready
// takes a piece, so that a reader that stops reading cannot keep the run
// from being stopped. POSIX: see posix/output.cpp; Win32: through stdio,
// where Ctrl+C runs a handler of its own.
int write_output_block(const char* bytes, std::size_t count);
#endif

#if !QUEX_REAL_MODE
// Threads, and the lock and the condition that they share work under (not
// on MS-DOS, which runs one program and one thread). Each create or start
// gives null when it cannot; destroy and join free what was made.

// The processors that this process may run on: 1 or more.
int processor_count();

struct platform_thread;
struct platform_mutex;
struct platform_condition;

// Whether threads started from now on may each take a table of
// descriptors of their own (thread_own_descriptors). Asked once, on the
// main thread, before the first such thread starts and before any entry
// is taken for one (take_found_entry): 1 on Linux where the system gives
// a thread a descriptor of another's table (pidfd_getfd), else 0.
int threads_may_own_descriptors();
// On a thread of the layer, at its start: from now on the thread's opens
// and closes take descriptors of a table of its own, so that they contend
// for no lock with other threads' (on Linux, threads that share a table
// queue on its lock, and past a few of them they open and close slower
// than one alone). 1 when the table is its own; 0 when it shares the
// process's, as every thread does where the system has no such table.
// Handles opened on such a thread serve it alone, and those that other
// threads opened reach it only through adopt_handle.
int thread_own_descriptors();
// A handle that the main thread opened, for the calling thread: where the
// thread shares the main thread's table, the same handle; else a handle of
// its own to the same open file (the hold goes with it), which this
// thread reads and closes, while the main thread still closes its own
// once this thread is done with the file. -1 when none could be had, -3
// for want of descriptors (as for open_found).
int adopt_handle(int handle);

// Starts body(argument) on a thread of its own; null when none can start.
platform_thread* thread_start(void (*body)(void*), void* argument);
// Waits until the thread's body has returned, then frees the thread.
void thread_join(platform_thread* thread);

platform_mutex* mutex_create();
void mutex_destroy(platform_mutex* mutex);
void mutex_lock(platform_mutex* mutex);
void mutex_unlock(platform_mutex* mutex);

platform_condition* condition_create();
void condition_destroy(platform_condition* condition);
// Lets go of mutex (which the caller holds) and waits until woken, then
// takes it again. It may also return without a wake: the caller tests
// what it waits for, in a loop.
void condition_wait(platform_condition* condition, platform_mutex* mutex);
// Wakes one thread that waits on the condition, if any does; every one.
void condition_wake_one(platform_condition* condition);
void condition_wake_all(platform_condition* condition);
#endif
