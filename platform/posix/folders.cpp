// Folders on POSIX systems: a pattern's folder part resolved to an open
// folder, and the listings of the folders searched last, kept with an
// index for later patterns in the same folders.
//
// Each folder on the way is first tried by its name as typed, which takes
// search permission alone; only where no folder has that name is the
// parent listed, to pick the first folder in byte order whose name matches
// without regard to case. Such a folder must be readable.
//
// Each pattern resolves its folder part as the folders stand when it is
// taken. The folder of the last pattern is kept open, but it serves the
// next pattern of the same folder part only while a walk would find it
// again: the path of the names that the walk took still leads to that very
// folder (one stat, whose status then also tells whether the kept listing
// still holds), and each folder in which the case-blind rule picked a
// name keeps the identity and change time it had (one stat more for each
// such pick, trusted on the same terms as a listing, below). Otherwise,
// after a rename, a link swapped, or a folder of the typed name made
// beside the case variant that was picked, the part is walked again. A
// bare name (no folder part) needs no check: the current folder stays
// itself.
//
// A run handed many names of one folder (xargs) lists that folder once: the
// listing is kept, and taken again while the folder has the identity and
// the change time that it had when it was read. So are the listings of a
// few folders searched before it, which a tree handed over by find comes
// back to after each subfolder. That holds only where the
// file system gives a folder a new change time whenever an entry comes or
// goes, which the kernel's own file systems (/proc, /sys, cgroups) do not:
// a listing is kept only on file systems known to do it. They stamp times
// from a clock that moves in steps (a kernel tick, a second, two seconds on
// FAT), so a folder changed within a step of its listing could change again
// without a new change time; a listing is taken again only when its
// folder's change time lay a safe margin before the read began.
//
// The index of a kept listing, which finds the names of later patterns in
// it, is the name index's (name_index.cpp).
//
// Everything here lives in fixed buffers or on the C heap: the layer needs
// nothing of the C++ run-time's library.
#include "platform/posix/layer.h"
#include "platform/path_text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Longer than any file system's step of time stamps (FAT's two seconds).
constexpr time_t change_time_margin = 3;

// Grows a heap array to hold at least needed elements; false when memory
// runs out (the array is then as it was).
template <typename T>
bool reserve(T** items, std::size_t* capacity, std::size_t needed)
{
    if (needed <= *capacity)
        return true;
    std::size_t grown = *capacity < 64 ? 64 : *capacity * 2;
    if (grown < needed)
        grown = needed;
    void* moved = std::realloc(*items, grown * sizeof(T));
    if (moved == nullptr)
        return false;
    *items = static_cast<T*>(moved);
    *capacity = grown;
    return true;
}

// Each name goes in after a byte that holds the type its entry gave.
bool add_name(folder_listing* listing, const char* name, std::size_t size, unsigned char type)
{
    if (listing->size + size + 2 > UINT32_MAX ||
        !reserve(&listing->bytes, &listing->capacity, listing->size + size + 2))
        return false;
    listing->bytes[listing->size] = static_cast<char>(type);
    std::memcpy(listing->bytes + listing->size + 1, name, size + 1);
    listing->count++;
    listing->size += size + 2;
    return true;
}

void free_listing(folder_listing* listing)
{
    if (listing->folder != nullptr)
        let_go_of_listing_folder(listing);
    else if (listing->fd >= 0)
        close(listing->fd);
    std::free(listing->bytes);
    std::free(listing->slots);
    std::free(listing);
}

// True when the file system of fd is known to give a folder a new change
// time whenever an entry is added, removed or renamed in it.
bool stamps_folder_changes(int fd)
{
#if defined(__linux__)
    struct statfs fs;
    if (fstatfs(fd, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 share it
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case 0x3153464a:  // JFS
    case REISERFS_SUPER_MAGIC:
    case 0x2fc12fc1:  // ZFS
    // An overlay's merged folder shows the change time of its upper folder,
    // in which every change made through the overlay is made.
    case OVERLAYFS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
#else
    (void)fd;
    return false;
#endif
}

// A folder's entries, read from the system in blocks: the C library's
// directory stream would cost three calls more for each folder (a status,
// and two to check and set the descriptor's flags). The folders are listed
// on the search's thread alone, so one block serves them all.
struct entry_reader {
    int fd;
    std::size_t at;
    std::size_t end;
};

alignas(8) unsigned char entry_block[32768];

// Where the name of a record starts, as the system lays the record out:
// inode, offset, record length, type, name.
constexpr std::size_t record_name_at = 19;

// The folder opened for reading on a descriptor of its own, so that the
// folder's descriptor stays free for lookups; -1 if it cannot be.
int open_entries(int folder_fd, entry_reader* reader)
{
    reader->fd = openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    reader->at = 0;
    reader->end = 0;
    return reader->fd;
}

// The next entry's name and type; false at the end, with errno 0, or when
// a read fails, with its error. A record that the system laid out wrong
// ends the reading as a failed read (EIO), never as the end.
bool next_entry(entry_reader* reader, const char** name, std::size_t* size, unsigned char* type)
{
    if (reader->at == reader->end) {
        const ssize_t got = getdents64(reader->fd, entry_block, sizeof entry_block);
        if (got <= 0) {
            if (got == 0)
                errno = 0;
            return false;
        }
        reader->at = 0;
        reader->end = static_cast<std::size_t>(got);
    }
    const unsigned char* record = entry_block + reader->at;
    const std::size_t left = reader->end - reader->at;
    std::uint16_t length = 0;
    if (left > record_name_at)
        std::memcpy(&length, record + 16, sizeof length);
    const std::size_t name_room = length > record_name_at ? length - record_name_at : 0;
    const char* text = reinterpret_cast<const char*>(record + record_name_at);
    const void* name_end = name_room == 0 || length > left ? nullptr : std::memchr(text, '\0', name_room);
    if (name_end == nullptr) {
        reader->at = reader->end;
        errno = EIO;
        return false;
    }
    reader->at += length;
    *name = text;
    *size = static_cast<std::size_t>(static_cast<const char*>(name_end) - text);
    *type = record[18];
    return true;
}

// Reads the folder of status now (taken from folder_fd before this call)
// whole; null if it cannot be read, memory runs out or the descriptors do
// (a listing cut short would leave files out as if they were not there),
// and then *failure holds the error of the call that failed: ENOMEM for
// memory, EMFILE or ENFILE for descriptors. The status stands for the
// folder's as the reading begins: opened through folder_fd, "." is that
// folder, and a change after the status gives it a change time other than
// the one the listing keeps.
folder_listing* read_listing(int folder_fd, const struct stat& now, int* failure)
{
    *failure = 0;
    timespec began{};
    clock_gettime(CLOCK_REALTIME, &began);
    entry_reader reader;
    if (open_entries(folder_fd, &reader) < 0) {
        *failure = errno;
        return nullptr;
    }
    auto* listing = static_cast<folder_listing*>(std::calloc(1, sizeof(folder_listing)));
    bool complete = listing != nullptr;
    if (!complete) {
        *failure = ENOMEM;
    } else {
        listing->fd = -1;
        listing->device = now.st_dev;
        listing->inode = now.st_ino;
        listing->changed = now.st_ctim;
        listing->settled = now.st_ctim.tv_sec <= began.tv_sec - change_time_margin;
    }
    while (complete) {
        const char* name;
        std::size_t size;
        unsigned char type;
        // A read that fails is no end: a folder read only in part would
        // leave files out as if they were not there.
        if (!next_entry(&reader, &name, &size, &type)) {
            complete = errno == 0;
            if (!complete)
                *failure = errno;
            break;
        }
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || size > platform_name_max)
            continue;
        // Types the entry itself gives away spare a stat; links and
        // unknown types are looked at when they are yielded.
        if (type == DT_DIR || type == DT_FIFO || type == DT_SOCK || type == DT_CHR || type == DT_BLK)
            continue;
        complete = add_name(listing, name, size, type);
        if (!complete)
            *failure = ENOMEM;
    }
    // The listing keeps a copy of the descriptor that it was read through,
    // which then closes: a search takes three descriptors at once and
    // holds two, so that one is left for the open of an entry found by
    // the pattern before, which a worker may be making meanwhile (and
    // would give up, were no descriptor free and no other file open).
    if (complete) {
        listing->fd = fcntl(reader.fd, F_DUPFD_CLOEXEC, 0);
        complete = listing->fd >= 0;
        if (!complete)
            *failure = errno;
    }
    close(reader.fd);
    if (complete) {
        listing->folder = static_cast<shared_folder*>(std::malloc(sizeof(shared_folder)));
        complete = listing->folder != nullptr;
        if (complete) {
            new (&listing->folder->users) std::atomic<int>(1);
            listing->folder->fd = listing->fd;
            listing->folder->serial = next_folder_serial();
            shared_folder_count.fetch_add(1, std::memory_order_relaxed);
        } else {
            *failure = ENOMEM;
        }
    }
    if (!complete) {
        if (listing != nullptr)
            free_listing(listing);
        return nullptr;
    }
    return listing;
}

// Whether a listing may serve again while its folder keeps the identity
// and change time it had; the file system is asked, through the listing's
// own descriptor, only of a settled listing, and once.
bool is_trusted(folder_listing* listing)
{
    if (!listing->settled)
        return false;
    if (!listing->file_system_asked) {
        listing->file_system_stamps = stamps_folder_changes(listing->fd);
        listing->file_system_asked = true;
    }
    return listing->file_system_stamps;
}

// The listing kept for the next pattern; the layer holds it once.
folder_listing* kept_listing = nullptr;

// Listings of folders searched before the kept one, most recent first,
// put aside without a descriptor: a tree handed over by find comes back
// to a folder after each of its subfolders, and a large folder would be
// read again each time. One is taken up again, on a new descriptor of the
// folder, on the terms of the kept listing: its folder has the identity
// and the change time that it had when it was read. Each holds no
// descriptor, so that none of them counts against the run's limit, and
// together they hold a bounded amount of memory.
constexpr int max_resting = 16;
constexpr std::size_t max_resting_bytes = std::size_t{4} << 20;
folder_listing* resting[max_resting];
int resting_count = 0;

std::size_t listing_bytes(const folder_listing* listing)
{
    return listing->capacity + listing->slot_count * sizeof(std::uint32_t);
}

// Puts aside a trusted listing that no search holds, giving up its share
// of its folder; the oldest go where there would be too many or too much.
void put_to_rest(folder_listing* listing)
{
    let_go_of_listing_folder(listing);
    listing->fd = -1;
    if (resting_count == max_resting)
        free_listing(resting[--resting_count]);
    for (int i = resting_count; i > 0; i--)
        resting[i] = resting[i - 1];
    resting[0] = listing;
    resting_count++;
    std::size_t bytes = 0;
    for (int i = 0; i < resting_count; i++) {
        bytes += listing_bytes(resting[i]);
        if (bytes > max_resting_bytes) {
            for (int j = i; j < resting_count; j++)
                free_listing(resting[j]);
            resting_count = i;
            break;
        }
    }
}

bool same_folder_unchanged(const folder_listing* listing, const struct stat& st)
{
    return st.st_dev == listing->device && st.st_ino == listing->inode &&
           st.st_ctim.tv_sec == listing->changed.tv_sec && st.st_ctim.tv_nsec == listing->changed.tv_nsec;
}

// The resting listing of the folder of status now, taken out of the rest
// with a share of a new descriptor of folder_fd; null when none rests or
// (with *failure set) when no descriptor or memory is to be had.
folder_listing* take_up_resting(int folder_fd, const struct stat& now, int* failure)
{
    int at = 0;
    while (at < resting_count && !same_folder_unchanged(resting[at], now))
        at++;
    if (at == resting_count)
        return nullptr;
    folder_listing* listing = resting[at];
    auto* folder = static_cast<shared_folder*>(std::malloc(sizeof(shared_folder)));
    int fd = folder == nullptr ? -1 : fcntl(folder_fd, F_DUPFD_CLOEXEC, 0);
    // As many descriptors at once as a reading of the folder takes (its
    // own and the one kept), so that under a low limit a listing taken up
    // again leaves as many to the files' opens as one read afresh.
    const int spare = fd < 0 ? -1 : fcntl(folder_fd, F_DUPFD_CLOEXEC, 0);
    if (spare < 0 && fd >= 0) {
        const int error = errno;
        close(fd);
        fd = -1;
        errno = error;
    }
    if (fd < 0) {
        *failure = folder == nullptr ? ENOMEM : errno;
        std::free(folder);
        return nullptr;
    }
    close(spare);
    new (&folder->users) std::atomic<int>(1);
    folder->fd = fd;
    folder->serial = next_folder_serial();
    shared_folder_count.fetch_add(1, std::memory_order_relaxed);
    listing->folder = folder;
    listing->fd = fd;
    resting_count--;
    for (int i = at; i < resting_count; i++)
        resting[i] = resting[i + 1];
    return listing;
}

bool is_folder(int folder_fd, const char* name)
{
    struct stat st;
    return fstatat(folder_fd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(int folder_fd, const char* name)
{
    struct stat st;
    return fstatat(folder_fd, name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

// Copies into found the first entry of the folder, in byte order, whose
// name equals name[0, size) without regard to case and which passes
// wanted; false if there is none.
bool find_ignoring_case(int folder_fd, const char* name, std::size_t size, bool (*wanted)(int, const char*),
                        char (&found)[platform_name_max + 1])
{
    if (size > platform_name_max)
        return false;
    entry_reader reader;
    if (open_entries(folder_fd, &reader) < 0)
        return false;
    bool any = false;
    const char* entry;
    std::size_t entry_size;
    unsigned char type;
    while (next_entry(&reader, &entry, &entry_size, &type)) {
        // Of the candidates that pass, the first in byte order.
        if (!same_ignoring_case(entry, name, size) || (any && std::strcmp(entry, found) >= 0))
            continue;
        if (wanted(folder_fd, entry)) {
            std::memcpy(found, entry, size + 1);
            any = true;
        }
    }
    // A folder read only in part may hold the first match unread.
    const bool read_whole = errno == 0;
    close(reader.fd);
    return any && read_whole;
}

// How a component of a folder part was taken: by its typed name, or by the
// case-blind rule, and then with the status of the folder that held it as
// it was before that folder was looked at.
struct component_pick {
    bool blind;
    // The folder stamps its changes and had not changed for a safe margin
    // before it was looked at: while its change time stays, so does the
    // pick.
    bool trusted;
    struct stat parent;
};

// Opens the component name[0, size) below folder_fd: the exact name if it
// passes wanted, else the first match without regard to case. -1 if none.
// The name taken goes to taken (size bytes) unless it is null, and how it
// was taken to pick unless that is null.
int open_component(int folder_fd, const char* name, std::size_t size, bool (*wanted)(int, const char*),
                   int flags, char* taken, component_pick* pick)
{
    if (pick != nullptr) {
        // Before the first look, so that any change from here on gives the
        // folder another change time.
        timespec began{};
        clock_gettime(CLOCK_REALTIME, &began);
        pick->blind = false;
        pick->trusted = fstat(folder_fd, &pick->parent) == 0 &&
                        pick->parent.st_ctim.tv_sec <= began.tv_sec - change_time_margin &&
                        stamps_folder_changes(folder_fd);
    }
    char exact[platform_pattern_max + 1];
    std::memcpy(exact, name, size);
    exact[size] = '\0';
    const int fd = openat(folder_fd, exact, flags);
    if (fd >= 0 || (errno != ENOENT && errno != ENOTDIR && errno != ELOOP)) {
        if (taken != nullptr)
            std::memcpy(taken, name, size);
        return fd;
    }
    char found[platform_name_max + 1];
    if (!find_ignoring_case(folder_fd, name, size, wanted, found))
        return -1;
    if (taken != nullptr)
        std::memcpy(taken, found, size);
    if (pick != nullptr)
        pick->blind = true;
    return openat(folder_fd, found, flags);
}

// A case-blind pick of a walk: where its component begins in the path
// that the walk took, and the identity and change time of the folder that
// held it.
struct blind_pick {
    std::size_t at;
    dev_t device;
    ino_t inode;
    timespec changed;
};
constexpr int max_blind_picks = 8;

// How the walk of a folder part went: the path of the names that it took,
// with '/' for each separator, and its case-blind picks. checkable: the
// walk would be taken the same way again while that path leads to the same
// folder and the folder of every pick keeps its identity and change time;
// false where a pick's folder is not to be trusted so (or there were too
// many picks to keep).
struct folder_walk {
    char taken[platform_pattern_max + 1];
    blind_pick picks[max_blind_picks];
    int pick_count;
    bool checkable;
};

// Whether c ends a component of a folder part.
bool ends_component(char c, bool backslash_separates)
{
    return c == '/' || (backslash_separates && is_path_separator(c));
}

int open_folder(const char* folder, std::size_t size, bool backslash_separates, folder_walk* walk)
{
    for (std::size_t i = 0; i < size; i++)
        walk->taken[i] = ends_component(folder[i], backslash_separates) ? '/' : folder[i];
    walk->taken[size] = '\0';
    walk->pick_count = 0;
    walk->checkable = true;
    const bool absolute = size > 0 && ends_component(folder[0], backslash_separates);
    // Where every folder on the way has its name as typed, the walk would
    // take each of them by that name: one open of the whole path finds the
    // same folder, and no pick was made that a later check must look at.
    // Any failure (a name missing or of another case, a file in the way, a
    // path too long for one call) leaves it to the walk, which meets the
    // same cause and gives its answer.
    if (size > 0) {
        const int whole = open(walk->taken, walk_flags);
        if (whole >= 0)
            return whole;
    }
    int fd = open(absolute ? "/" : ".", walk_flags);
    std::size_t at = 0;
    while (fd >= 0 && at < size) {
        std::size_t end = at;
        while (end < size && !ends_component(folder[end], backslash_separates))
            end++;
        if (end > at) {
            component_pick pick;
            const int next =
                open_component(fd, folder + at, end - at, is_folder, walk_flags, walk->taken + at, &pick);
            if (next >= 0 && pick.blind) {
                if (!pick.trusted || walk->pick_count == max_blind_picks)
                    walk->checkable = false;
                else
                    walk->picks[walk->pick_count++] = {at, pick.parent.st_dev, pick.parent.st_ino,
                                                       pick.parent.st_ctim};
            }
            close(fd);
            fd = next;
        }
        at = end + 1;
    }
    return fd;
}

// The folder of the last lookup, kept open under the folder part that named
// it, as typed and as its separators were read, with the identity it had
// when it was opened and the walk that found it.
struct {
    char key[platform_pattern_max + 1];
    std::size_t key_size = 0;
    bool backslash_separates = true;
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    folder_walk walk;
} last_folder;

// True when path names a folder of that identity, and of that change time
// unless changed is null; its status goes to status unless that is null.
bool same_status(const char* path, dev_t device, ino_t inode, const timespec* changed, struct stat* status)
{
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_dev != device || st.st_ino != inode ||
        (changed != nullptr && (st.st_ctim.tv_sec != changed->tv_sec || st.st_ctim.tv_nsec != changed->tv_nsec)))
        return false;
    if (status != nullptr)
        *status = st;
    return true;
}

// True when the kept folder is the one that a walk of its folder part
// would find now: the path of the names that the walk took still leads to
// it, and no folder in which the case-blind rule picked a name has changed
// since. A few stats, where a walk would list those folders again. The
// first of them is a stat of the kept folder itself: its status goes to
// status, and *status_known says whether there was one.
bool still_names_kept_folder(std::size_t size, struct stat* status, bool* status_known)
{
    *status_known = false;
    // No folder part: the current folder, which nothing but a change of
    // folder by this process (never made) could make another one. So a
    // run handed bare names (ls | xargs) asks nothing per name.
    if (size == 0)
        return true;
    const folder_walk& walk = last_folder.walk;
    if (!walk.checkable || !same_status(walk.taken, last_folder.device, last_folder.inode, nullptr, status))
        return false;
    *status_known = true;
    for (int i = 0; i < walk.pick_count; i++) {
        const blind_pick& pick = walk.picks[i];
        char parent[platform_pattern_max + 1];
        if (pick.at == 0) {
            parent[0] = '.';
            parent[1] = '\0';
        } else {
            std::memcpy(parent, walk.taken, pick.at);
            parent[pick.at] = '\0';
        }
        if (!same_status(parent, pick.device, pick.inode, &pick.changed, nullptr))
            return false;
    }
    return true;
}

}  // namespace

int folder_for(const char* folder, std::size_t size, bool backslash_separates, struct stat* status)
{
    struct stat st;
    bool known = false;
    if (last_folder.fd >= 0 && last_folder.key_size == size && std::memcmp(last_folder.key, folder, size) == 0 &&
        last_folder.backslash_separates == backslash_separates && still_names_kept_folder(size, &st, &known)) {
        // The stat of the check was of the kept folder by its path, and the
        // identity matched: it stands for the folder's own status, so the
        // check costs the caller no call more than the folder's fstat.
        if (status != nullptr) {
            if (!known && fstat(last_folder.fd, &st) != 0)
                return -1;
            *status = st;
        }
        return last_folder.fd;
    }
    static folder_walk walk;
    const int fd = open_folder(folder, size, backslash_separates, &walk);
    if (fd < 0)
        return -1;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return -1;
    }
    if (last_folder.fd >= 0)
        close(last_folder.fd);
    std::memcpy(last_folder.key, folder, size);
    last_folder.key_size = size;
    last_folder.backslash_separates = backslash_separates;
    last_folder.fd = fd;
    last_folder.device = st.st_dev;
    last_folder.inode = st.st_ino;
    last_folder.walk = walk;
    if (status != nullptr)
        *status = st;
    return fd;
}

void let_go_of_kept_folders()
{
    if (last_folder.fd >= 0)
        close(last_folder.fd);
    last_folder.fd = -1;
    last_folder.key_size = 0;
    // No longer the kept one, so that no later search takes it again while
    // a search under way may still hold it.
    folder_listing* listing = kept_listing;
    kept_listing = nullptr;
    if (listing != nullptr)
        release_listing(listing);
}

int open_file_ignoring_case(int folder_fd, const char* name, std::size_t size, int flags)
{
    return open_component(folder_fd, name, size, is_regular_file, flags, nullptr, nullptr);
}

std::atomic<int> shared_folder_count{0};

std::uint64_t next_folder_serial()
{
    // Folders are made on the searching thread alone; the atomic costs
    // nothing there and keeps the rule if that ever changes.
    static std::atomic<std::uint64_t> serial{0};
    return serial.fetch_add(1, std::memory_order_relaxed) + 1;
}

void share_folder(shared_folder* folder)
{
    folder->users.fetch_add(1, std::memory_order_relaxed);
}

namespace {

std::atomic<shared_folder*> folders_to_close{nullptr};

void close_folder(shared_folder* folder)
{
    close(folder->fd);
    std::free(folder);
    shared_folder_count.fetch_sub(1, std::memory_order_relaxed);
}

void give_up_shares(shared_folder* folder, int shares)
{
    // The last user's close comes after every other user's opens in it.
    if (folder->users.fetch_sub(shares, std::memory_order_acq_rel) != shares)
        return;
    // The descriptor's number means another file, or none, in a table of
    // the thread's own.
    if (thread_owns_descriptors()) {
        folder->next_to_close = folders_to_close.load(std::memory_order_relaxed);
        while (!folders_to_close.compare_exchange_weak(folder->next_to_close, folder, std::memory_order_release,
                                                       std::memory_order_relaxed)) {
        }
        return;
    }
    close_folder(folder);
}

// The searching thread takes its entries' shares of a folder this many at
// a time: a step on the folder's count for every file found would meet,
// on every file, the workers' steps as they let go of theirs, and each
// would wait for the other's processor to give up the count's line.
constexpr int shares_taken_ahead = 64;

}  // namespace

void unshare_folder(shared_folder* folder)
{
    give_up_shares(folder, 1);
}

shared_folder* share_listing_folder(folder_listing* listing)
{
    if (listing->folder_stock == 0) {
        listing->folder->users.fetch_add(shares_taken_ahead, std::memory_order_relaxed);
        listing->folder_stock = shares_taken_ahead;
    }
    listing->folder_stock--;
    return listing->folder;
}

void let_go_of_listing_folder(folder_listing* listing)
{
    give_up_shares(listing->folder, 1 + listing->folder_stock);
    listing->folder_stock = 0;
    listing->folder = nullptr;
}

int listing_folder_users(const folder_listing* listing)
{
    return listing->folder->users.load(std::memory_order_relaxed) - listing->folder_stock;
}

void close_let_go_folders()
{
    if (folders_to_close.load(std::memory_order_relaxed) == nullptr)
        return;
    shared_folder* folder = folders_to_close.exchange(nullptr, std::memory_order_acquire);
    while (folder != nullptr) {
        shared_folder* next = folder->next_to_close;
        close_folder(folder);
        folder = next;
    }
}

folder_listing* hold_listing(int folder_fd, const struct stat* now, int* failure)
{
    *failure = 0;
    // The folder's status tells whether the kept listing still holds.
    if (kept_listing != nullptr && same_folder_unchanged(kept_listing, *now) && is_trusted(kept_listing)) {
        kept_listing->holders++;
        kept_listing->uses++;
        return kept_listing;
    }
    folder_listing* fresh = take_up_resting(folder_fd, *now, failure);
    if (fresh == nullptr && *failure != 0)
        return nullptr;
    const int uses = fresh != nullptr ? fresh->uses + 1 : 1;
    if (fresh == nullptr)
        fresh = read_listing(folder_fd, *now, failure);
    if (fresh == nullptr)
        return nullptr;
    // A folder read again (changed since, or not to be trusted) keeps the
    // descriptor that its found entries share: one descriptor however many
    // of its entries wait to be opened. The kept one holds that folder
    // open, so the same identity is the same folder.
    if (kept_listing != nullptr && kept_listing->folder != nullptr && kept_listing->device == fresh->device &&
        kept_listing->inode == fresh->inode) {
        let_go_of_listing_folder(fresh);
        fresh->folder = kept_listing->folder;
        share_folder(fresh->folder);
        fresh->fd = fresh->folder->fd;
    }
    // The kept one rests if it may serve again, or else goes as soon as
    // no search holds it.
    if (kept_listing != nullptr) {
        if (kept_listing->holders == 1 && kept_listing->folder != fresh->folder && is_trusted(kept_listing)) {
            folder_listing* old = kept_listing;
            kept_listing = nullptr;
            put_to_rest(old);
        } else {
            release_listing(kept_listing);
        }
    }
    kept_listing = fresh;
    fresh->holders = 2;
    fresh->uses = uses;
    return fresh;
}

void release_listing(folder_listing* listing)
{
    if (--listing->holders > 0)
        return;
    if (kept_listing == listing)
        kept_listing = nullptr;
    free_listing(listing);
}
