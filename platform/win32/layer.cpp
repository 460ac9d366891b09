// The file services on Windows, on the Win32 calls that descend from the
// MS-DOS ones: the directory search by pattern, opens with deny-write
// sharing, drive letters, '\' and '/' as separators.
//
// The layer speaks to Windows in UTF-16 only and to the driver in UTF-8:
// the arguments, the names a search yields and the program's own path are
// turned into UTF-8 here, and every path the driver hands back is turned
// into UTF-16 again. A name may hold a lone surrogate, which no UTF-8
// allows; it is written as the three bytes its value would take, so that
// every name comes back as the very units it was (the form called WTF-8).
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
// rule rewrites and no length limit stops. Only a path that no search has
// just yielded is converted from UTF-8 and opened as it stands.
//
// Handles are C run-time file descriptors over Win32 file handles, opened
// in binary mode, so no byte of a file is translated.
#include "platform/platform.h"
#include "platform/packed_time.h"
#include "platform/path_text.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

// The attributes that keep an entry out of a search unless the mask asks
// for them, as on MS-DOS; read-only and archive never do.
constexpr DWORD selective_attributes = attribute_hidden | attribute_system | attribute_directory;

// The attribute byte of a directory entry: the six bits MS-DOS knew.
constexpr DWORD dos_attribute_bits = 0x3F;

// The longest path the system can name, in UTF-16 units, with the "\\?\"
// form and its terminator.
constexpr std::size_t wide_path_max = 32768;

// A name of MAX_PATH - 1 units, each of at most three bytes in UTF-8 (a
// surrogate pair takes four bytes for two units), fits the record.
static_assert(platform_name_max >= 3 * (MAX_PATH - 1));

// Any UTF-8 path the driver forms, as UTF-16: never more units than bytes.
constexpr std::size_t wide_text_max = 2 + platform_pattern_max + 1 + platform_name_max + 1;

bool is_high_surrogate(wchar_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(wchar_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Writes wide[0, size) as UTF-8 (WTF-8) with a terminator into text, which
// has room for room bytes; the byte count, or -1 when it does not fit.
long utf8_from_wide(const wchar_t* wide, std::size_t size, char* text, std::size_t room)
{
    std::size_t out = 0;
    for (std::size_t i = 0; i < size; i++) {
        std::uint32_t code = wide[i];
        if (is_high_surrogate(wide[i]) && i + 1 < size && is_low_surrogate(wide[i + 1])) {
            code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<std::uint32_t>(wide[i + 1]) - 0xDC00);
            i++;
        }
        const std::size_t length = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
        if (out + length + 1 > room)
            return -1;
        switch (length) {
        case 1:
            text[out] = static_cast<char>(code);
            break;
        case 2:
            text[out] = static_cast<char>(0xC0 | code >> 6);
            text[out + 1] = static_cast<char>(0x80 | (code & 0x3F));
            break;
        case 3:
            text[out] = static_cast<char>(0xE0 | code >> 12);
            text[out + 1] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
            text[out + 2] = static_cast<char>(0x80 | (code & 0x3F));
            break;
        default:
            text[out] = static_cast<char>(0xF0 | code >> 18);
            text[out + 1] = static_cast<char>(0x80 | (code >> 12 & 0x3F));
            text[out + 2] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
            text[out + 3] = static_cast<char>(0x80 | (code & 0x3F));
            break;
        }
        out += length;
    }
    text[out] = '\0';
    return static_cast<long>(out);
}

// Writes the UTF-8 (WTF-8) text as UTF-16 with a terminator into wide,
// which has room for room units; the unit count, or -1 when the text is no
// such UTF-8 (a stray or missing continuation byte, an overlong form, a
// value past U+10FFFF) or does not fit.
long wide_from_utf8(const char* text, wchar_t* wide, std::size_t room)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::size_t out = 0;
    while (*bytes != 0) {
        const unsigned lead = *bytes;
        std::size_t length;
        std::uint32_t code;
        std::uint32_t least;
        if (lead < 0x80) {
            length = 1, code = lead, least = 0;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, code = lead & 0x1F, least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, code = lead & 0x0F, least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, code = lead & 0x07, least = 0x10000;
        } else {
            return -1;
        }
        for (std::size_t k = 1; k < length; k++) {
            if ((bytes[k] & 0xC0) != 0x80)
                return -1;
            code = code << 6 | (bytes[k] & 0x3F);
        }
        if (code < least || code > 0x10FFFF)
            return -1;
        const std::size_t units = code < 0x10000 ? 1 : 2;
        if (out + units + 1 > room)
            return -1;
        if (units == 1) {
            wide[out] = static_cast<wchar_t>(code);
        } else {
            wide[out] = static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
            wide[out + 1] = static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        }
        out += units;
        bytes += length;
    }
    wide[out] = L'\0';
    return static_cast<long>(out);
}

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

bool is_separator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

// Writes into extended the "\\?\" form of a full path as GetFullPathNameW
// gives it: "C:\..." becomes "\\?\C:\...", "\\server\share\..." becomes
// "\\?\UNC\server\share\...", and a device path "\\.\..." or one already
// in the form keeps its text after the four characters of the form. The
// unit count, or -1 when it does not fit room units.
long extended_form(const wchar_t* full, std::size_t size, wchar_t* extended, std::size_t room)
{
    const wchar_t* rest = full;
    const wchar_t* form = L"\\\\?\\";
    if (size >= 4 && is_separator(full[0]) && is_separator(full[1]) && (full[2] == L'?' || full[2] == L'.') &&
        is_separator(full[3])) {
        rest = full + 4;
    } else if (size >= 2 && is_separator(full[0]) && is_separator(full[1])) {
        rest = full + 2;
        form = L"\\\\?\\UNC\\";
    }
    const std::size_t form_size = std::wcslen(form);
    const std::size_t rest_size = size - static_cast<std::size_t>(rest - full);
    if (form_size + rest_size + 1 > room)
        return -1;
    std::wmemcpy(extended, form, form_size);
    std::wmemcpy(extended + form_size, rest, rest_size);
    extended[form_size + rest_size] = L'\0';
    return static_cast<long>(form_size + rest_size);
}

// Room for the paths that a call works on: a full path, its "\\?\" form
// and a UTF-8 text turned into UTF-16. The layer serves one thread, and
// each call is done with them when it returns. They come from the C heap
// at the first call, not operator new (quex needs nothing of the C++
// run-time's library), and not as static arrays, which would make the
// executable that every run reads whole larger by their size.
struct scratch_paths {
    wchar_t full[wide_path_max];
    wchar_t extended[wide_path_max];
    wchar_t text[wide_text_max];
};

scratch_paths* scratch_area = nullptr;

// The scratch paths, or null when memory runs out.
scratch_paths* scratch()
{
    if (scratch_area == nullptr)
        scratch_area = static_cast<scratch_paths*>(std::malloc(sizeof(scratch_paths)));
    return scratch_area;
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
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(file), _O_RDONLY | _O_BINARY);
    if (fd == -1)
        CloseHandle(file);
    return fd;
}

// The console's output code page as the run found it, given back when the
// run ends; 0 when it was left alone.
UINT console_code_page_found = 0;

// The streams that go to a UTF-8 console are buffered, so that a character
// never leaves in two writes (a console decodes each write alone, and a
// run-time may write one formatted text in pieces). They are flushed at
// every call into the layer, standard error first: the driver writes a
// message before the report line it belongs to, and a report line or an
// extended line comes right before the file is closed or the next entry
// is searched, so everything shows at once and in the order written.
bool console_buffered = false;

void flush_console_streams()
{
    if (console_buffered) {
        std::fflush(stderr);
        std::fflush(stdout);
    }
}

void give_back_console_code_page()
{
    flush_console_streams();
    if (console_code_page_found != 0)
        SetConsoleOutputCP(console_code_page_found);
}

BOOL WINAPI give_back_on_break(DWORD)
{
    give_back_console_code_page();
    return FALSE;  // the system's own handler then ends the run
}

bool is_console(DWORD which)
{
    DWORD mode;
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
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
    scratch_paths* paths = scratch();
    if (paths == nullptr || wide_from_utf8(pattern, paths->text, wide_text_max) <= 0)
        return -1;

    // The folder the system searches is the one its path rules make of the
    // whole pattern: GetFullPathNameW applies them as FindFirstFileW does.
    const DWORD full_size = GetFullPathNameW(paths->text, wide_path_max, paths->full, nullptr);
    if (full_size == 0 || full_size >= wide_path_max)
        return -1;
    std::size_t folder_size = full_size;
    while (folder_size > 0 && !is_separator(paths->full[folder_size - 1]))
        folder_size--;
    const long extended_size = extended_form(paths->full, full_size, paths->extended, wide_path_max);
    if (folder_size == 0 || extended_size < 0)
        return -1;
    // The form adds as many units to the folder as to the whole path.
    const std::size_t extended_folder_size =
        static_cast<std::size_t>(extended_size) - (full_size - folder_size);

    // A pattern the system's usual limit lets through is searched as typed.
    // A longer one goes through the "\\?\" form of what its path rules
    // made of it, as the system would have searched it without the limit.
    WIN32_FIND_DATAW data;
    const HANDLE handle = FindFirstFileW(full_size < MAX_PATH ? paths->text : paths->extended, &data);
    if (handle == INVALID_HANDLE_VALUE)
        return -1;
    const std::size_t open_path_units = extended_folder_size + MAX_PATH;
    auto* state = static_cast<search*>(std::malloc(sizeof(search) + open_path_units * sizeof(wchar_t)));
    if (state == nullptr) {
        FindClose(handle);
        return -1;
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
    std::wmemcpy(state->open_path, paths->extended, extended_folder_size);
    state->folder_size = extended_folder_size;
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
    return _read(handle, buffer, count);
}

int at_eof(int handle)
{
    flush_console_streams();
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
    flush_console_streams();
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

void prepare_output_streams()
{
    // Names leave in UTF-8, whatever stream they go to. A console shows
    // them as they are stored when its output code page is UTF-8 for the
    // run; the one it had is given back at the end, also after Ctrl+C.
    const bool console_out = is_console(STD_OUTPUT_HANDLE);
    const bool console_err = is_console(STD_ERROR_HANDLE);
    bool console_utf8 = false;
    if (console_out || console_err) {
        const UINT found = GetConsoleOutputCP();
        console_utf8 = found == CP_UTF8;
        if (found != 0 && !console_utf8 && SetConsoleOutputCP(CP_UTF8)) {
            console_code_page_found = found;
            console_utf8 = true;
            std::atexit(give_back_console_code_page);
            SetConsoleCtrlHandler(give_back_on_break, TRUE);
        }
    }
    // Text mode makes each newline CR LF, as every Windows reader of a
    // redirected report expects. On a UTF-8 console the bytes go out as
    // they are: a run-time may pass text-mode writes to a console through
    // its locale's code page, which would undo the UTF-8; the console
    // itself starts a new line at each line feed.
    const bool utf8_out = console_out && console_utf8;
    const bool utf8_err = console_err && console_utf8;
    _setmode(_fileno(stdout), utf8_out ? _O_BINARY : _O_TEXT);
    _setmode(_fileno(stderr), utf8_err ? _O_BINARY : _O_TEXT);
    // Room for the longest line the driver writes, path and all.
    constexpr std::size_t console_buffer_size = 2 * (platform_pattern_max + platform_name_max) + 256;
    char* console_buffers =
        utf8_out || utf8_err ? static_cast<char*>(std::malloc(2 * console_buffer_size)) : nullptr;
    console_buffered = console_buffers != nullptr;
    static char output_buffer[512];
    if (console_buffered && utf8_out)
        std::setvbuf(stdout, console_buffers, _IOFBF, console_buffer_size);
    else if (_isatty(_fileno(stdout)))
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    else
        std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
    if (console_buffered && utf8_err)
        std::setvbuf(stderr, console_buffers + console_buffer_size, _IOFBF, console_buffer_size);
    else
        std::setvbuf(stderr, nullptr, _IONBF, 0);
}

// quex.exe starts here (linked with -municode): the C run-time splits the
// command line as it always does, but hands over the arguments as the
// system keeps them, in UTF-16. The driver takes them in UTF-8.
//
// The driver's main is reached under its link name: C++ lets no function
// call main by its own name.
extern "C" int quex_driver_main(int argc, char** argv) __asm__("main");

extern "C" int wmain(int argc, wchar_t** wide_argv)
{
    auto** argv = static_cast<char**>(std::calloc(static_cast<std::size_t>(argc) + 1, sizeof(char*)));
    if (argv == nullptr)
        return 1;
    for (int i = 0; i < argc; i++) {
        const std::size_t size = std::wcslen(wide_argv[i]);
        // At most three bytes for each unit.
        const std::size_t room = 3 * size + 1;
        argv[i] = static_cast<char*>(std::malloc(room));
        if (argv[i] == nullptr || utf8_from_wide(wide_argv[i], size, argv[i], room) < 0)
            return 1;
    }
    return quex_driver_main(argc, argv);
}
