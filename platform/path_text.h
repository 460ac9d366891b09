// The pieces of path text that every system's layer and path_text.cpp
// share: what separates folders, how a letter is upper-cased, and where a
// pattern's drive, folder and name begin. Inside the platform layer only;
// the driver sees platform.h alone.
#pragma once

#include <cstddef>

// '\' and '/' alike.
bool is_path_separator(char c);
// 'a' to 'z' become 'A' to 'Z'; every other byte stays.
char upcase_ascii(char c);
// The first b_size bytes of b against the whole of a, without regard to
// ASCII case.
bool same_ignoring_case(const char* a, const char* b, std::size_t b_size);

// A pattern or path taken apart by the text alone: leading blanks passed
// over and at most platform_pattern_max bytes considered, then an optional
// drive ("C:"), the folder part up to and including the last separator,
// and the name. Offsets count from text.
struct path_parts {
    const char* text;       // the path after its leading blanks
    std::size_t length;     // bytes of text considered
    std::size_t folder_at;  // 2 after a drive, else 0
    std::size_t name_at;    // just past the folder part
    // False where '\' is a byte of a name like any other and only '/'
    // separates the folders of the folder part.
    bool backslash_separates;
};
path_parts split_parts(const char* path);
// A pattern taken apart as split_path gives it to the driver and as this
// system's search takes it: split_parts, but for the POSIX layer's names
// typed with a backslash (posix/search.cpp).
path_parts split_pattern(const char* path);
