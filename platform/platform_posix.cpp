// The file services on POSIX systems.
//
// Patterns and paths take '\' and '/' alike as separators. A drive ("C:")
// is accepted and ignored, since the host has one file system. Names match
// without regard to ASCII case, as on MS-DOS: each folder on the way is the
// exact name if that is a folder, else the first folder in byte order whose
// name matches; the last component of a pattern may hold '*' and '?'.
//
// A name on this system may hold any byte but '/' and NUL, '\', ':' and
// leading blanks included, so a path that the driver formed from a search
// result cannot be parsed back into that entry. The open therefore takes
// the entry that the search yielded last, in the folder that the search
// read, by its stored name; only a path that no search has just yielded
// is looked up from its text.
//
// Everything here lives in fixed buffers or on the C heap: the layer needs
// nothing of the C++ run-time's library.
#include "platform/platform.h"
#include "platform/dos_time.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

bool is_separator(char c)
{
    return c == '\\' || c == '/';
}

char upcase(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool same_ignoring_case(const char* a, const char* b, std::size_t b_size)
{
    std::size_t i = 0;
    for (; i < b_size; i++)
        if (a[i] == '\0' || upcase(a[i]) != upcase(b[i]))
            return false;
    return a[i] == '\0';
}

// A pattern or path taken apart as split_path does: leading blanks
// skipped, then an optional drive, the folder part up to and including its
// last separator, and the name. prefix is the drive and the folder, the
// text that the driver puts before each name it prints.
struct lookup_parts {
    const char* prefix;
    std::size_t prefix_size;
    const char* folder;
    std::size_t folder_size;
    const char* name;
};

lookup_parts split_for_lookup(const char* text)
{
    while (*text == ' ')
        text++;
    const std::size_t size = std::strlen(text);
    const std::size_t drive = size >= 2 && text[1] == ':' ? 2 : 0;
    std::size_t cut = size;
    while (cut > drive && !is_separator(text[cut - 1]))
        cut--;
    return {text, cut, text + drive, cut - drive, text + cut};
}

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

// Names packed one after another with their terminators, and their offsets
// in byte order once sorted: a folder of many small names costs little more
// than the names themselves.
struct name_list {
    char* bytes = nullptr;
    std::size_t size = 0;
    std::size_t capacity = 0;
    std::uint32_t* order = nullptr;
    std::size_t count = 0;
    std::size_t order_capacity = 0;
};

bool add_name(name_list* list, const char* name, std::size_t size)
{
    if (list->size + size + 1 > UINT32_MAX || !reserve(&list->bytes, &list->capacity, list->size + size + 1) ||
        !reserve(&list->order, &list->order_capacity, list->count + 1))
        return false;
    std::memcpy(list->bytes + list->size, name, size + 1);
    list->order[list->count++] = static_cast<std::uint32_t>(list->size);
    list->size += size + 1;
    return true;
}

void sort_names(name_list* list)
{
    const char* packed = list->bytes;
    std::sort(list->order, list->order + list->count, [packed](std::uint32_t a, std::uint32_t b) {
        return std::strcmp(packed + a, packed + b) < 0;  // strcmp orders bytes as unsigned
    });
}

const char* name_at(const name_list* list, std::size_t i)
{
    return list->bytes + list->order[i];
}

void free_names(name_list* list)
{
    std::free(list->bytes);
    std::free(list->order);
    *list = {};
}

enum class wanted { folder, file };

bool has_type(int folder_fd, const char* name, wanted type)
{
    struct stat st;
    if (fstatat(folder_fd, name, &st, 0) != 0)
        return false;
    return type == wanted::folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
}

// Folders on the way are entered, not read: search permission is all that
// entering one takes, as with cd. Only a folder that is listed (the one
// searched, or one whose name must be found without regard to case) needs
// read permission.
#if defined(O_PATH)
constexpr int walk_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#elif defined(O_SEARCH)
constexpr int walk_flags = O_SEARCH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int walk_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
constexpr int listing_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// Never blocking: a FIFO or a device put at a file's name after the search
// opens at once, and is refused.
constexpr int file_flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// A listing of the folder, on a descriptor of its own, so that the
// folder's descriptor stays free for lookups; null if it cannot be read.
DIR* open_listing(int folder_fd)
{
    const int listing_fd = openat(folder_fd, ".", listing_flags);
    if (listing_fd < 0)
        return nullptr;
    DIR* folder = fdopendir(listing_fd);
    if (folder == nullptr)
        close(listing_fd);
    return folder;
}

// Copies into found the first entry of the folder, in byte order, whose
// name equals name[0, size) without regard to case and which is of the
// wanted type; false if there is none.
bool find_ignoring_case(int folder_fd, const char* name, std::size_t size, wanted type,
                        char (&found)[platform_name_max + 1])
{
    if (size > platform_name_max)
        return false;
    DIR* folder = open_listing(folder_fd);
    if (folder == nullptr)
        return false;
    name_list candidates;
    bool complete = true;
    while (const dirent* entry = readdir(folder))
        if (same_ignoring_case(entry->d_name, name, size))
            complete = complete && add_name(&candidates, entry->d_name, size);
    closedir(folder);
    bool any = false;
    if (complete) {
        sort_names(&candidates);
        for (std::size_t i = 0; i < candidates.count && !any; i++) {
            if (has_type(folder_fd, name_at(&candidates, i), type)) {
                std::memcpy(found, name_at(&candidates, i), size + 1);
                any = true;
            }
        }
    }
    free_names(&candidates);
    return any;
}

// Opens the component name[0, size) below folder_fd: the exact name if it
// is of the wanted type, else the first match without regard to case. -1
// if none.
int open_component(int folder_fd, const char* name, std::size_t size, wanted type, int flags)
{
    char exact[platform_pattern_max + 1];
    std::memcpy(exact, name, size);
    exact[size] = '\0';
    const int fd = openat(folder_fd, exact, flags);
    if (fd >= 0 || (errno != ENOENT && errno != ENOTDIR && errno != ELOOP))
        return fd;
    char found[platform_name_max + 1];
    if (!find_ignoring_case(folder_fd, name, size, type, found))
        return -1;
    return openat(folder_fd, found, flags);
}

// Resolves a folder part such as "SUB\DATA\" or "/tmp/" to an open folder.
int open_folder(const char* folder, std::size_t size)
{
    const bool absolute = size > 0 && is_separator(folder[0]);
    int fd = open(absolute ? "/" : ".", walk_flags);
    std::size_t at = 0;
    while (fd >= 0 && at < size) {
        std::size_t end = at;
        while (end < size && !is_separator(folder[end]))
            end++;
        if (end > at) {
            const int next = open_component(fd, folder + at, end - at, wanted::folder, walk_flags);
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

// A search under way: the folder it read, the names that matched, the
// prefix of the paths that the driver forms from them, and the entry that
// it yielded last.
struct search {
    int folder_fd;
    name_list names;
    std::size_t next;
    const char* current;
    std::size_t prefix_size;
    char prefix[platform_pattern_max + 1];
};

// The search whose entry was yielded last, which open_shared_read opens
// when it is given that entry's path; null when none is under way.
search* last_yield = nullptr;

void end_search(search* state)
{
    if (last_yield == state)
        last_yield = nullptr;
    close(state->folder_fd);
    free_names(&state->names);
    std::free(state);
}

// Each open file's read position, kept here so that the end test needs
// nothing from the system but the file's size, and the size that the open
// saw, which serves the end test before the first read. The driver opens
// one file at a time; a handle that finds no free slot asks the system.
struct tracked_file {
    int fd = -1;
    off_t position = 0;
    off_t size_at_open = 0;
    bool read_since_open = false;
    // The last read gave 0 bytes.
    bool read_nothing = false;
    // The file's size says nothing of its length: it ends where a read
    // gives 0 bytes.
    bool size_unknown = false;
};
tracked_file tracked_files[4];

// The slot of an open handle, or with fd -1 a free slot; null if none.
tracked_file* tracked(int fd)
{
    for (auto& file : tracked_files)
        if (file.fd == fd)
            return &file;
    return nullptr;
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

// The local time of a write, packed as a directory entry holds it.
// localtime_r fails where the year does not fit an int: such a time lies
// far beyond one end, and its sign tells which.
void pack_time(std::time_t when, std::uint16_t* packed_time, std::uint16_t* packed_date)
{
    std::tm local{};
    calendar_time clock{};
    if (localtime_r(&when, &local) != nullptr) {
        clock = {std::int64_t{local.tm_year} + 1900, local.tm_mon + 1, local.tm_mday,
                 local.tm_hour, local.tm_min, local.tm_sec};
    } else {
        clock.year = when < 0 ? dos_first_year - 1 : dos_last_year + 1;
    }
    pack_dos_time(&clock, packed_time, packed_date);
}

// Fills the record with the next name that is still a regular file; -1 and
// the search ended when none is left.
int yield_next(find_record* record)
{
    auto* state = static_cast<search*>(record->search_state);
    if (state == nullptr)
        return -1;
    while (state->next < state->names.count) {
        const char* name = name_at(&state->names, state->next++);
        struct stat st;
        if (fstatat(state->folder_fd, name, &st, 0) != 0 || !S_ISREG(st.st_mode))
            continue;
        record->file_attribute = attribute_archive;
        if (name[0] == '.')
            record->file_attribute |= attribute_hidden;
        if ((st.st_mode & S_IWUSR) == 0)
            record->file_attribute |= attribute_read_only;
        pack_time(st.st_mtime, &record->write_time, &record->write_date);
        record->file_size = st.st_size;
        std::memcpy(record->file_name, name, std::strlen(name) + 1);
        state->current = name;
        last_yield = state;
        return 0;
    }
    end_search(state);
    record->search_state = nullptr;
    return -1;
}

// True when path is the prefix of the search followed by the name of the
// entry that it yielded last: the path that the driver forms for it.
bool names_last_yield(const search* state, const char* path)
{
    return std::strncmp(path, state->prefix, state->prefix_size) == 0 &&
           std::strcmp(path + state->prefix_size, state->current) == 0;
}

}  // namespace

int find_first(const char* pattern, unsigned attributes, find_record* record)
{
    record->search_state = nullptr;
    if (std::strlen(pattern) > platform_pattern_max)
        return -1;
    const lookup_parts parts = split_for_lookup(pattern);
    if (parts.name[0] == '\0' || std::memchr(parts.folder, '*', parts.folder_size) != nullptr ||
        std::memchr(parts.folder, '?', parts.folder_size) != nullptr)
        return -1;

    const int folder_fd = folder_for(parts.folder, parts.folder_size);
    if (folder_fd < 0)
        return -1;
    DIR* folder = open_listing(folder_fd);
    if (folder == nullptr)
        return -1;
    auto* state = static_cast<search*>(std::malloc(sizeof(search)));
    if (state == nullptr) {
        closedir(folder);
        return -1;
    }
    state->names = {};
    state->next = 0;
    state->current = nullptr;
    state->prefix_size = parts.prefix_size;
    std::memcpy(state->prefix, parts.prefix, parts.prefix_size);
    state->prefix[parts.prefix_size] = '\0';

    const bool want_hidden = (attributes & attribute_hidden) != 0;
    bool complete = true;
    while (const dirent* entry = readdir(folder)) {
        const char* name = entry->d_name;
        const std::size_t size = std::strlen(name);
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || size > platform_name_max)
            continue;
        // Types the entry itself gives away spare a stat; links and
        // unknown types are looked at when they are yielded.
        const unsigned char type = entry->d_type;
        if (type == DT_DIR || type == DT_FIFO || type == DT_SOCK || type == DT_CHR || type == DT_BLK)
            continue;
        if (name[0] == '.' && !want_hidden)
            continue;
        if (name_matches(parts.name, name) && !add_name(&state->names, name, size)) {
            complete = false;
            break;
        }
    }
    state->folder_fd = complete ? fcntl(dirfd(folder), F_DUPFD_CLOEXEC, 0) : -1;
    closedir(folder);
    // A listing cut short by want of memory would leave files out as if
    // they were not there: such a search finds nothing at all.
    if (state->folder_fd < 0) {
        free_names(&state->names);
        std::free(state);
        return -1;
    }
    sort_names(&state->names);
    record->search_state = state;
    return yield_next(record);
}

int find_next(find_record* record)
{
    return yield_next(record);
}

int open_shared_read(const char* path)
{
    int fd;
    if (last_yield != nullptr && names_last_yield(last_yield, path)) {
        // The entry itself, whatever bytes its name holds; if it has gone
        // since the search, nothing else stands in for it.
        fd = openat(last_yield->folder_fd, last_yield->current, file_flags);
    } else {
        const lookup_parts parts = split_for_lookup(path);
        if (parts.name[0] == '\0' || std::strlen(path) > platform_pattern_max)
            return -1;
        const int folder_fd = folder_for(parts.folder, parts.folder_size);
        if (folder_fd < 0)
            return -1;
        fd = open_component(folder_fd, parts.name, std::strlen(parts.name), wanted::file, file_flags);
    }
    if (fd < 0)
        return -1;
    struct stat st;
    // A shared lock, not waited for, is the host's deny-write sharing: a
    // program that holds the file under an exclusive lock keeps us out.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flock(fd, LOCK_SH | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    if (tracked_file* slot = tracked(-1)) {
        *slot = {fd, 0, st.st_size, false, false, false};
        // Only a file that says it is empty is asked where it lies: an
        // ordinary empty file is then still never read.
        slot->size_unknown = st.st_size == 0 && size_is_made_up(fd);
    }
    return fd;
}

int read_raw(int handle, void* buffer, unsigned count)
{
    ssize_t got;
    do
        got = read(handle, buffer, count);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        return -1;
    if (tracked_file* file = tracked(handle)) {
        file->position += got;
        file->read_since_open = true;
        file->read_nothing = got == 0;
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
    struct stat st;
    if (fstat(handle, &st) != 0)
        return -1;
    if (S_ISCHR(st.st_mode))
        return 0;
    const off_t position = file != nullptr ? file->position : lseek(handle, 0, SEEK_CUR);
    if (position < 0)
        return -1;
    if (position >= st.st_size)
        return 1;
    // Short of the size, and the last read gave nothing: the end has come
    // where the size of a made-up file said it would not. On any other file
    // system the size stands, and the file did not give all it holds.
    if (file != nullptr && file->read_nothing && size_is_made_up(handle))
        return 1;
    return 0;
}

int close_file(int handle)
{
    if (tracked_file* file = handle >= 0 ? tracked(handle) : nullptr)
        file->fd = -1;
    // On Linux the descriptor is gone even when close is interrupted.
    if (close(handle) != 0 && errno != EINTR)
        return -1;
    return 0;
}

int open_own_executable(const char* argv0)
{
    int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0 && argv0 != nullptr)
        fd = open(argv0, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

void prepare_output_streams()
{
    static char output_buffer[512];
    struct stat st;
    if (fstat(STDOUT_FILENO, &st) == 0 && S_ISCHR(st.st_mode))
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    else
        std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
}
