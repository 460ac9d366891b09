// Folders on POSIX systems: a pattern's folder part resolved to an open
// folder, and the listing of the folder searched last, kept with an index
// for the next pattern in the same folder.
//
// Each folder on the way is first tried by its name as typed, which takes
// search permission alone; only where no folder has that name is the
// parent listed, to pick the first folder in byte order whose name matches
// without regard to case. Such a folder must be readable.
//
// A run handed many names of one folder (xargs) lists that folder once: the
// listing is kept, and taken again while the folder has the identity and
// the change time that it had when it was read. File systems stamp times
// from a clock that moves in steps (a kernel tick, a second, two seconds on
// FAT), so a folder changed within a step of its listing could change again
// without a new change time; a listing is taken again only when its
// folder's change time lay a safe margin before the read began.
//
// Everything here lives in fixed buffers or on the C heap: the layer needs
// nothing of the C++ run-time's library.
#include "platform/posix/layer.h"
#include "platform/path_text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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
    if (listing->fd >= 0)
        close(listing->fd);
    std::free(listing->bytes);
    std::free(listing->slots);
    std::free(listing);
}

// A listing of the folder, on a descriptor of its own, so that the
// folder's descriptor stays free for lookups; null if it cannot be read.
DIR* open_listing(int folder_fd)
{
    const int listing_fd = openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing_fd < 0)
        return nullptr;
    DIR* folder = fdopendir(listing_fd);
    if (folder == nullptr)
        close(listing_fd);
    return folder;
}

// Reads the folder whole; null if it cannot be read or memory runs out (a
// listing cut short would leave files out as if they were not there).
folder_listing* read_listing(int folder_fd)
{
    timespec began{};
    clock_gettime(CLOCK_REALTIME, &began);
    DIR* folder = open_listing(folder_fd);
    if (folder == nullptr)
        return nullptr;
    auto* listing = static_cast<folder_listing*>(std::calloc(1, sizeof(folder_listing)));
    if (listing != nullptr)
        listing->fd = -1;
    struct stat st;
    bool complete = listing != nullptr && fstat(dirfd(folder), &st) == 0;
    if (complete) {
        listing->device = st.st_dev;
        listing->inode = st.st_ino;
        listing->changed = st.st_ctim;
        listing->trusted = st.st_ctim.tv_sec <= began.tv_sec - change_time_margin;
    }
    while (complete) {
        const dirent* entry = readdir(folder);
        if (entry == nullptr)
            break;
        const char* name = entry->d_name;
        const std::size_t size = std::strlen(name);
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || size > platform_name_max)
            continue;
        // Types the entry itself gives away spare a stat; links and
        // unknown types are looked at when they are yielded.
        const unsigned char type = entry->d_type;
        if (type == DT_DIR || type == DT_FIFO || type == DT_SOCK || type == DT_CHR || type == DT_BLK)
            continue;
        complete = add_name(listing, name, size, type);
    }
    if (complete) {
        listing->fd = fcntl(dirfd(folder), F_DUPFD_CLOEXEC, 0);
        complete = listing->fd >= 0;
    }
    closedir(folder);
    if (!complete) {
        if (listing != nullptr)
            free_listing(listing);
        return nullptr;
    }
    return listing;
}

// FNV-1a over the upper-cased bytes: names that differ only in case meet.
std::size_t hash_ignoring_case(const char* name, std::size_t size)
{
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < size; i++) {
        hash ^= static_cast<unsigned char>(upcase_ascii(name[i]));
        hash *= 16777619u;
    }
    return hash;
}

// The listing kept for the next pattern; the layer holds it once.
folder_listing* kept_listing = nullptr;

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
    DIR* folder = open_listing(folder_fd);
    if (folder == nullptr)
        return false;
    bool any = false;
    while (const dirent* entry = readdir(folder)) {
        // Of the candidates that pass, the first in byte order.
        if (!same_ignoring_case(entry->d_name, name, size) || (any && std::strcmp(entry->d_name, found) >= 0))
            continue;
        if (wanted(folder_fd, entry->d_name)) {
            std::memcpy(found, entry->d_name, size + 1);
            any = true;
        }
    }
    closedir(folder);
    return any;
}

// Opens the component name[0, size) below folder_fd: the exact name if it
// passes wanted, else the first match without regard to case. -1 if none.
int open_component(int folder_fd, const char* name, std::size_t size, bool (*wanted)(int, const char*),
                   int flags)
{
    char exact[platform_pattern_max + 1];
    std::memcpy(exact, name, size);
    exact[size] = '\0';
    const int fd = openat(folder_fd, exact, flags);
    if (fd >= 0 || (errno != ENOENT && errno != ENOTDIR && errno != ELOOP))
        return fd;
    char found[platform_name_max + 1];
    if (!find_ignoring_case(folder_fd, name, size, wanted, found))
        return -1;
    return openat(folder_fd, found, flags);
}

int open_folder(const char* folder, std::size_t size)
{
    const bool absolute = size > 0 && is_path_separator(folder[0]);
    int fd = open(absolute ? "/" : ".", walk_flags);
    std::size_t at = 0;
    while (fd >= 0 && at < size) {
        std::size_t end = at;
        while (end < size && !is_path_separator(folder[end]))
            end++;
        if (end > at) {
            const int next = open_component(fd, folder + at, end - at, is_folder, walk_flags);
            close(fd);
            fd = next;
        }
        at = end + 1;
    }
    return fd;
}

// The folder of the last lookup, kept open under the folder part that named
// it, as typed, so that patterns in one folder resolve it once.
struct {
    char key[platform_pattern_max + 1];
    std::size_t key_size = 0;
    int fd = -1;
} last_folder;

}  // namespace

int folder_for(const char* folder, std::size_t size)
{
    if (last_folder.fd >= 0 && last_folder.key_size == size && std::memcmp(last_folder.key, folder, size) == 0)
        return last_folder.fd;
    const int fd = open_folder(folder, size);
    if (fd < 0)
        return -1;
    if (last_folder.fd >= 0)
        close(last_folder.fd);
    std::memcpy(last_folder.key, folder, size);
    last_folder.key_size = size;
    last_folder.fd = fd;
    return fd;
}

int open_file_ignoring_case(int folder_fd, const char* name, std::size_t size, int flags)
{
    return open_component(folder_fd, name, size, is_regular_file, flags);
}

folder_listing* hold_listing(int folder_fd)
{
    if (kept_listing != nullptr && kept_listing->trusted) {
        // One system call tells whether the kept listing still holds.
        struct stat st;
        if (fstat(folder_fd, &st) == 0 && st.st_dev == kept_listing->device && st.st_ino == kept_listing->inode &&
            st.st_ctim.tv_sec == kept_listing->changed.tv_sec && st.st_ctim.tv_nsec == kept_listing->changed.tv_nsec) {
            kept_listing->holders++;
            kept_listing->uses++;
            return kept_listing;
        }
    }
    folder_listing* fresh = read_listing(folder_fd);
    if (fresh == nullptr)
        return nullptr;
    // One listing at a time: the old one goes as soon as no search holds it.
    if (kept_listing != nullptr)
        release_listing(kept_listing);
    kept_listing = fresh;
    fresh->holders = 2;
    fresh->uses = 1;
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

bool index_listing(folder_listing* listing)
{
    if (listing->slots != nullptr)
        return true;
    // Open addressing, at most two thirds full, so that a probe ends soon
    // at an empty slot; no larger, since the table lives beside the names.
    const std::size_t slot_count = listing->count + listing->count / 2 + 16;
    auto* slots = static_cast<std::uint32_t*>(std::calloc(slot_count, sizeof(std::uint32_t)));
    if (slots == nullptr)
        return false;
    for (std::uint32_t offset = first_listed; offset < listing->size; offset = next_listed(listing, offset)) {
        const char* name = listing->bytes + offset;
        std::size_t at = hash_ignoring_case(name, std::strlen(name)) % slot_count;
        while (slots[at] != 0)
            at = at + 1 < slot_count ? at + 1 : 0;
        slots[at] = offset;
    }
    listing->slots = slots;
    listing->slot_count = slot_count;
    return true;
}

std::size_t find_in_listing(const folder_listing* listing, const char* name, std::size_t size, std::uint32_t* found)
{
    if (size > platform_name_max)
        return 0;
    std::size_t count = 0;
    const std::size_t slot_count = listing->slot_count;
    for (std::size_t at = hash_ignoring_case(name, size) % slot_count; listing->slots[at] != 0;
         at = at + 1 < slot_count ? at + 1 : 0) {
        const std::uint32_t offset = listing->slots[at];
        if (same_ignoring_case(listing->bytes + offset, name, size)) {
            if (found != nullptr)
                found[count] = offset;
            count++;
        }
    }
    return count;
}
