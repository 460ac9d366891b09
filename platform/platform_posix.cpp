// The file services on POSIX systems.
//
// Patterns and paths take '\' and '/' alike as separators. A drive ("C:")
// is accepted and ignored, since the host has one file system. Names match
// without regard to ASCII case, as on MS-DOS: each folder on the way is the
// exact name if that is a folder, else the first folder in byte order whose
// name matches; the last component of a pattern may hold '*' and '?'.
//
// The folder of the last pattern stays open (last_folder below), so that
// opening the files that its search found costs no new lookup of the
// folder, and opens the very folder that was searched.
#include "platform/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace {

bool is_separator(char c)
{
    return c == '\\' || c == '/';
}

char upcase(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool same_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); i++)
        if (upcase(a[i]) != upcase(b[i]))
            return false;
    return true;
}

// A pattern or path taken apart for the lookup: leading blanks and the
// drive dropped, the folder part (with its last separator) and the name.
struct split_lookup {
    std::string_view folder;
    std::string_view name;
};

split_lookup split_for_lookup(const char* text)
{
    std::string_view rest(text);
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    if (rest.size() >= 2 && rest[1] == ':')
        rest.remove_prefix(2);
    std::size_t cut = rest.size();
    while (cut > 0 && !is_separator(rest[cut - 1]))
        cut--;
    return {rest.substr(0, cut), rest.substr(cut)};
}

enum class wanted { folder, file };

bool has_type(int folder_fd, const char* name, wanted type)
{
    struct stat st;
    if (fstatat(folder_fd, name, &st, 0) != 0)
        return false;
    return type == wanted::folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
}

constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// A listing of the open folder, on a descriptor of its own, so that the
// folder's descriptor stays free for lookups; null if it cannot be read.
DIR* open_listing(int folder_fd)
{
    const int listing_fd = openat(folder_fd, ".", folder_flags);
    if (listing_fd < 0)
        return nullptr;
    DIR* folder = fdopendir(listing_fd);
    if (folder == nullptr)
        close(listing_fd);
    return folder;
}

// The first entry of the folder, in byte order, whose name equals name
// without regard to case and which is of the wanted type; empty if none.
std::string find_ignoring_case(int folder_fd, std::string_view name, wanted type)
{
    DIR* folder = open_listing(folder_fd);
    if (folder == nullptr)
        return "";
    std::vector<std::string> candidates;
    while (const dirent* entry = readdir(folder))
        if (same_ignoring_case(entry->d_name, name))
            candidates.emplace_back(entry->d_name);
    closedir(folder);
    std::sort(candidates.begin(), candidates.end());
    for (const auto& candidate : candidates)
        if (has_type(folder_fd, candidate.c_str(), type))
            return candidate;
    return "";
}

// Opens one component below folder_fd: the exact name if it is of the
// wanted type, else the first match without regard to case. -1 if none.
int open_component(int folder_fd, const std::string& name, wanted type, int flags)
{
    const int fd = openat(folder_fd, name.c_str(), flags);
    if (fd >= 0 || (errno != ENOENT && errno != ENOTDIR && errno != ELOOP))
        return fd;
    const std::string found = find_ignoring_case(folder_fd, name, type);
    if (found.empty())
        return -1;
    return openat(folder_fd, found.c_str(), flags);
}

// Resolves a folder part such as "SUB\DATA\" or "/tmp/" to an open folder.
int open_folder(std::string_view folder)
{
    const bool absolute = !folder.empty() && is_separator(folder.front());
    int fd = open(absolute ? "/" : ".", folder_flags);
    std::size_t at = 0;
    while (fd >= 0 && at < folder.size()) {
        std::size_t end = at;
        while (end < folder.size() && !is_separator(folder[end]))
            end++;
        if (end > at) {
            const std::string component(folder.substr(at, end - at));
            const int next = open_component(fd, component, wanted::folder, folder_flags);
            close(fd);
            fd = next;
        }
        at = end + 1;
    }
    return fd;
}

// The folder of the last lookup, kept open under the folder part that named
// it, as typed.
struct {
    std::string key;
    int fd = -1;
} last_folder;

int folder_for(std::string_view folder)
{
    if (last_folder.fd >= 0 && last_folder.key == folder)
        return last_folder.fd;
    const int fd = open_folder(folder);
    if (fd < 0)
        return -1;
    if (last_folder.fd >= 0)
        close(last_folder.fd);
    last_folder.key.assign(folder);
    last_folder.fd = fd;
    return fd;
}

// The names that matched, packed one after another with their
// terminators, and their offsets in byte order of the names: a folder of
// many small names costs little more than the names themselves.
struct search {
    int folder_fd;
    std::string names;
    std::vector<std::uint32_t> order;
    std::size_t next;
};

// Each open file's read position, kept here so that the end test needs
// nothing from the system but the file's size, and the size that the open
// saw, which serves the end test before the first read. The driver opens
// one file at a time; a handle that finds no free slot asks the system.
struct tracked_file {
    int fd = -1;
    off_t position = 0;
    off_t size_at_open = 0;
    bool read_since_open = false;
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

// MS-DOS keeps times from 1980-01-01 00:00:00 to 2107-12-31 23:59:58 in
// local time; a time outside is held at the nearer end.
void pack_time(std::time_t when, std::uint16_t* packed_time, std::uint16_t* packed_date)
{
    // localtime_r fails where the year does not fit an int: such a time
    // lies far beyond one end, and its sign tells which. The years are
    // compared as tm_year, since tm_year + 1900 can overflow.
    std::tm local{};
    const bool known = localtime_r(&when, &local) != nullptr;
    if (known ? local.tm_year < 80 : when < 0) {
        *packed_time = 0;
        *packed_date = 1 << 5 | 1;
        return;
    }
    if (!known || local.tm_year > 207) {
        *packed_time = 23 << 11 | 59 << 5 | 29;
        *packed_date = 127 << 9 | 12 << 5 | 31;
        return;
    }
    const int seconds = std::min(local.tm_sec, 59);  // a leap second
    *packed_time = static_cast<std::uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | seconds / 2);
    *packed_date =
        static_cast<std::uint16_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
}

// Fills the record with the next name that is still a regular file; -1 and
// the search ended when none is left.
int yield_next(find_record* record)
{
    auto* state = static_cast<search*>(record->search_state);
    if (state == nullptr)
        return -1;
    while (state->next < state->order.size()) {
        const char* name = state->names.c_str() + state->order[state->next++];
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
        return 0;
    }
    close(state->folder_fd);
    delete state;
    record->search_state = nullptr;
    return -1;
}

}  // namespace

int find_first(const char* pattern, unsigned attributes, find_record* record)
{
    record->search_state = nullptr;
    if (std::strlen(pattern) > platform_pattern_max)
        return -1;
    const split_lookup parts = split_for_lookup(pattern);
    if (parts.name.empty() || parts.folder.find_first_of("*?") != std::string_view::npos)
        return -1;

    const int folder_fd = folder_for(parts.folder);
    if (folder_fd < 0)
        return -1;
    DIR* folder = open_listing(folder_fd);
    if (folder == nullptr)
        return -1;
    auto* state = new search{-1, {}, {}, 0};
    const bool want_hidden = (attributes & attribute_hidden) != 0;
    while (const dirent* entry = readdir(folder)) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == ".." || name.size() > platform_name_max)
            continue;
        // Types the entry itself gives away spare a stat; links and
        // unknown types are looked at when they are yielded.
        const unsigned char type = entry->d_type;
        if (type == DT_DIR || type == DT_FIFO || type == DT_SOCK || type == DT_CHR || type == DT_BLK)
            continue;
        if (name[0] == '.' && !want_hidden)
            continue;
        if (name_matches(parts.name.data(), entry->d_name)) {
            state->order.push_back(static_cast<std::uint32_t>(state->names.size()));
            state->names.append(name).push_back('\0');
        }
    }
    state->folder_fd = dup(dirfd(folder));
    closedir(folder);
    if (state->folder_fd < 0) {
        delete state;
        return -1;
    }
    fcntl(state->folder_fd, F_SETFD, FD_CLOEXEC);
    const char* packed = state->names.c_str();
    std::sort(state->order.begin(), state->order.end(), [packed](std::uint32_t a, std::uint32_t b) {
        return std::strcmp(packed + a, packed + b) < 0;  // strcmp orders bytes as unsigned
    });
    record->search_state = state;
    return yield_next(record);
}

int find_next(find_record* record)
{
    return yield_next(record);
}

int open_shared_read(const char* path)
{
    const split_lookup parts = split_for_lookup(path);
    if (parts.name.empty())
        return -1;
    const int folder_fd = folder_for(parts.folder);
    if (folder_fd < 0)
        return -1;
    // Never blocking: a FIFO or a device put at this name after the search
    // opens at once, and is refused below.
    const int fd = open_component(folder_fd, std::string(parts.name), wanted::file,
                                  O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -1;
    struct stat st;
    // A shared lock, not waited for, is the host's deny-write sharing: a
    // program that holds the file under an exclusive lock keeps us out.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flock(fd, LOCK_SH | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    if (tracked_file* slot = tracked(-1))
        *slot = {fd, 0, st.st_size, false};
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
    }
    return static_cast<int>(got);
}

int at_eof(int handle)
{
    const tracked_file* file = handle >= 0 ? tracked(handle) : nullptr;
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
    return position >= st.st_size ? 1 : 0;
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
