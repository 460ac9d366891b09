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

// A pattern or path taken apart as split_path does: leading blanks passed
// over and at most platform_pattern_max bytes considered, then an optional
// drive ("C:"), the folder part up to and including the last separator,
// and the name. Offsets count from text.
struct path_parts {
    const char* text;       // the path after its leading blanks
    std::size_t length;     // bytes of text considered
    std::size_t folder_at;  // 2 after a drive, else 0
    std::size_t name_at;    // just past the folder part
};
path_parts split_parts(const char* path);
