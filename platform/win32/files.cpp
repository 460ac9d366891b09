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
// yielded is converted from UTF-8 and opened as it stands.
//
// A file's size is trusted as the end of the file except where it may be
// made up: on a volume that the system cannot describe (under wine, the
// kernel's /proc and /sys, whose files say 0 or a page whatever they
// hold). There a file that says it is empty ends where a read gives
// nothing, and so does one whose read gives nothing short of its size.
//
// Handles are C run-time file descriptors over Win32 file handles, opened
// in binary mode, so no byte of a file is translated.
#include "platform/platform.h"
#include "platform/packed_time.h"
#include "platform/path_text.h"
#include "platform/win32/layer.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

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
// last separator), and the entry it yielded last. open_path holds the
// "\\?\" form of the searched folder, with room after it for one name.
struct search {
    HANDLE handle;
    unsigned attributes;
    std::size_t prefix_size;
    char prefix[platform_pattern_max + 1];
    wchar_t current[MAX_PATH];
    char current_text[platform_name_max + 1];
    std::size_t folder_size;
    wchar_t* open_path;
};

// The search whose entry was yielded last, which open_shared_read opens
// when it is given that entry's path; null when none is under way.
search* last_yield = nullptr;

void end_search(search* state)
{
    if (last_yield == state)
        last_yield = nullptr;
    FindClose(state->handle);
    std::free(state);
}

// Fills the record from the entry and keeps its name as the search's
// current one; false when the name is no name (it has no terminator).
bool yield_entry(search* state, const WIN32_FIND_DATAW& data, find_record* record)
{
    const std::size_t size = wcsnlen(data.cFileName, MAX_PATH);
    if (size == MAX_PATH ||
        utf8_from_wide(data.cFileName, size, state->current_text, sizeof state->current_text) < 0)
        return false;
    std::wmemcpy(state->current, data.cFileName, size + 1);
    std::memcpy(record->file_name, state->current_text, std::strlen(state->current_text) + 1);
    record->file_attribute = static_cast<std::uint8_t>(data.dwFileAttributes & dos_attribute_bits);
    pack_time(data.ftLastWriteTime, &record->write_time, &record->write_date);
    record->file_size =
        static_cast<std::int64_t>(static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow);
    last_yield = state;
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

// What the end test keeps of each open file: whether its last read gave
// nothing, and whether its size says nothing of its length. The driver
// opens one file at a time; a descriptor that finds no free slot is taken
// at its size. A slot whose fd is no_file holds no open file.
constexpr int no_file = -1;

struct tracked_file {
    int fd;
    bool read_nothing;
    bool size_unknown;
};
tracked_file tracked_files[4] = {{no_file, false, false}, {no_file, false, false},
                                 {no_file, false, false}, {no_file, false, false}};

// The slot that holds the open file fd; null if none does.
tracked_file* tracked(int fd)
{
    for (tracked_file& file : tracked_files)
        if (file.fd == fd)
            return &file;
    return nullptr;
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
    if (file == INVALID_HANDLE_VALUE)
        return -1;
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
        CloseHandle(file);
        return -1;
    }
    if (tracked_file* slot = tracked(no_file))
        *slot = {fd, false, size_unknown};
    return fd;
}

}  // namespace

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
        const DWORD full_size = GetFullPathNameW(paths->text, wide_path_max, paths->full, nullptr);
        if (full_size == 0 || full_size >= wide_path_max)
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
        // the limit.
        searched = full_size < MAX_PATH ? paths->text : paths->extended;
    }

    WIN32_FIND_DATAW data;
    const HANDLE handle = FindFirstFileW(searched, &data);
    if (handle == INVALID_HANDLE_VALUE)
        return -1;
    const std::size_t open_path_units = folder_size + MAX_PATH;
    auto* state = static_cast<search*>(std::malloc(sizeof(search) + open_path_units * sizeof(wchar_t)));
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
    state->open_path = reinterpret_cast<wchar_t*>(state + 1);
    std::wmemcpy(state->open_path, folder, folder_size);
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
    flush_console_streams();
    search* state = last_yield;
    if (state != nullptr && names_last_yield(state, path)) {
        // The entry itself, by the name the system gave; if it has gone
        // since the search, or its name cannot be a name here, nothing else
        // stands in for it.
        if (!is_openable_name(state->current))
            return -1;
        std::wcscpy(state->open_path + state->folder_size, state->current);
        return open_for_reading(state->open_path);
    }
    scratch_paths* paths = scratch();
    if (paths == nullptr || wide_from_utf8(path, paths->text, wide_text_max) <= 0)
        return -1;
    return open_for_reading(paths->text);
}

int read_raw(int handle, void* buffer, unsigned count)
{
    flush_console_streams();
    const int got = _read(handle, buffer, count);
    if (tracked_file* file = handle >= 0 && got >= 0 ? tracked(handle) : nullptr)
        file->read_nothing = got == 0;
    return got;
}

int at_eof(int handle)
{
    flush_console_streams();
    const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(handle));
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    if (GetFileType(file) == FILE_TYPE_CHAR)
        return 0;
    const tracked_file* known = tracked(handle);
    if (known != nullptr && known->size_unknown)
        return known->read_nothing ? 1 : 0;
    const __int64 position = _telli64(handle);
    const __int64 size = _filelengthi64(handle);
    if (position < 0 || size < 0)
        return -1;
    if (position >= size)
        return 1;
    // Short of the size, and the last read gave nothing: where sizes may be
    // made up, the end has come where the size said it would not. Anywhere
    // else the size stands, and the file did not give all it holds.
    return known != nullptr && known->read_nothing && size_may_be_made_up(file) ? 1 : 0;
}

int close_file(int handle)
{
    flush_console_streams();
    if (tracked_file* file = handle >= 0 ? tracked(handle) : nullptr)
        file->fd = no_file;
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
