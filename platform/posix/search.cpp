// The directory search on POSIX systems, and the open that it is tied to.
//
// Patterns and paths take '\' and '/' alike as separators. A drive ("C:")
// is accepted and ignored, since the host has one file system. But a
// name on this system may hold '\', and find hands such names over as they
// are: a pattern without wildcards that holds a '\' and names an entry
// byte for byte, as the system reads a path, is taken so, with only '/'
// between its folders and nothing skipped (split_pattern). The folder
// part is taken as typed (see folders.cpp); the last component may
// hold '*' and '?', and every entry whose name matches it without regard
// to ASCII case is found, in byte order of the names.
//
// A name on this system may hold any byte but '/' and NUL, '\', ':' and
// leading blanks included, so a path that the driver formed from a search
// result cannot be parsed back into that entry. The open therefore takes
// the entry that the search yielded last, in the folder that the search
// read, by its stored name; only a path that no search has just yielded
// is looked up from its text.
#include "platform/platform.h"
#include "platform/packed_time.h"
#include "platform/path_text.h"
#include "platform/posix/layer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// A search under way: the listing it took its names from, the offsets of
// the names that matched, in byte order, the prefix of the paths that the
// driver forms from them, and the entry that it yielded last, with its
// file when it was opened as it was yielded, and in every case the status
// that the record was filled from.
struct search {
    folder_listing* listing;
    int held_fd;
    struct stat held_status;
    // False where the status of the entry yielded last is left to its
    // open (see take_regular_file); gone: it was asked for later, and the
    // entry had gone or was no regular file by then.
    bool status_known;
    bool gone;
    // The record that the entry was yielded into, which the status fills
    // where it is asked for later.
    find_record* yielded;
    std::uint32_t* matches;
    // Where an exact name matches one entry, as most do, matches points
    // here rather than to memory of its own.
    std::uint32_t one_match;
    std::size_t count;
    std::size_t next;
    const char* current;
    std::size_t prefix_size;
    char prefix[platform_pattern_max + 1];
};

// The search whose entry was yielded last, which open_shared_read opens
// when it is given that entry's path; null when none is under way.
search* last_yield = nullptr;

// Set once the driver has taken a found entry to be opened elsewhere
// (take_found_entry): from then on the search opens no entry as it yields
// it, so that the open is the work of the thread that opens the entry.
bool opens_deferred = false;

// Found entries of many folders, each waiting to be opened, would each
// hold its folder open: past this many folders open at once, an entry of
// a folder that no entry holds yet (its listings alone share it, at most
// the kept one and the search's) is not taken, and the caller opens it
// now. The count may lag behind other threads' releases by a moment; it
// only chooses where the open is made.
constexpr int max_shared_folders = 32;

// How far ahead of the name yielded the search asks for the listing's
// bytes of a name to come.
constexpr std::size_t names_ahead = 8;

void let_go_of_held_file(search* state)
{
    if (state->held_fd >= 0)
        close(state->held_fd);
    state->held_fd = -1;
}

// A search's state kept from the last one that ended, for the next to
// take: a run of many patterns makes one search after another.
search* spare_search = nullptr;

// The matches for count entries; false when memory runs out.
bool make_room_for_matches(search* state, std::size_t count)
{
    state->matches = count == 1 ? &state->one_match
                                : static_cast<std::uint32_t*>(std::malloc(count * sizeof(std::uint32_t)));
    return state->matches != nullptr;
}

void end_search(search* state)
{
    if (last_yield == state)
        last_yield = nullptr;
    let_go_of_held_file(state);
    release_listing(state->listing);
    if (state->matches != &state->one_match)
        std::free(state->matches);
    if (spare_search == nullptr)
        spare_search = state;
    else
        std::free(state);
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

// The status of the entry at offset if it is a regular file: an entry
// that says it is one is opened at once and asked through its descriptor,
// which is then held for open_shared_read; any other (a link, or a type
// the folder does not give) is asked by name first, so that no device or
// FIFO is ever opened, and open_shared_read opens it by name later and
// checks that it opened the file that was asked. False when it is no
// regular file or has gone.
//
// Once opens are deferred, an entry that says it is a regular file is not
// asked at all: the thread that opens it asks the file it opened (its
// status then fills the record, and status_known is false until then),
// which spares the searching thread a call for each name. Only while it
// is sure to be taken, though: past max_shared_folders its folder may be
// refused, and then it is asked by name here as the others are.
bool take_regular_file(search* state, std::uint32_t offset, struct stat* st)
{
    const char* name = state->listing->bytes + offset;
    state->status_known = true;
    state->gone = false;
    if (listed_type(state->listing, offset) == DT_REG) {
        if (opens_deferred) {
            if (shared_folder_count.load(std::memory_order_relaxed) <= max_shared_folders) {
                state->status_known = false;
                return true;
            }
        } else {
            const int fd = openat(state->listing->fd, name, file_flags);
            if (fd >= 0) {
                if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
                    close(fd);
                    return false;
                }
                state->held_fd = fd;
                state->held_status = *st;
                return true;
            }
            // Not to be opened (no read permission, say): the entry is
            // still yielded, and the open gives its error.
        }
    }
    if (fstatat(state->listing->fd, name, st, 0) != 0 || !S_ISREG(st->st_mode))
        return false;
    state->held_status = *st;
    return true;
}

// The attributes that a file's name alone gives.
std::uint8_t name_attributes(const char* name)
{
    return name[0] == '.' ? attribute_archive | attribute_hidden : attribute_archive;
}

// Set before the first search, so before any thread that opens entries
// starts, and never again.
bool write_times_wanted = true;

// The record's attributes, size and time of a regular file of status st.
void fill_status(find_record* record, const char* name, const struct stat& st)
{
    record->file_attribute = name_attributes(name);
    if ((st.st_mode & S_IWUSR) == 0)
        record->file_attribute |= attribute_read_only;
    if (write_times_wanted) {
        pack_time(st.st_mtime, &record->write_time, &record->write_date);
    } else {
        record->write_time = 0;
        record->write_date = 0;
    }
    record->file_size = st.st_size;
}

// Fills the record with the next name that is still a regular file; -1 and
// the search ended when none is left.
int yield_next(find_record* record)
{
    auto* state = static_cast<search*>(record->search_state);
    if (state == nullptr)
        return -1;
    let_go_of_held_file(state);
    while (state->next < state->count) {
        const std::uint32_t offset = state->matches[state->next++];
        const char* name = state->listing->bytes + offset;
        // Names in byte order lie all over a listing in the order of the
        // system: the one some files on is asked for now, so that it is
        // in the cache when its turn comes.
        if (state->next + names_ahead < state->count)
            __builtin_prefetch(state->listing->bytes + state->matches[state->next + names_ahead] - 1);
        struct stat st;
        if (!take_regular_file(state, offset, &st))
            continue;
        if (state->status_known) {
            fill_status(record, name, st);
        } else {
            // Left to the open, which fills it in.
            record->file_attribute = name_attributes(name);
            record->write_time = 0;
            record->write_date = 0;
            record->file_size = -1;
        }
        std::memcpy(record->file_name, name, std::strlen(name) + 1);
        state->current = name;
        state->yielded = record;
        last_yield = state;
        return 0;
    }
    end_search(state);
    record->search_state = nullptr;
    return -1;
}

// True when path is the prefix of the search, as typed or with letters
// upper-cased as the driver prints it, followed by the name of the entry
// that the search yielded last: the path that the driver forms for it.
bool names_last_yield(const search* state, const char* path)
{
    for (std::size_t i = 0; i < state->prefix_size; i++)
        if (path[i] != state->prefix[i] && path[i] != upcase_ascii(state->prefix[i]))
            return false;
    return std::strcmp(path + state->prefix_size, state->current) == 0;
}

bool has_wildcard(const char* text, std::size_t size)
{
    return std::memchr(text, '*', size) != nullptr || std::memchr(text, '?', size) != nullptr;
}

// A name's first eight bytes as one number whose order is theirs (bytes
// past the name's end count as 0, as its terminator does in strcmp).
std::uint64_t leading_bytes(const char* name)
{
    std::uint64_t key = 0;
    bool ended = false;
    for (int i = 0; i < 8; i++) {
        const unsigned char byte = ended ? 0 : static_cast<unsigned char>(name[i]);
        ended = byte == 0;
        key = key << 8 | byte;
    }
    return key;
}

struct keyed_name {
    std::uint64_t key;
    std::uint32_t offset;
};

// Puts the offsets of names in packed in the byte order of the names. Most
// names differ within their first eight bytes, which compare as one
// number; only names that share all eight are compared on from there.
// Where there is no room for the numbers, the names compare whole.
void sort_by_name(const char* packed, std::uint32_t* offsets, std::size_t count)
{
    if (count < 2)
        return;
    auto* keyed = static_cast<keyed_name*>(std::malloc(count * sizeof(keyed_name)));
    if (keyed == nullptr) {
        std::sort(offsets, offsets + count,
                  [packed](std::uint32_t a, std::uint32_t b) { return std::strcmp(packed + a, packed + b) < 0; });
        return;
    }
    for (std::size_t i = 0; i < count; i++)
        keyed[i] = {leading_bytes(packed + offsets[i]), offsets[i]};
    // A key whose last byte is not 0 is that of a name longer than eight
    // bytes, whose rest decides between equal keys.
    std::sort(keyed, keyed + count, [packed](const keyed_name& a, const keyed_name& b) {
        if (a.key != b.key)
            return a.key < b.key;
        return (a.key & 0xff) != 0 && std::strcmp(packed + a.offset + 8, packed + b.offset + 8) < 0;
    });
    for (std::size_t i = 0; i < count; i++)
        offsets[i] = keyed[i].offset;
    std::free(keyed);
}

// The names of the listing that the last component picks, in byte order:
// an exact name through the index where the listing serves more than one
// pattern, else by a pass over it. False when memory runs out.
bool pick_matches(search* state, const char* name, bool want_hidden)
{
    folder_listing* listing = state->listing;
    const std::size_t name_size = std::strlen(name);
    const bool exact = !has_wildcard(name, name_size);
    if (exact && listing->uses > 1 && index_listing(listing)) {
        const std::size_t count = find_in_listing(listing, name, name_size, nullptr);
        if (count > 0) {
            if (!make_room_for_matches(state, count))
                return false;
            find_in_listing(listing, name, name_size, state->matches);
        }
        // A hidden name stays hidden in every case variant.
        if (name[0] != '.' || want_hidden)
            state->count = count;
    } else {
        // Two passes, the first to count, so that the matches take no more
        // room than they need.
        const auto picked = [&](const char* entry) {
            if (entry[0] == '.' && !want_hidden)
                return false;
            return exact ? same_ignoring_case(entry, name, name_size) : name_matches(name, entry) != 0;
        };
        std::size_t count = 0;
        for (std::uint32_t at = first_listed; at < listing->size; at = next_listed(listing, at))
            if (picked(listing->bytes + at))
                count++;
        if (count > 0 && !make_room_for_matches(state, count))
            return false;
        for (std::uint32_t at = first_listed; at < listing->size && state->count < count;
             at = next_listed(listing, at))
            if (picked(listing->bytes + at))
                state->matches[state->count++] = at;
    }
    sort_by_name(listing->bytes, state->matches, state->count);
    return true;
}

// The entry yielded last, left unasked, asked now by name, for an open on
// this thread: its status fills the record, or it is gone.
void ask_left_entry(search* state, find_record* record)
{
    struct stat st;
    if (fstatat(state->listing->fd, state->current, &st, 0) == 0 && S_ISREG(st.st_mode)) {
        state->held_status = st;
        state->status_known = true;
        fill_status(record, state->current, st);
    } else {
        state->gone = true;
    }
}

}  // namespace

namespace {

// Set by the last failed open_shared_read or find_first.
bool lacked_descriptors = false;

bool descriptors_ran_out(int error)
{
    return error == EMFILE || error == ENFILE;
}

// The listing of the folder named by the folder part folder[0, size), held
// for the search: 0, or -1 when there is no such folder or it cannot be
// read, -2 when memory ran out, -3 when descriptors did. A search needs
// three at once (the folder, the listing's and the one that outlives the
// listing's stream), and the folder and listing kept from the last pattern
// hold two: where those are what is missing, they are given up and the
// folder part is walked again, so that a run under a low limit of
// descriptors finds what it would find under any other.
int hold_folder_listing(const char* folder, std::size_t size, bool backslash_separates, folder_listing** held)
{
    close_let_go_folders();
    for (bool given_up = false;; given_up = true) {
        struct stat status;
        const int folder_fd = folder_for(folder, size, backslash_separates, &status);
        int failure = folder_fd < 0 ? errno : 0;
        if (folder_fd >= 0) {
            *held = hold_listing(folder_fd, &status, &failure);
            if (*held != nullptr)
                return 0;
            if (failure == ENOMEM)
                return -2;
        }
        if (!descriptors_ran_out(failure))
            return -1;
        if (given_up)
            return -3;
        let_go_of_kept_folders();
    }
}

// Whether pattern may be a name typed as it is stored: it holds a '\' and
// no wildcard.
bool may_be_typed_name(const char* pattern)
{
    const std::size_t size = strnlen(pattern, platform_pattern_max + 1);
    return size <= platform_pattern_max && std::memchr(pattern, '\\', size) != nullptr &&
           !has_wildcard(pattern, size);
}

// The pattern read as the system reads a path: the whole text, blanks and
// ':' included, with its folder part up to its last '/'.
path_parts typed_parts(const char* pattern)
{
    const std::size_t length = std::strlen(pattern);
    const char* slash = std::strrchr(pattern, '/');
    const std::size_t name_at = slash == nullptr ? 0 : static_cast<std::size_t>(slash - pattern) + 1;
    return {pattern, length, 0, name_at, false};
}

bool names_entry_as_typed(const char* pattern)
{
    struct stat st;
    return lstat(pattern, &st) == 0;
}

// How split_path took the pattern that it was given last, for the searches
// of that pattern that follow (the pipeline tries one again when
// descriptors ran out): the entry may come or go meanwhile, and the
// driver's prefix and the search's must be the same for the driver's path
// to name the entry that the search yielded.
struct {
    char text[platform_pattern_max + 1];
    bool as_typed;
    bool held = false;
} last_split;

// The pattern's parts for its search: as split_path took it where it
// split this very text last, else as the entries stand now.
path_parts parts_for_search(const char* pattern)
{
    bool as_typed = false;
    if (may_be_typed_name(pattern)) {
        as_typed = last_split.held && std::strcmp(last_split.text, pattern) == 0 ? last_split.as_typed
                                                                                 : names_entry_as_typed(pattern);
    }
    return as_typed ? typed_parts(pattern) : split_parts(pattern);
}

}  // namespace

path_parts split_pattern(const char* path)
{
    last_split.held = false;
    if (!may_be_typed_name(path))
        return split_parts(path);
    last_split.as_typed = names_entry_as_typed(path);
    std::strcpy(last_split.text, path);
    last_split.held = true;
    return last_split.as_typed ? typed_parts(path) : split_parts(path);
}

static int search_first(const char* pattern, unsigned attributes, find_record* record)
{
    record->search_state = nullptr;
    const path_parts parts = parts_for_search(pattern);
    if (std::strlen(pattern) > platform_pattern_max)
        return -1;
    const char* folder = parts.text + parts.folder_at;
    const std::size_t folder_size = parts.name_at - parts.folder_at;
    const char* name = parts.text + parts.name_at;
    if (name[0] == '\0' || has_wildcard(folder, folder_size))
        return -1;

    folder_listing* listing = nullptr;
    const int held = hold_folder_listing(folder, folder_size, parts.backslash_separates, &listing);
    if (held != 0)
        return held;
    search* state = spare_search;
    spare_search = nullptr;
    if (state == nullptr)
        state = static_cast<search*>(std::malloc(sizeof(search)));
    if (state == nullptr) {
        release_listing(listing);
        return -2;
    }
    state->listing = listing;
    state->held_fd = -1;
    state->matches = nullptr;
    state->count = 0;
    state->next = 0;
    state->current = nullptr;
    state->prefix_size = parts.name_at;
    std::memcpy(state->prefix, parts.text, parts.name_at);
    state->prefix[parts.name_at] = '\0';
    // Without the memory for its matches, a search finds nothing rather
    // than some of them, and says that it could not be carried out.
    if (!pick_matches(state, name, (attributes & attribute_hidden) != 0)) {
        end_search(state);
        return -2;
    }
    record->search_state = state;
    return yield_next(record);
}

int find_next(find_record* record)
{
    return yield_next(record);
}

// Opens name below folder_fd when it is still the file of the status that
// the search took. By name, the entry may have been replaced since: then
// the report would pair one file's size and time with another's digest. A
// file of another identity is an entry that changed, as one that has gone.
// Where the search took no status (seen is null), the file must be a
// regular one, whose status goes to opened for the record.
static int open_same_file(int folder_fd, const char* name, const struct stat* seen, struct stat* opened)
{
    const int fd = openat(folder_fd, name, file_flags);
    if (fd < 0)
        return -1;
    struct stat st;
    const bool same = fstat(fd, &st) == 0 && (seen != nullptr ? st.st_dev == seen->st_dev && st.st_ino == seen->st_ino
                                                               : S_ISREG(st.st_mode));
    if (!same) {
        close(fd);
        return -1;
    }
    if (opened != nullptr)
        *opened = st;
    return hold_for_reading(fd, &st);
}

static int open_entry(const char* path)
{
    if (last_yield != nullptr && names_last_yield(last_yield, path)) {
        // The entry itself, whatever bytes its name holds, as it was
        // opened when the search yielded it; if it could not be opened
        // then, it is tried once more by its stored name, and if it has
        // gone since, nothing else stands in for it.
        search* state = last_yield;
        if (state->held_fd >= 0) {
            const int fd = state->held_fd;
            state->held_fd = -1;
            return hold_for_reading(fd, &state->held_status);
        }
        // An entry whose status was left to its open, opened by its path
        // rather than taken (take_found_entry): asked for now, into the
        // record that it was yielded into.
        if (!state->status_known && !state->gone)
            ask_left_entry(state, state->yielded);
        if (state->gone) {
            errno = ENOENT;
            return -1;
        }
        return open_same_file(state->listing->fd, state->current, &state->held_status, nullptr);
    }
    if (std::strlen(path) > platform_pattern_max)
        return -1;
    const path_parts parts = split_parts(path);
    const char* name = parts.text + parts.name_at;
    if (name[0] == '\0')
        return -1;
    const int folder_fd = folder_for(parts.text + parts.folder_at, parts.name_at - parts.folder_at, true, nullptr);
    if (folder_fd < 0)
        return -1;
    const int fd = open_file_ignoring_case(folder_fd, name, parts.length - parts.name_at, file_flags);
    return fd < 0 ? -1 : hold_for_reading(fd, nullptr);
}

void fill_write_times(int fill)
{
    write_times_wanted = fill != 0;
}

int find_first(const char* pattern, unsigned attributes, find_record* record)
{
    // The local time of every entry found needs the time zone, which the C
    // library reads from its file at the first conversion and never again:
    // read while the run holds no descriptor of its own, so that a low
    // limit of descriptors cannot leave it unread and every time in UTC.
    static bool zone_read = false;
    if (!zone_read && write_times_wanted) {
        tzset();
        zone_read = true;
    }
    const int found = search_first(pattern, attributes, record);
    lacked_descriptors = found == -3;
    return found;
}

// What keeps writers out is a shared advisory lock (flock), not waited
// for. The open fails while another program holds an exclusive flock on
// the file, and one asked for while the file is open waits or fails; but a
// writer that asks for no lock writes all the same, so the file may change
// while it is read; where the file system has no locks to give, the file
// is read without. Which file opens depends on the search: a path that is
// the prefix of the search that yielded last followed by the name that it
// yielded opens that very entry, in the folder that the search read,
// whatever bytes the name holds, or fails if the entry has gone or is
// another file than the one the search looked at. Any other path is looked
// up from its text: its folders as the search resolves them, then the
// entry of exactly that name if there is one, else the first regular file
// in byte order whose name equals it without regard to case.
//
// The open makes several calls that take a descriptor (the folders on the
// way, a listing, the file); whichever of them failed, a full descriptor
// table left its errno behind.
int open_shared_read(const char* path)
{
    errno = 0;
    const int handle = open_entry(path);
    lacked_descriptors = handle < 0 && descriptors_ran_out(errno);
    return handle;
}

void give_back_kept_descriptors()
{
    close_let_go_folders();
    let_go_of_kept_folders();
}

int open_lacked_descriptors()
{
    return lacked_descriptors ? 1 : 0;
}

// A found entry: the file that the search opened as it yielded it, or the
// share of the searched folder and the entry's name, with the status that
// the search took in either case. The folder's share keeps its descriptor
// open, and so names the folder that the search read, whatever is moved,
// closed or put in its place meanwhile; the name is a copy, as the listing
// that held it may go with the next search.
// The searching thread writes an entry for every file, most often into a
// record that another thread used last, and each line of it that it
// writes is one to fetch back from that thread's processor: what every
// entry needs comes first, the start of the name with it, and the status,
// which most entries leave to the open, last.
struct found_entry {
    int fd;
    bool status_known;  // false: the open fills the record
    shared_folder* folder;
    found_entry* next_free;
    char name[platform_name_max + 1];
    struct stat status;
};

namespace {

// Entries are let go of on the threads that open them, and taken on the
// searching thread: one freed on another thread than the one that made
// it would cost both threads the allocator's lock, for every file. So an
// entry let go of goes on a list that any thread pushes to and the
// searching thread alone empties, each time at once, into a list of its
// own from which it takes the next entries. Every entry has room for any
// name, so each serves again; they are freed at the end of the run, when
// the memory of the program goes.
std::atomic<found_entry*> entries_let_go{nullptr};
found_entry* entries_spare = nullptr;

found_entry* new_found_entry()
{
    if (entries_spare == nullptr)
        entries_spare = entries_let_go.exchange(nullptr, std::memory_order_acquire);
    found_entry* entry = entries_spare;
    if (entry != nullptr) {
        entries_spare = entry->next_free;
        // The next one was let go of on another processor most often: its
        // lines are asked for now, to be here by the next file, rather
        // than waited for then.
        if (entries_spare != nullptr) {
            __builtin_prefetch(entries_spare, 1);
            __builtin_prefetch(reinterpret_cast<const char*>(entries_spare) + 64, 1);
        }
        return entry;
    }
    return static_cast<found_entry*>(std::malloc(sizeof(found_entry)));
}

}  // namespace

found_entry* take_found_entry(const char* path, find_record* record)
{
    close_let_go_folders();
    search* state = last_yield;
    if (state == nullptr || !names_last_yield(state, path))
        return nullptr;
    found_entry* entry = nullptr;
    if (state->held_fd >= 0 || shared_folder_count.load(std::memory_order_relaxed) <= max_shared_folders ||
        listing_folder_users(state->listing) > 2) {
        const std::size_t size = std::strlen(state->current);
        entry = size <= platform_name_max ? new_found_entry() : nullptr;
        if (entry != nullptr)
            std::memcpy(entry->name, state->current, size + 1);
    }
    if (entry == nullptr) {
        if (!state->status_known)
            ask_left_entry(state, record);
        return nullptr;
    }
    entry->status_known = state->status_known;
    if (entry->status_known)
        entry->status = state->held_status;
    entry->fd = state->held_fd;
    state->held_fd = -1;
    // A thread with a table of its own could neither read nor close the
    // main thread's descriptor: the entry opens again through its folder,
    // as the same file (the status taken at the first open is its
    // identity).
    if (entry->fd >= 0 && threads_own_descriptors()) {
        close(entry->fd);
        entry->fd = -1;
    }
    entry->folder = nullptr;
    if (entry->fd < 0)
        entry->folder = share_listing_folder(state->listing);
    opens_deferred = true;
    return entry;
}

namespace {

// The folders that a thread with a table of its own keeps descriptors for,
// each known by its serial: a tree's files come folder after folder, so a
// few serve nearly every open, and each costs one call the first time.
// The descriptor names the folder that the main thread's share holds open,
// however it has been moved or replaced since.
struct own_folder {
    std::uint64_t serial;  // 0: none
    int fd;
};
constexpr int own_folder_count = 4;
thread_local own_folder own_folders[own_folder_count];
thread_local int own_folder_next = 0;

// This thread's descriptor for the folder, or -1 with errno set.
int own_folder_fd(const shared_folder* folder)
{
    for (const own_folder& kept : own_folders)
        if (kept.serial == folder->serial)
            return kept.fd;
    int fd = take_from_main_table(folder->fd);
    if (fd < 0 && descriptors_ran_out(errno)) {
        // Those kept for other folders go first.
        for (own_folder& kept : own_folders)
            if (kept.serial != 0) {
                close(kept.fd);
                kept.serial = 0;
            }
        fd = take_from_main_table(folder->fd);
    }
    if (fd < 0)
        return -1;
    own_folder& slot = own_folders[own_folder_next];
    own_folder_next = (own_folder_next + 1) % own_folder_count;
    if (slot.serial != 0)
        close(slot.fd);
    slot = {folder->serial, fd};
    return fd;
}

// Lets go of the descriptors kept for folders other than keep's; false
// when there was none.
bool drop_other_own_folders(int keep)
{
    bool dropped = false;
    for (own_folder& kept : own_folders)
        if (kept.serial != 0 && kept.fd != keep) {
            close(kept.fd);
            kept.serial = 0;
            dropped = true;
        }
    return dropped;
}

}  // namespace

int open_found(found_entry* entry, find_record* record)
{
    // Only the thread that opens the entry touches it: errno is its own.
    errno = 0;
    int handle;
    if (entry->fd >= 0) {
        handle = hold_for_reading(entry->fd, &entry->status);
        entry->fd = -1;
    } else {
        const bool own_table = thread_owns_descriptors();
        const int folder_fd = own_table ? own_folder_fd(entry->folder) : entry->folder->fd;
        struct stat opened;
        handle = folder_fd < 0 ? -1
                               : open_same_file(folder_fd, entry->name,
                                                entry->status_known ? &entry->status : nullptr, &opened);
        if (handle < 0 && own_table && folder_fd >= 0 && descriptors_ran_out(errno) &&
            drop_other_own_folders(folder_fd)) {
            errno = 0;
            handle = open_same_file(folder_fd, entry->name, entry->status_known ? &entry->status : nullptr,
                                    &opened);
        }
        if (handle >= 0 && !entry->status_known)
            fill_status(record, entry->name, opened);
    }
    if (handle < 0)
        return descriptors_ran_out(errno) ? -3 : -1;
    return handle;
}

void release_found_entry(found_entry* entry)
{
    if (entry->fd >= 0)
        close(entry->fd);
    if (entry->folder != nullptr)
        unshare_folder(entry->folder);
    entry->next_free = entries_let_go.load(std::memory_order_relaxed);
    while (!entries_let_go.compare_exchange_weak(entry->next_free, entry, std::memory_order_release,
                                                 std::memory_order_relaxed)) {
    }
}
