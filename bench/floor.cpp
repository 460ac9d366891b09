// quex_floor: what the kernel alone spends on a run over many files, with
// no digest: the folders listed once, then for every regular file an open,
// a status, a shared lock, reads into a buffer of the driver's read size
// until the end, and a close. The files are dealt to N workers, threads of
// one process or processes of their own, so that a benchmark can set a
// quex run beside the floor that its system calls alone put under it.
// The end of a file is where the reads reach the size that its status
// gave, as quex's end test has it: a file of 1 KiB takes one read, an
// empty one none. A read of 0 bytes before then ends it too.
//
// Usage: quex_floor [--threads N | --processes N] [--round-robin] [--lines]
//                   [--zero-read] FOLDER...
//   --threads N     N threads of one process, which share its descriptor
//                   table (default: one, the main thread itself)
//   --processes N   N processes (fork), each with a table of its own
//   --round-robin   worker w takes files w, w + N, w + 2N, ...; by default
//                   each takes one contiguous run of the listing, as
//                   xargs -n K hands them out
//   --lines         one line per file on standard output, of the shape of a
//                   digest line (32 hex digits: the bytes read, then the
//                   path), each worker writing its own buffers of 64 KiB;
//                   lines of different workers come in no set order, and
//                   stay whole on a regular file (a pipe takes only 4 KiB
//                   in one piece)
//   --zero-read     every file read until a read gives 0 bytes, as a tool
//                   that does not trust the size reads it: one more call
//                   for each file
// Every folder is walked whole, its subfolders included. Every call is
// checked: the first that fails ends the run with a message and status 1.
// Linux only (getdents64, flock, fork).
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The driver's read size: 896 blocks of 64 bytes.
constexpr std::size_t read_size = 57344;
constexpr std::size_t line_buffer_size = 65536;
constexpr int most_workers = 1024;

// One file of the listing: the folder's descriptor, which its open is
// relative to as quex's is, and where its path starts in the name store.
struct found_file {
    int folder_fd;
    std::size_t path;
    std::size_t name;
};

// Every path, NUL-terminated, one after another; the files point into it.
struct listing {
    char* bytes;
    std::size_t used;
    std::size_t room;
    found_file* files;
    std::size_t count;
    std::size_t files_room;
};

struct worker {
    const listing* list;
    std::size_t first;
    std::size_t step;
    std::size_t end;
    bool lines;
    bool zero_read;
    int status;
    pthread_t thread;
};

listing the_listing;

int complain(const char* what, const char* path, int error)
{
    std::fprintf(stderr, "quex_floor: %s %s: %s\n", what, path, std::strerror(error));
    return 1;
}

// Room for more bytes; false when memory runs out.
bool grow(void** block, std::size_t* room, std::size_t wanted, std::size_t unit)
{
    if (wanted <= *room)
        return true;
    std::size_t next = *room ? *room * 2 : 4096;
    while (next < wanted)
        next *= 2;
    void* moved = std::realloc(*block, next * unit);
    if (!moved)
        return false;
    *block = moved;
    *room = next;
    return true;
}

// Stores prefix/name; returns its offset, or SIZE_MAX when memory runs out.
std::size_t store_path(listing* list, const char* prefix, const char* name)
{
    const std::size_t prefix_length = std::strlen(prefix);
    const std::size_t name_length = std::strlen(name);
    const std::size_t length = prefix_length + 1 + name_length + 1;
    void* block = list->bytes;
    if (!grow(&block, &list->room, list->used + length, 1))
        return SIZE_MAX;
    list->bytes = static_cast<char*>(block);
    const std::size_t at = list->used;
    std::memcpy(list->bytes + at, prefix, prefix_length);
    list->bytes[at + prefix_length] = '/';
    std::memcpy(list->bytes + at + prefix_length + 1, name, name_length + 1);
    list->used += length;
    return at;
}

// Lists the folder at path (open as folder_fd, which stays open as the base
// of its files' opens) and, depth first, every folder under it.
int walk(listing* list, int folder_fd, const char* path)
{
    alignas(8) char entries[32768];
    for (;;) {
        const ssize_t got = getdents64(folder_fd, entries, sizeof entries);
        if (got < 0)
            return complain("listing", path, errno);
        if (got == 0)
            return 0;
        for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                struct stat status;
                if (fstatat(folder_fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
                    return complain("status of", name, errno);
                if (S_ISDIR(status.st_mode))
                    type = DT_DIR;
                else if (S_ISREG(status.st_mode))
                    type = DT_REG;
            }
            if (type != DT_DIR && type != DT_REG)
                continue;
            const std::size_t stored = store_path(list, path, name);
            if (stored == SIZE_MAX)
                return complain("storing", name, ENOMEM);
            if (type == DT_DIR) {
                const int sub_fd = openat(folder_fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (sub_fd < 0)
                    return complain("opening folder", list->bytes + stored, errno);
                // The path is copied out: the store may move under the walk.
                char* sub_path = strdup(list->bytes + stored);
                if (!sub_path)
                    return complain("storing", name, ENOMEM);
                const int status = walk(list, sub_fd, sub_path);
                std::free(sub_path);
                if (status)
                    return status;
                continue;
            }
            void* block = list->files;
            if (!grow(&block, &list->files_room, list->count + 1, sizeof(found_file)))
                return complain("storing", name, ENOMEM);
            list->files = static_cast<found_file*>(block);
            list->files[list->count++] = {folder_fd, stored, stored + std::strlen(path) + 1};
        }
    }
}

bool write_all(const char* bytes, std::size_t length)
{
    while (length) {
        const ssize_t put = write(1, bytes, length);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            complain("writing", "standard output", put < 0 ? errno : EIO);
            return false;
        }
        bytes += put;
        length -= static_cast<std::size_t>(put);
    }
    return true;
}

// The kernel's part for one worker's share; 0, or 1 after the message of
// the first call that failed.
int run_share(const listing* list, std::size_t first, std::size_t step, std::size_t end, bool lines,
              bool zero_read)
{
    void* buffer = std::aligned_alloc(4096, read_size);
    char* out = lines ? static_cast<char*>(std::malloc(line_buffer_size)) : nullptr;
    if (!buffer || (lines && !out))
        return complain("allocating", "buffers", ENOMEM);
    std::size_t out_used = 0;
    int status = 0;
    for (std::size_t i = first; i < end && !status; i += step) {
        const found_file& file = list->files[i];
        const char* path = list->bytes + file.path;
        const int fd = openat(file.folder_fd, list->bytes + file.name, O_RDONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            status = complain("opening", path, errno);
            break;
        }
        struct stat file_status;
        std::uint64_t total = 0;
        if (fstat(fd, &file_status) != 0)
            status = complain("status of", path, errno);
        // Not blocking: a writer's hold ends the run instead of stalling it.
        else if (flock(fd, LOCK_SH | LOCK_NB) != 0)
            status = complain("locking", path, errno);
        while (!status && (zero_read || total < static_cast<std::uint64_t>(file_status.st_size))) {
            const ssize_t got = read(fd, buffer, read_size);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                status = complain("reading", path, errno);
            if (got <= 0)
                break;
            total += static_cast<std::uint64_t>(got);
        }
        if (close(fd) != 0 && !status)
            status = complain("closing", path, errno);
        if (status || !lines)
            continue;
        const std::size_t path_length = std::strlen(path);
        if (out_used + 32 + 2 + path_length + 1 > line_buffer_size) {
            if (!write_all(out, out_used)) {
                status = 1;
                break;
            }
            out_used = 0;
        }
        if (32 + 2 + path_length + 1 > line_buffer_size) {
            status = complain("writing the line of", path, ENAMETOOLONG);
            break;
        }
        // The count in 32 hex digits, the width of a digest; 64 bits fill
        // the last 16.
        for (int digit = 0; digit < 32; digit++) {
            const int shift = 4 * (31 - digit);
            out[out_used + static_cast<std::size_t>(digit)] =
                shift < 64 ? "0123456789abcdef"[(total >> shift) & 15] : '0';
        }
        out[out_used + 32] = ' ';
        out[out_used + 33] = ' ';
        out_used += 34;
        std::memcpy(out + out_used, path, path_length);
        out_used += path_length;
        out[out_used++] = '\n';
    }
    if (!status && lines && out_used && !write_all(out, out_used))
        status = 1;
    std::free(out);
    std::free(buffer);
    return status;
}

void* run_thread(void* argument)
{
    auto* w = static_cast<worker*>(argument);
    w->status = run_share(w->list, w->first, w->step, w->end, w->lines, w->zero_read);
    return nullptr;
}

// Worker w's share: contiguous runs of near-equal length, or every Nth file.
void deal(worker* w, int index, int count, std::size_t files, bool round_robin)
{
    const auto n = static_cast<std::size_t>(count);
    const auto k = static_cast<std::size_t>(index);
    if (round_robin) {
        w->first = k;
        w->step = n;
        w->end = files;
    } else {
        w->first = files * k / n;
        w->step = 1;
        w->end = files * (k + 1) / n;
    }
}

int usage()
{
    std::fprintf(stderr, "usage: quex_floor [--threads N | --processes N] [--round-robin] [--lines] [--zero-read] FOLDER...\n");
    return 2;
}

bool parse_count(const char* text, int* count)
{
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno || end == text || *end || value < 1 || value > most_workers)
        return false;
    *count = static_cast<int>(value);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    int workers = 1;
    bool processes = false;
    bool round_robin = false;
    bool lines = false;
    bool zero_read = false;
    int at = 1;
    for (; at < argc && argv[at][0] == '-'; at++) {
        const char* option = argv[at];
        if (!std::strcmp(option, "--threads") || !std::strcmp(option, "--processes")) {
            if (at + 1 >= argc || !parse_count(argv[at + 1], &workers))
                return usage();
            processes = option[2] == 'p';
            at++;
        } else if (!std::strcmp(option, "--round-robin")) {
            round_robin = true;
        } else if (!std::strcmp(option, "--lines")) {
            lines = true;
        } else if (!std::strcmp(option, "--zero-read")) {
            zero_read = true;
        } else {
            return usage();
        }
    }
    if (at == argc)
        return usage();

    // Every folder stays open through the run, as the base of its files'
    // opens: a tree of more folders than the soft limit needs the hard one.
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return complain("reading", "the descriptor limit", errno);
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return complain("raising", "the descriptor limit", errno);

    listing* list = &the_listing;
    for (; at < argc; at++) {
        const int fd = open(argv[at], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return complain("opening folder", argv[at], errno);
        if (walk(list, fd, argv[at]))
            return 1;
    }

    static worker shares[most_workers];
    for (int w = 0; w < workers; w++) {
        shares[w] = {list, 0, 1, 0, lines, zero_read, 0, {}};
        deal(&shares[w], w, workers, list->count, round_robin);
    }
    // Nothing buffered in stdio may be written twice by the children.
    if (std::fflush(nullptr) != 0)
        return complain("flushing", "standard output", errno);

    if (!processes && workers == 1)
        return run_share(list, 0, 1, list->count, lines, zero_read);

    int status = 0;
    if (processes) {
        static pid_t children[most_workers];
        int started = 0;
        for (; started < workers; started++) {
            const pid_t child = fork();
            if (child < 0) {
                status = complain("starting", "a worker process", errno);
                break;
            }
            if (child == 0) {
                const worker& w = shares[started];
                _exit(run_share(w.list, w.first, w.step, w.end, w.lines, w.zero_read));
            }
            children[started] = child;
        }
        for (int w = 0; w < started; w++) {
            int child_status = 0;
            pid_t waited;
            do
                waited = waitpid(children[w], &child_status, 0);
            while (waited < 0 && errno == EINTR);
            if (waited < 0)
                status = complain("waiting for", "a worker process", errno);
            else if (!WIFEXITED(child_status) || WEXITSTATUS(child_status) != 0) {
                if (WIFSIGNALED(child_status))
                    std::fprintf(stderr, "quex_floor: a worker process ended on signal %d\n", WTERMSIG(child_status));
                status = 1;
            }
        }
        return status;
    }

    int started = 0;
    for (; started < workers; started++) {
        const int error = pthread_create(&shares[started].thread, nullptr, run_thread, &shares[started]);
        if (error) {
            status = complain("starting", "a worker thread", error);
            break;
        }
    }
    for (int w = 0; w < started; w++) {
        const int error = pthread_join(shares[w].thread, nullptr);
        if (error)
            status = complain("waiting for", "a worker thread", error);
        else if (shares[w].status)
            status = 1;
    }
    return status;
}
