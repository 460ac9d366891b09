// The file services on Windows, on the Win32 calls that descend from the
// MS-DOS ones: the directory search by pattern, opens with deny-write
// sharing, drive letters, '\' and '/' as separators.
//
// Matching is the system's own: FindFirstFileA decides what a pattern
// means (its wildcards, its case rules, 8.3 short names where the volume
// keeps them). Names come in the ANSI code page.
//
// Handles are C run-time file descriptors over Win32 file handles, opened
// in binary mode, so no byte of a file is translated.
#include "platform/platform.h"
#include "platform/dos_time.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The attributes that keep an entry out of a search unless the mask asks
// for them, as on MS-DOS; read-only and archive never do.
constexpr DWORD selective_attributes = attribute_hidden | attribute_system | attribute_directory;

// The attribute byte of a directory entry: the six bits MS-DOS knew.
constexpr DWORD dos_attribute_bits = 0x3F;

bool wanted(const WIN32_FIND_DATAA& data, unsigned attributes)
{
    return (data.dwFileAttributes & selective_attributes & ~static_cast<DWORD>(attributes)) == 0;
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

void fill_record(const WIN32_FIND_DATAA& data, find_record* record)
{
    record->file_attribute = static_cast<std::uint8_t>(data.dwFileAttributes & dos_attribute_bits);
    pack_time(data.ftLastWriteTime, &record->write_time, &record->write_date);
    record->file_size =
        static_cast<std::int64_t>(static_cast<std::uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow);
    // cFileName holds MAX_PATH bytes with its terminator, which is exactly
    // what file_name has room for.
    static_assert(sizeof data.cFileName <= sizeof record->file_name);
    std::memcpy(record->file_name, data.cFileName, sizeof data.cFileName);
    record->file_name[sizeof record->file_name - 1] = '\0';
}

// A search under way: the system's handle and the mask that find_next
// applies as find_first did.
struct search {
    HANDLE handle;
    unsigned attributes;
};

// Goes on from the entry in data to the first one the mask lets through;
// fills the record and gives 0, or ends the search and gives -1.
int yield_from(search* state, WIN32_FIND_DATAA* data, find_record* record)
{
    do {
        if (wanted(*data, state->attributes)) {
            fill_record(*data, record);
            return 0;
        }
    } while (FindNextFileA(state->handle, data));
    FindClose(state->handle);
    std::free(state);
    record->search_state = nullptr;
    return -1;
}

// Opens a file for reading with others denied write access, as a run-time
// descriptor; -1 when the system refuses or the name is no disk file (a
// device put under a file's name would never report its end).
int open_for_reading(const char* path)
{
    const HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_RDONLY | _O_BINARY);
    if (fd == -1)
        CloseHandle(file);
    return fd;
}

}  // namespace

int find_first(const char* pattern, unsigned attributes, find_record* record)
{
    record->search_state = nullptr;
    if (std::strlen(pattern) > platform_pattern_max)
        return -1;
    // Leading blanks are no part of the pattern, as split_path has it: the
    // paths printed for this search begin after them.
    while (*pattern == ' ')
        pattern++;
    WIN32_FIND_DATAA data;
    const HANDLE handle = FindFirstFileA(pattern, &data);
    if (handle == INVALID_HANDLE_VALUE)
        return -1;
    // The C heap, not operator new: quex needs nothing of the C++
    // run-time's library.
    auto* state = static_cast<search*>(std::malloc(sizeof(search)));
    if (state == nullptr) {
        FindClose(handle);
        return -1;
    }
    *state = {handle, attributes};
    record->search_state = state;
    return yield_from(state, &data, record);
}

int find_next(find_record* record)
{
    auto* state = static_cast<search*>(record->search_state);
    if (state == nullptr)
        return -1;
    WIN32_FIND_DATAA data;
    if (!FindNextFileA(state->handle, &data)) {
        FindClose(state->handle);
        std::free(state);
        record->search_state = nullptr;
        return -1;
    }
    return yield_from(state, &data, record);
}

int open_shared_read(const char* path)
{
    return open_for_reading(path);
}

int read_raw(int handle, void* buffer, unsigned count)
{
    return _read(handle, buffer, count);
}

int at_eof(int handle)
{
    const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(handle));
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    if (GetFileType(file) == FILE_TYPE_CHAR)
        return 0;
    const __int64 position = _telli64(handle);
    const __int64 size = _filelengthi64(handle);
    if (position < 0 || size < 0)
        return -1;
    return position >= size ? 1 : 0;
}

int close_file(int handle)
{
    // The run-time closes the Win32 handle beneath the descriptor too.
    return _close(handle) == 0 ? 0 : -1;
}

int open_own_executable(const char* argv0)
{
    // A path that fills the buffer may have been cut; argv0 is then the
    // better guess.
    char own_path[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameA(nullptr, own_path, sizeof own_path);
    if (length > 0 && length < sizeof own_path)
        return open_for_reading(own_path);
    return argv0 != nullptr ? open_for_reading(argv0) : -1;
}

void prepare_output_streams()
{
    // Text mode makes each newline CR LF, as the console and every Windows
    // reader of a redirected report expect.
    _setmode(_fileno(stdout), _O_TEXT);
    _setmode(_fileno(stderr), _O_TEXT);
    static char output_buffer[512];
    if (_isatty(_fileno(stdout)))
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    else
        std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
}
