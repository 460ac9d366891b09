// The file services on Windows, on the Win32 calls that descend from the
// MS-DOS ones: the directory search by pattern, opens with deny-write
// sharing, drive letters, '\' and '/' as separators; reads, the end test
// and the close; the program's own executable.
//
// Matching is the system's own: FindFirstFileW decides what a pattern
// means (its wildcards, its case rules, 8.3 short names where the volume
// keeps them, its path rules).
//
// A name that the search yields is not parsed again by the system's path
// rules, which would drop a trailing dot or blank, take "b\x" for a folder
// and a file, or "a:b" for a stream. The open therefore takes the entry
// that the search yielded last, by its stored wide name, in the folder
// that the search read, through the "\\?\" form of its full path, which no
// rule rewrites and no length limit stops; a pattern typed in that form
// gives the folder as its text stands. Only a path that no search has just
// yielded is converted from UTF-8 and opened as it stands. A typed pattern
// whose last name the path rules would take for a device (nul.txt, con)
// is searched in that form too, where it is a name like any other: a
// device is never read.
//
// A file's size is trusted as the end of the file except where it may be
// made up: on a volume that the system cannot describe (under wine, the
// kernel's /proc and /sys, whose files say 0 or a page whatever they
// hold). There a file that says it is empty ends where a read gives
// nothing, and so does one whose read gives nothing short of its size.
//
// Handles are C run-time file descriptors over Win32 file handles, opened
// in binary mode, so no byte of a file is translated.
//
// Any thread may open, read, test and close files while the main thread
// searches: what the calls share (the open files' table, the entry the
// search yielded last) is kept so that no interleaving of them is a race,
// and each thread builds its paths in room of its own.
#include "platform/platform.h"
#include "platform/packed_time.h"
#include "platform/path_text.h"
#include "platform/win32/layer.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

// The attributes that keep an entry out of a search unless the mask asks
// for them, as on MS-DOS; read-only and archive never do.
constexpr DWORD selective_attributes = attribute_hidden | attribute_system | attribute_directory;

// The attribute byte of a directory entry: the six bits MS-DOS knew.
constexpr DWORD dos_attribute_bits = 0x3F;

// A name of MAX_PATH - 1 units, each of at most three bytes in UTF-8 (a
// surrogate pair takes four bytes for two units), fits the record.
static_assert(platform_name_max >= 3 * (MAX_PATH - 1));

bool wanted(const WIN32_FIND_DATAW& data, unsigned attributes)
{
    return (data.dwFileAttributes & selective_attributes & ~static_cast<DWORD>(attributes)) == 0;
}

// A name that holds a character Windows never allows in a name, as a
// foreign file system may show one: through the "\\?\" form, '\' and '/'
// would reach another entry, ':' a stream of one, and the wildcards
// whatever matched them.
bool is_openable_name(const wchar_t* name)
{
    return std::wcspbrk(name, L"\\/:*?\"<>|") == nullptr;
}

// Set before the first search, so before any thread that opens entries
// starts, and never again.
bool write_times_wanted = true;

// The local time of a write, packed as a directory entry holds it. A
// FILETIME that the system cannot turn into a calendar time lies beyond the
// year 30827, so at the far end.
void pack_time(const FILETIME& written, std::uint16_t* packed_time, std::uint16_t* packed_date)
{
    FILETIME local;
    SYSTEMTIME clock;
    calendar_time when{};
    if (FileTimeToLocalFileTime(&written, &local) != 0 && FileTimeToSystemTime(&local, &clock) != 0) {
        when = {clock.wYear, clock.wMonth, clock.wDay, clock.wHour, clock.wMinute, clock.wSecond};
    } else {
        when.year = dos_last_year + 1;
    }
    pack_dos_time(&when, packed_time, packed_date);
}

// A search under way: the system's handle, the mask that find_next
// applies as find_first did, the prefix of the paths that the driver forms
// from it (the pattern after its leading blanks, up to and including its
// last separator), and the entry it yielded last. folder holds the
// "\\?\" form of the searched folder, folder_size units and a terminator.
struct search {
    HANDLE handle;
    unsigned attributes;
    std::size_t prefix_size;
    char prefix[platform_pattern_max + 1];
    wchar_t current[MAX_PATH];
    char current_text[platform_name_max + 1];
    std::size_t folder_size;
    wchar_t* folder;
};

// The search whose entry was yielded last, which open_shared_read opens
// when it is given that entry's path; null when none is under way. The
// thread that searches writes it and that entry's names, and any thread
// that opens reads them, under yield_lock: taken exclusively where they
// change (an entry yielded, a search ended and freed), shared by an open,
// which copies what it needs before it lets go, since the search may end
// and be freed the moment after.
search* last_yield = nullptr;
SRWLOCK yield_lock = SRWLOCK_INIT;

void end_search(search* state)
{
    AcquireSRWLockExclusive(&yield_lock);
    if (last_yield == state)
        last_yield = nullptr;
    ReleaseSRWLockExclusive(&yield_lock);
    FindClose(state->handle);
    std::free(state);
}

// Fills the record from the entry and keeps its name as the search's
// current one; false when the name is no name (it has no terminator).
bool yield_entry(search* state, const WIN32_FIND_DATAW& data, find_record* record)
{
    const std::size_t size = wcsnlen(data.cFileName, MAX_PATH);
    if (size == MAX_PATH)
        return false;
    AcquireSRWLockExclusive(&yield_lock);
    const bool named =
        utf8_from_wide(data.cFileName, size, state->current_text, sizeof state->current_text) >= 0;
    if (named) {
        std::wmemcpy(state->current, data.cFileName, size + 1);
        last_yield = state;
    } else if (last_yield == state) {
        // Its last entry is no longer the one its names hold.
        last_yield = nullptr;
    }
    ReleaseSRWLockExclusive(&yield_lock);
    if (!named)
        return false;
    std::memcpy(record->file_name, state->current_text, std::strlen(state->current_text) + 1);
    record->file_attribute = static_cast<std::uint8_t>(data.dwFileAttributes & dos_attribute_bits);
    if (write_times_wanted) {
        pack_time(data.ftLastWriteTime, &record->write_time, &record->write_date);
    } else {
        record->write_time = 0;
        record->write_date = 0;
    }
    record->file_size =
        static_cast<std::int64_t>(static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow);
    return true;
}

// Goes on from the entry in data to the first one the mask lets through;
// fills the record and gives 0, or ends the search and gives -1.
int yield_from(search* state, WIN32_FIND_DATAW* data, find_record* record)
{
    do {
        if (wanted(*data, state->attributes) && yield_entry(state, *data, record))
            return 0;
    } while (FindNextFileW(state->handle, data));
    end_search(state);
    record->search_state = nullptr;
    return -1;
}

// What the end test keeps of each open file, in the slot at its run-time
// descriptor's number: whether the slot holds a file opened here, whether
// the file's size says nothing of its length, and whether its last read
// gave nothing. A slot is written by the thread that holds its file (the
// driver hands a file from thread to thread under a lock of its own), and
// each slot is one atomic byte, so that no interleaving of threads that
// work on other files, or of one that reuses the number, is a race.
//
// The table covers every descriptor the run-time can give out (msvcrt
// stops at 2048, the Universal CRT at 8192), so no file is ever opened
// without its slot; a number beyond it would be refused as a lack of
// descriptors, which the driver waits out. It starts as zeros, so that it
// takes no room in the executable, which the self-check reads whole.
constexpr int tracked_count = 8192;
enum : unsigned char {
    slot_open = 1,
    slot_size_unknown = 2,
    slot_read_nothing = 4,
};
std::atomic<unsigned char> tracked_files[tracked_count];

// The bits of the slot of fd; 0 when it holds no file opened here.
unsigned tracked(int fd)
{
    return fd >= 0 && fd < tracked_count ? tracked_files[fd].load(std::memory_order_relaxed) : 0u;
}

// Records, for the calling thread, whether its open or search failed for
// want of descriptors (open_lacked_descriptors asks on the same thread).
// Where memory for the thread's record ran out, the open failed before it
// could get here.
void note_lacked_descriptors(bool lacked)
{
    if (scratch_paths* paths = scratch())
        paths->lacked_descriptors = lacked;
}

// True when the file lies where sizes may be made up: on a volume of which
// the system can say nothing (no name, no serial number, no file system).
// Every volume of a disk answers; under wine a Unix file system mounted
// apart from the one a drive stands on does not, /proc and /sys among them.
bool size_may_be_made_up(HANDLE file)
{
    // Asked for its serial number: a system may answer a question that
    // asks for nothing without looking at the volume at all.
    DWORD serial;
    return GetVolumeInformationByHandleW(file, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0) == 0;
}

// Opens a file for reading with others denied write access, as a run-time
// descriptor; -1 when the system refuses or the name is no disk file (a
// device put under a file's name would never report its end).
int open_for_reading(const wchar_t* path)
{
    const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        note_lacked_descriptors(GetLastError() == ERROR_TOO_MANY_OPEN_FILES);
        return -1;
    }
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return -1;
    }
    // Only a file that says it is empty is asked where it lies: an ordinary
    // empty file is then still never read.
    LARGE_INTEGER size;
    const bool size_unknown =
        GetFileSizeEx(file, &size) != 0 && size.QuadPart == 0 && size_may_be_made_up(file);
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_RDONLY | _O_BINARY);
    if (fd == -1) {
        // The run-time's table is full: EMFILE on Windows, ENFILE under wine.
        note_lacked_descriptors(errno == EMFILE || errno == ENFILE);
        CloseHandle(file);
        return -1;
    }
    if (fd >= tracked_count) {
        note_lacked_descriptors(true);
        _close(fd);
        return -1;
    }
    tracked_files[fd].store(size_unknown ? slot_open | slot_size_unknown : slot_open,
                            std::memory_order_relaxed);
    return fd;
}

// True when a full path is a device path, "\\.\" and what follows.
bool is_device_path(const wchar_t* full, std::size_t size)
{
    return size >= 4 && full[0] == L'\\' && full[1] == L'\\' && full[2] == L'.' && full[3] == L'\\';
}

// Writes into paths->full the full path that the system's path rules make
// of the pattern in paths->text (text_size units); its size, or 0 when it
// cannot be made. The rules take a last component that is a device's name
// (nul.txt, con, aux.c: the name with any extension) for the device, and
// give its device path, "\\.\nul". A pattern typed in that form means the
// device; any other means the file of that name in the folder that the
// rest of it names, which is what the system would search if the name
// were not a device's. The component is then resolved with one character
// put before it, which no rule touches and which makes it no device's
// name, and that character is taken out again: the rules still drop a
// trailing dot or blank, as for any other name. *device_kept_as_name tells
// that this was done, so that the path is searched in the "\\?\" form,
// where no name reaches a device.
DWORD full_path(scratch_paths* paths, std::size_t text_size, bool* device_kept_as_name)
{
    *device_kept_as_name = false;
    const wchar_t* text = paths->text;
    wchar_t* full = paths->full;
    DWORD full_size = GetFullPathNameW(text, wide_path_max, full, nullptr);
    if (full_size == 0 || full_size >= wide_path_max)
        return 0;
    const bool typed_as_device = text_size >= 2 && is_separator(text[0]) && is_separator(text[1]);
    if (typed_as_device || !is_device_path(full, full_size))
        return full_size;
    std::size_t last = text_size;
    while (last > 0 && !is_separator(text[last - 1]))
        last--;
    if (last == 0 && text_size >= 2 && text[1] == L':')
        last = 2;
    // The marked pattern is built where the "\\?\" form will be written,
    // which is made from the full path afterwards.
    wchar_t* marked = paths->extended;
    std::wmemcpy(marked, text, last);
    marked[last] = L'_';
    std::wmemcpy(marked + last + 1, text + last, text_size - last + 1);
    full_size = GetFullPathNameW(marked, wide_path_max, full, nullptr);
    if (full_size == 0 || full_size >= wide_path_max)
        return 0;
    std::size_t name = full_size;
    while (name > 0 && !is_separator(full[name - 1]))
        name--;
    if (name == 0 || name == full_size || full[name] != L'_' || is_device_path(full, full_size))
        return 0;
    std::wmemmove(full + name, full + name + 1, full_size - name);
    *device_kept_as_name = true;
    return full_size - 1;
}

}  // namespace

void fill_write_times(int fill)
{
    write_times_wanted = fill != 0;
}

int find_first(const char* pattern, unsigned attributes, find_record* record)
{
    flush_console_streams();
    record->search_state = nullptr;
    if (std::strlen(pattern) > platform_pattern_max)
        return -1;
    // Leading blanks are no part of the pattern, as split_path has it: the
    // paths printed for this search begin after them.
    while (*pattern == ' ')
        pattern++;
    // Where memory runs out the search is not carried out, and the driver
    // is told so: -2, not the -1 of a pattern that matches nothing.
    scratch_paths* paths = scratch();
    if (paths == nullptr)
        return -2;
    paths->lacked_descriptors = false;
    const long text_size = wide_from_utf8(pattern, paths->text, wide_text_max);
    if (text_size <= 0)
        return -1;

    // What the system searches, and the folder its entries lie in, in a
    // form that the open takes as it stands.
    const wchar_t* searched;
    const wchar_t* folder;
    std::size_t folder_size;
    if (is_extended_form(paths->text, static_cast<std::size_t>(text_size))) {
        // The pattern is in that form already, and the system searches the
        // folder its text names: the same text, up to its last separator,
        // is the folder, untouched. No path rule may rewrite it here ("d."
        // into "d", "a\..\b" into "b") where none rewrote it for the search.
        searched = paths->text;
        folder = paths->text;
        folder_size = static_cast<std::size_t>(text_size);
        while (folder_size > extended_form_size && !is_separator(paths->text[folder_size - 1]))
            folder_size--;
        if (folder_size == extended_form_size)
            return -1;
    } else {
        // The folder the system searches is the one its path rules make of
        // the whole pattern: GetFullPathNameW applies them as FindFirstFileW
        // does.
        bool device_kept_as_name;
        const DWORD full_size = full_path(paths, static_cast<std::size_t>(text_size), &device_kept_as_name);
        if (full_size == 0)
            return -1;
        std::size_t full_folder_size = full_size;
        while (full_folder_size > 0 && !is_separator(paths->full[full_folder_size - 1]))
            full_folder_size--;
        const long extended_size = extended_form(paths->full, full_size, paths->extended, wide_path_max);
        if (full_folder_size == 0 || extended_size < 0)
            return -1;
        // The form adds as many units to the folder as to the whole path.
        folder = paths->extended;
        folder_size = static_cast<std::size_t>(extended_size) - (full_size - full_folder_size);
        // A pattern the system's usual limit lets through is searched as
        // typed. A longer one goes through the "\\?\" form of what its path
        // rules made of it, as the system would have searched it without
        // the limit, and so does one whose name the rules would take for a
        // device: in that form no name is a device.
        searched = full_size < MAX_PATH && !device_kept_as_name ? paths->text : paths->extended;
    }

    WIN32_FIND_DATAW data;
    const HANDLE handle = FindFirstFileW(searched, &data);
    if (handle == INVALID_HANDLE_VALUE) {
        paths->lacked_descriptors = GetLastError() == ERROR_TOO_MANY_OPEN_FILES;
        return -1;
    }
    auto* state = static_cast<search*>(std::malloc(sizeof(search) + (folder_size + 1) * sizeof(wchar_t)));
    if (state == nullptr) {
        FindClose(handle);
        return -2;
    }
    state->handle = handle;
    state->attributes = attributes;
    // The drive and the folder part, as split_path cuts them.
    const std::size_t drive = pattern[0] != '\0' && pattern[1] == ':' ? 2 : 0;
    std::size_t prefix_size = std::strlen(pattern);
    while (prefix_size > drive && pattern[prefix_size - 1] != '\\' && pattern[prefix_size - 1] != '/')
        prefix_size--;
    state->prefix_size = prefix_size;
    std::memcpy(state->prefix, pattern, prefix_size);
    state->prefix[prefix_size] = '\0';
    state->folder = reinterpret_cast<wchar_t*>(state + 1);
    std::wmemcpy(state->folder, folder, folder_size);
    state->folder[folder_size] = L'\0';
    state->folder_size = folder_size;
    state->current[0] = L'\0';
    state->current_text[0] = '\0';
    record->search_state = state;
    return yield_from(state, &data, record);
}

int find_next(find_record* record)
{
    flush_console_streams();
    auto* state = static_cast<search*>(record->search_state);
    if (state == nullptr)
        return -1;
    WIN32_FIND_DATAW data;
    if (!FindNextFileW(state->handle, &data)) {
        end_search(state);
        record->search_state = nullptr;
        return -1;
    }
    return yield_from(state, &data, record);
}

namespace {

// True when path is the prefix of the search, as typed or with letters
// upper-cased as the driver prints it, followed by the name of the entry
// that the search yielded last: the path that the driver forms for it.
bool names_last_yield(const search* state, const char* path)
{
    for (std::size_t i = 0; i < state->prefix_size; i++)
        if (path[i] != state->prefix[i] && path[i] != upcase_ascii(state->prefix[i]))
            return false;
    return std::strcmp(path + state->prefix_size, state->current_text) == 0;
}

// The entry that the search yielded last, as the "\\?\" form of its full
// path in the thread's own room, when path names it: 1 when it does, 0
// when it does not, -1 when it does but cannot be opened (its name cannot
// be a name here, or the path does not fit).
int entry_path(const char* path, scratch_paths* paths)
{
    AcquireSRWLockShared(&yield_lock);
    const search* state = last_yield;
    int named = 0;
    if (state != nullptr && names_last_yield(state, path)) {
        named = -1;
        const std::size_t name_size = std::wcslen(state->current);
        if (is_openable_name(state->current) && state->folder_size + name_size < wide_path_max) {
            std::wmemcpy(paths->extended, state->folder, state->folder_size);
            std::wmemcpy(paths->extended + state->folder_size, state->current, name_size + 1);
            named = 1;
        }
    }
    ReleaseSRWLockShared(&yield_lock);
    return named;
}

}  // namespace

// What keeps writers out is the system's deny-write sharing. The open
// fails while another handle may write the file, and no handle may open it
// for writing until it is closed. As on POSIX, a path that is the prefix
// of the search that yielded last followed by the name that it yielded
// opens that very entry, by its stored wide name in the \\?\ form of the
// searched folder's full path (a pattern typed in that form gives the
// folder as its text stands), or fails if the name holds a character that
// no Windows name may hold. Any other path is converted from UTF-8 and
// resolved by the system.
int open_shared_read(const char* path)
{
    scratch_paths* paths = scratch();
    if (paths == nullptr)
        return -1;
    paths->lacked_descriptors = false;
    // The entry itself, by the name the system gave; if it has gone since
    // the search, or its name cannot be a name here, nothing else stands
    // in for it.
    const int entry = entry_path(path, paths);
    if (entry != 0)
        return entry > 0 ? open_for_reading(paths->extended) : -1;
    if (wide_from_utf8(path, paths->text, wide_text_max) <= 0)
        return -1;
    return open_for_reading(paths->text);
}

// The path in the form that open_shared_read would open now: the
// entry's wide name in the searched folder's \\?\ form, or the path's own
// text. The open on another thread needs nothing of the search.
struct found_entry {
    bool openable;  // false: the name cannot be a name here, or has gone
    wchar_t path[1];
};

found_entry* take_found_entry(const char* path, find_record*)
{
    scratch_paths* paths = scratch();
    if (paths == nullptr)
        return nullptr;
    const int entry = entry_path(path, paths);
    const wchar_t* wide = nullptr;
    if (entry > 0)
        wide = paths->extended;
    else if (entry == 0 && wide_from_utf8(path, paths->text, wide_text_max) > 0)
        wide = paths->text;
    const std::size_t size = wide != nullptr ? std::wcslen(wide) : 0;
    auto* found = static_cast<found_entry*>(std::malloc(sizeof(found_entry) + size * sizeof(wchar_t)));
    if (found == nullptr)
        return nullptr;
    found->openable = wide != nullptr;
    if (wide != nullptr)
        std::memcpy(found->path, wide, (size + 1) * sizeof(wchar_t));
    else
        found->path[0] = L'\0';
    return found;
}

int open_found(found_entry* entry, find_record*)
{
    scratch_paths* paths = scratch();
    if (paths == nullptr || !entry->openable)
        return -1;
    paths->lacked_descriptors = false;
    const int handle = open_for_reading(entry->path);
    if (handle < 0)
        return paths->lacked_descriptors ? -3 : -1;
    return handle;
}

void release_found_entry(found_entry* entry)
{
    std::free(entry);
}

void give_back_kept_descriptors()
{
}

int open_lacked_descriptors()
{
    const scratch_paths* paths = scratch();
    return paths != nullptr && paths->lacked_descriptors ? 1 : 0;
}

// No call of the read path writes out the console's streams: it may run on
// any thread, and only the thread that writes the lines may.
int read_raw(int handle, void* buffer, unsigned count)
{
    const int got = _read(handle, buffer, count);
    const unsigned bits = got >= 0 ? tracked(handle) : 0u;
    if (bits != 0) {
        const unsigned now = got == 0 ? bits | slot_read_nothing : bits & ~unsigned{slot_read_nothing};
        tracked_files[handle].store(static_cast<unsigned char>(now), std::memory_order_relaxed);
    }
    return got;
}

int at_eof(int handle)
{
    const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(handle));
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    if (GetFileType(file) == FILE_TYPE_CHAR)
        return 0;
    const unsigned known = tracked(handle);
    const bool read_nothing = (known & slot_read_nothing) != 0;
    if ((known & slot_size_unknown) != 0)
        return read_nothing ? 1 : 0;
    const __int64 position = _telli64(handle);
    const __int64 size = _filelengthi64(handle);
    if (position < 0 || size < 0)
        return -1;
    if (position >= size)
        return 1;
    // Short of the size, and the last read gave nothing: where sizes may be
    // made up, the end has come where the size said it would not. Anywhere
    // else the size stands, and the file did not give all it holds.
    return read_nothing && size_may_be_made_up(file) ? 1 : 0;
}

int close_file(int handle)
{
    // The slot is emptied before the close: once the descriptor is closed,
    // the run-time may give its number to an open on another thread, whose
    // slot this must not overwrite.
    if (tracked(handle) != 0)
        tracked_files[handle].store(0, std::memory_order_relaxed);
    // The run-time closes the Win32 handle beneath the descriptor too.
    return _close(handle) == 0 ? 0 : -1;
}

int open_own_executable(const char* argv0)
{
    flush_console_streams();
    // The system's record of the executable is a full path of any length;
    // one that fills the buffer may have been cut, and argv0 is then the
    // better guess.
    scratch_paths* paths = scratch();
    if (paths == nullptr)
        return -1;
    const DWORD size = GetModuleFileNameW(nullptr, paths->full, wide_path_max);
    if (size > 0 && size < wide_path_max &&
        extended_form(paths->full, size, paths->extended, wide_path_max) >= 0)
        return open_for_reading(paths->extended);
    if (argv0 == nullptr || wide_from_utf8(argv0, paths->text, wide_text_max) <= 0)
        return -1;
    return open_for_reading(paths->text);
}
