// The file operations on POSIX systems: the hold on a file opened for
// reading, reads, the end test and the close, and the program's own
// executable. The output streams are in output.cpp.
#include "platform/platform.h"
#include "platform/posix/layer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Each open file's read position, kept here so that the end test needs
// nothing from the system but the file's size, and the size that the open
// saw, which serves the end test before the first read. The slot of a file
// is the one at its descriptor's number, so that many files may be open at
// once and each slot is touched only by the thread that works on its file
// (the driver hands a file to a reader and back under a lock of its own).
// The first slots are a table that starts as zeros, so that it takes no
// room in the executable, which the self-check reads whole on every run.
// A descriptor past them (a parent may leave thousands open) gets its slot
// in a page of slots made when the first such descriptor is opened: a
// page, once made, stays where it is until the process ends, so that a
// slot in it never moves under another thread. Pages are put in place with
// an atomic exchange, as two threads may open in one new page at once.
//
// A slot passes between threads with its descriptor's number: a reader
// closes a file while the main thread opens the next, and the system may
// give the new file the number just closed. The close lets go of the slot
// with a release store, and the open takes it with an acquire load, so
// that the open's writes come after every write of the file before.
struct tracked_file {
    bool in_use;  // the slot's descriptor is a file opened for reading
    off_t position;
    off_t size_at_open;
    bool read_since_open;
    // The last read gave 0 bytes.
    bool read_nothing;
    // The last read gave fewer bytes than it was asked for.
    bool read_short;
    // The file's size says nothing of its length: it ends where a read
    // gives 0 bytes.
    bool size_unknown;
};
constexpr int tracked_count = 4096;
tracked_file tracked_files[tracked_count];
// Pages of tracked_count slots for descriptors from tracked_count on:
// together with the table, every number up to 2^26, beyond the largest
// table of descriptors that Linux lets a process have by default
// (fs.nr_open, 2^20) many times over.
constexpr int page_count = (1 << 26) / tracked_count - 1;
std::atomic<tracked_file*> tracked_pages[page_count];

// A thread with a table of descriptors of its own (thread_own_descriptors)
// numbers its descriptors from 3 as the main thread does, so its handles
// carry a bit and the table's number over the descriptor's, which makes
// each handle of the run its own while it is open, and their slots are
// the thread's: such a handle never leaves the thread, and a number of its
// table needs no slot that another thread may hold. A table of its own
// starts nearly empty and holds no more than its thread's lanes and
// folders, far below own_slot_count; a descriptor past that is refused as
// one for want of descriptors.
constexpr int own_handle_bit = 1 << 30;
constexpr int own_slot_bits = 10;
constexpr int own_slot_count = 1 << own_slot_bits;
constexpr int own_table_limit = (own_handle_bit >> own_slot_bits) - 1;
thread_local tracked_file* own_slots = nullptr;
thread_local int own_table_number = 0;  // 1 and up
std::atomic<int> own_tables_made{0};
// The main thread's table, as a descriptor of this thread's: what
// take_from_main_table reaches the main thread's descriptors through.
thread_local int main_table = -1;
// Set by threads_may_own_descriptors on the main thread before any thread
// that may take a table of its own starts.
bool own_tables_allowed = false;

int fd_of(int handle)
{
    return (handle & own_handle_bit) != 0 ? handle & (own_slot_count - 1) : handle;
}

int own_handle(int fd)
{
    return own_handle_bit | own_table_number << own_slot_bits | fd;
}

// The slot of handle fd, in a page made now when make is set; null for a
// number outside every page, or when the page cannot be made.
tracked_file* slot_of(int fd, bool make)
{
    if (fd < 0)
        return nullptr;
    if ((fd & own_handle_bit) != 0)
        return own_slots != nullptr && own_handle(fd_of(fd)) == fd ? &own_slots[fd_of(fd)] : nullptr;
    if (fd < tracked_count)
        return &tracked_files[fd];
    const int page = fd / tracked_count - 1;
    if (page >= page_count)
        return nullptr;
    tracked_file* slots = tracked_pages[page].load(std::memory_order_acquire);
    if (slots == nullptr && make) {
        auto* made = static_cast<tracked_file*>(std::calloc(tracked_count, sizeof(tracked_file)));
        if (made == nullptr)
            return nullptr;
        if (tracked_pages[page].compare_exchange_strong(slots, made, std::memory_order_acq_rel))
            slots = made;
        else
            std::free(made);  // another thread made it first: slots holds its page
    }
    return slots != nullptr ? &slots[fd % tracked_count] : nullptr;
}

// The slot that holds the open file fd; null if none does.
tracked_file* tracked(int fd)
{
    tracked_file* slot = slot_of(fd, false);
    return slot != nullptr && slot->in_use ? slot : nullptr;
}

// True when fd lies on a file system whose files are made as they are
// read (the kernel's /proc and /sys and their kind): there a file's size
// is 0 or a page, whatever it holds.
bool size_is_made_up(int fd)
{
#if defined(__linux__)
    struct statfs fs;
    if (fstatfs(fd, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case 0x62656570:  // configfs, which linux/magic.h does not name
        return true;
    default:
        return false;
    }
#else
    (void)fd;
    return false;
#endif
}

// Takes the shared lock: true when it is held, or when the system has no
// lock to give for this file (a file system without locks, or none left to
// record it): the lock only keeps company with other programs that lock,
// and its absence must not make the file unreadable, so it is read
// without. False when another program holds an exclusive lock
// (EWOULDBLOCK), or for a refusal that no file system should give.
bool take_shared_lock(int fd)
{
    for (;;) {
        if (flock(fd, LOCK_SH | LOCK_NB) == 0)
            return true;
        switch (errno) {
        case EINTR:
            continue;
        case ENOLCK:
        case EOPNOTSUPP:
#if defined(ENOTSUP) && ENOTSUP != EOPNOTSUPP
        case ENOTSUP:
#endif
        case EINVAL:
            return true;
        default:
            // EWOULDBLOCK: held by another, exclusively.
            return false;
        }
    }
}

}  // namespace

int hold_for_reading(int fd, const struct stat* known)
{
    struct stat st;
    if (known != nullptr)
        st = *known;
    // A shared lock, not waited for. It keeps out no writer: on Linux a
    // program that writes without asking for a lock writes on. It only
    // meets other programs that lock: one that holds the file under an
    // exclusive lock keeps quex out, and one that asks for an exclusive
    // lock while quex reads waits or is refused.
    if ((known == nullptr && fstat(fd, &st) != 0) || !S_ISREG(st.st_mode) || !take_shared_lock(fd)) {
        close(fd);
        return -1;
    }
    // Without a slot the end test could not keep the rule of a file whose
    // size is made up, and a digest of nothing would stand for its bytes:
    // the open fails instead (memory for a page of slots ran out, or a
    // table of the thread's own holds more than its slots).
    const int handle = own_slots == nullptr ? fd : fd < own_slot_count ? own_handle(fd) : -1;
    tracked_file* slot = slot_of(handle, true);
    if (slot == nullptr) {
        const bool past_own = own_slots != nullptr;
        close(fd);
        errno = past_own ? EMFILE : ENOMEM;
        return -1;
    }
    // Taken from the close of the file that had the number before.
    (void)std::atomic_ref<bool>(slot->in_use).load(std::memory_order_acquire);
    *slot = {true, 0, st.st_size, false, false, false, false};
    // Only a file that says it is empty is asked where it lies: an
    // ordinary empty file is then still never read.
    slot->size_unknown = st.st_size == 0 && size_is_made_up(fd);
    return handle;
}

bool thread_owns_descriptors()
{
    return own_slots != nullptr;
}

int take_from_main_table(int fd)
{
#if defined(SYS_pidfd_getfd)
    if (main_table < 0) {
        errno = EMFILE;
        return -1;
    }
    // The descriptor comes close-on-exec, as every one of the layer's.
    return static_cast<int>(syscall(SYS_pidfd_getfd, main_table, fd, 0));
#else
    (void)fd;
    errno = ENOSYS;
    return -1;
#endif
}

bool threads_own_descriptors()
{
    return own_tables_allowed;
}

int threads_may_own_descriptors()
{
    // ThreadSanitizer takes a descriptor's number for one object across
    // the process, so two tables' files of one number would seem to race:
    // under it the threads share the process's table, and it sees every
    // hand-over of the pipeline all the same.
#if defined(__linux__) && defined(SYS_pidfd_open) && defined(SYS_pidfd_getfd) && defined(SYS_close_range) && \
    !defined(__SANITIZE_THREAD__)
    // A process's own descriptors are its threads' to take (no ptrace
    // permission is asked within a thread group), but a sandbox may forbid
    // the calls: tried once here, on descriptors that the test makes.
    const int process = static_cast<int>(syscall(SYS_pidfd_open, getpid(), 0));
    if (process < 0)
        return 0;
    const int copy = static_cast<int>(syscall(SYS_pidfd_getfd, process, process, 0));
    if (copy >= 0)
        close(copy);
    close(process);
    own_tables_allowed = copy >= 0;
#endif
    return own_tables_allowed ? 1 : 0;
}

int thread_own_descriptors()
{
#if defined(__linux__) && defined(SYS_pidfd_open) && defined(SYS_close_range)
    if (!own_tables_allowed || own_slots != nullptr)
        return own_slots != nullptr ? 1 : 0;
    const int number = own_tables_made.fetch_add(1, std::memory_order_relaxed) + 1;
    if (number > own_table_limit)
        return 0;
    auto* slots = static_cast<tracked_file*>(std::calloc(own_slot_count, sizeof(tracked_file)));
    if (slots == nullptr)
        return 0;
    // The thread's table becomes a copy of the process's first three
    // (standard input, output and error, which it never touches), and
    // nothing that the main thread opened stays open through it: a file
    // whose copy lived on here would keep its hold after the main thread
    // closed it.
    constexpr unsigned unshare_table = 1u << 1;  // CLOSE_RANGE_UNSHARE
    if (syscall(SYS_close_range, 3u, ~0u, unshare_table) != 0) {
        std::free(slots);
        return 0;
    }
    own_slots = slots;
    own_table_number = number;
    // Without it the thread reaches no folder of the searches: each of its
    // opens then fails as for want of descriptors, and its files go back
    // to the main thread, which opens them.
    main_table = static_cast<int>(syscall(SYS_pidfd_open, getpid(), 0));
    return 1;
#else
    return 0;
#endif
}

void thread_give_up_own_descriptors()
{
    // The table itself goes with the thread, and every descriptor in it.
    std::free(own_slots);
    own_slots = nullptr;
    main_table = -1;
}

int adopt_handle(int handle)
{
    if (own_slots == nullptr || (handle & own_handle_bit) != 0)
        return handle;
    const tracked_file* lent = tracked(handle);
    const int fd = take_from_main_table(handle);
    if (fd < 0)
        return errno == EMFILE || errno == ENFILE ? -3 : -1;
    tracked_file* slot = fd < own_slot_count ? &own_slots[fd] : nullptr;
    if (slot == nullptr || lent == nullptr) {
        close(fd);
        return lent == nullptr ? -1 : -3;
    }
    // The main thread opened the file and read nothing of it: the slot
    // goes on as it stands.
    *slot = *lent;
    return own_handle(fd);
}

int read_raw(int handle, void* buffer, unsigned count)
{
    ssize_t got;
    do
        got = read(fd_of(handle), buffer, count);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        return -1;
    if (tracked_file* file = tracked(handle)) {
        file->position += got;
        file->read_since_open = true;
        file->read_nothing = got == 0;
        file->read_short = static_cast<unsigned>(got) < count;
    }
    return static_cast<int>(got);
}

int at_eof(int handle)
{
    const tracked_file* file = handle >= 0 ? tracked(handle) : nullptr;
    if (file != nullptr && file->size_unknown)
        return file->read_nothing ? 1 : 0;
    if (file != nullptr && !file->read_since_open)
        return file->size_at_open > 0 ? 0 : 1;
    // A regular file's read gives less than it was asked for where it met
    // the end of the file. Past the size that the open saw, that is the
    // end, and the system need not be asked for the size again (as it is
    // after a full read, which may end just before a file grows).
    if (file != nullptr && file->read_short && file->position >= file->size_at_open)
        return 1;
    struct stat st;
    if (fstat(fd_of(handle), &st) != 0)
        return -1;
    if (S_ISCHR(st.st_mode))
        return 0;
    const off_t position = file != nullptr ? file->position : lseek(fd_of(handle), 0, SEEK_CUR);
    if (position < 0)
        return -1;
    if (position >= st.st_size)
        return 1;
    // Short of the size, and the last read gave nothing: the end has come
    // where the size of a made-up file said it would not. On any other file
    // system the size stands, and the file did not give all it holds.
    if (file != nullptr && file->read_nothing && size_is_made_up(fd_of(handle)))
        return 1;
    return 0;
}

int close_file(int handle)
{
    if (tracked_file* file = handle >= 0 ? tracked(handle) : nullptr)
        std::atomic_ref<bool>(file->in_use).store(false, std::memory_order_release);
    // On Linux the descriptor is gone even when close is interrupted.
    if (close(fd_of(handle)) != 0 && errno != EINTR)
        return -1;
    return 0;
}

int open_program_by_path(const char* argv0)
{
    // A bare name was found along PATH, not in the current folder: a file
    // of that name here may be another program altogether.
    if (argv0 == nullptr || std::strchr(argv0, '/') == nullptr)
        return -1;
    return open(argv0, O_RDONLY | O_CLOEXEC);
}

int open_own_executable(const char* argv0)
{
    int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fd = open_program_by_path(argv0);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}
