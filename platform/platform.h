// The file services the driver needs of the system, as plain functions.
// One implementation file per system stands behind this header; the driver
// and the engines never touch the system themselves.
//
// Results follow one rule: 0 (or a count, or a handle) for success, -1 for
// failure. A failed call leaves nothing open behind it.
#pragma once

#include <cstddef>
#include <cstdint>

// Longest pattern that the search accepts, in bytes; a longer one matches
// nothing. Buffers sized from it never cut a pattern, a prefix or a path.
constexpr std::size_t platform_pattern_max = 4095;
// Longest file name that a search can return, in bytes. On Windows a name
// of 259 UTF-16 units takes up to three bytes a unit in UTF-8.
#if defined(_WIN32)
constexpr std::size_t platform_name_max = 3 * 259;
#else
constexpr std::size_t platform_name_max = 259;
#endif

// Attribute bits, as in a directory entry.
enum : std::uint8_t {
    attribute_read_only = 0x01,
    attribute_hidden = 0x02,
    attribute_system = 0x04,
    attribute_volume = 0x08,
    attribute_directory = 0x10,
    attribute_archive = 0x20,
};

// Filled by find_first and find_next for each entry found.
struct find_record {
    void* search_state;         // the system's, between find_first and find_next
    std::uint8_t file_attribute;
    std::uint16_t write_time;   // packed: hours << 11 | minutes << 5 | seconds / 2
    std::uint16_t write_date;   // packed: (year - 1980) << 9 | month << 5 | day
    std::int64_t file_size;
    char file_name[platform_name_max + 1];  // as stored, zero-terminated
};

// 'a' to 'z' become 'A' to 'Z'; every other byte stays.
void upcase_in_place(char* text);

// Skips leading blanks and considers at most platform_pattern_max bytes.
// drive: the first two characters when the second is ':', else empty (3
// bytes). directory: what follows up to and including the last '\' or '/'.
// name and extension: the rest, split at its last '.'. The last three need
// platform_pattern_max + 1 bytes each.
void split_path(const char* path, char* drive, char* directory, char* name, char* extension);

// 1 when name matches pattern, the last component of a search pattern,
// else 0. '*' matches any run of bytes, dots included, also none; '?'
// exactly one byte; every other byte itself, without regard to ASCII case.
// A pattern that ends in ".*" also matches names without a dot.
int name_matches(const char* pattern, const char* name);

// 0 with the first matching entry in record; -1 when nothing matches or the
// pattern cannot be searched. attributes selects hidden (0x02) and system
// (0x04) files besides ordinary ones; folders and labels are never found.
int find_first(const char* pattern, unsigned attributes, find_record* record);
// 0 with the next entry in record; -1 when there is none (the search is
// then over and holds nothing any more).
int find_next(find_record* record);

// Opens an existing regular file for reading only, untranslated, with
// others denied write access while it is open. Handle, or -1.
int open_shared_read(const char* path);
// Reads up to count bytes from the current position: the count read (0 at
// the end of the file), or -1.
int read_raw(int handle, void* buffer, unsigned count);
// 1 when the position is at or beyond the file's size, 0 before it, -1 when
// the test fails. The position is left as it was.
int at_eof(int handle);
// 0 when closed, -1 on failure (the handle is gone either way).
int close_file(int handle);

// Opens the program's own executable for reading, as the system records
// it; argv0 where the system keeps no such record. Handle, or -1.
int open_own_executable(const char* argv0);

// Sets up standard output and standard error before the first write:
// standard error unbuffered; standard output unbuffered on a character
// device, otherwise fully buffered in 512-byte blocks.
void prepare_output_streams();
