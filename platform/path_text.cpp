// The text operations on patterns and names, which need no system
// service: upper-casing, splitting a path, and the host's rule for matching
// a name against the last component of a pattern.
#include <cstring>

#include "platform/path_text.h"
#include "platform/platform.h"

namespace {

// The last star is the only one that is ever backtracked to, which keeps
// the match linear in practice and quadratic at worst. The pattern is its
// first pattern_length bytes; the name ends at its terminator.
bool wildcard_match(const char* pattern, std::size_t pattern_length, const char* name)
{
    std::size_t p = 0;
    std::size_t n = 0;
    bool star_seen = false;
    std::size_t star = 0;
    std::size_t star_name = 0;
    while (name[n] != '\0') {
        if (p < pattern_length && pattern[p] == '*') {
            star_seen = true;
            star = p++;
            star_name = n;
        } else if (p < pattern_length && (pattern[p] == '?' || upcase_ascii(pattern[p]) == upcase_ascii(name[n]))) {
            p++;
            n++;
        } else if (star_seen) {
            p = star + 1;
            n = ++star_name;
        } else {
            return false;
        }
    }
    while (p < pattern_length && pattern[p] == '*')
        p++;
    return p == pattern_length;
}

}  // namespace

bool is_path_separator(char c)
{
    return c == '\\' || c == '/';
}

char upcase_ascii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool same_ignoring_case(const char* a, const char* b, std::size_t b_size)
{
    std::size_t i = 0;
    for (; i < b_size; i++)
        if (a[i] == '\0' || upcase_ascii(a[i]) != upcase_ascii(b[i]))
            return false;
    return a[i] == '\0';
}

path_parts split_parts(const char* path)
{
    while (*path == ' ')
        path++;
    const std::size_t length = strnlen(path, platform_pattern_max);
    const std::size_t folder_at = length >= 2 && path[1] == ':' ? 2 : 0;
    std::size_t name_at = length;
    while (name_at > folder_at && !is_path_separator(path[name_at - 1]))
        name_at--;
    return {path, length, folder_at, name_at, true};
}

#if defined(_WIN32) || QUEX_REAL_MODE
// Here a name cannot hold '\': the text alone tells where the folders end.
path_parts split_pattern(const char* path)
{
    return split_parts(path);
}
#endif

void upcase_in_place(char* text)
{
    for (; *text != '\0'; text++)
        *text = upcase_ascii(*text);
}

void split_path(const char* path, char* drive, char* directory, char* name, char* extension)
{
    const path_parts parts = split_pattern(path);
    const char* text = parts.text;
    std::memcpy(drive, text, parts.folder_at);
    drive[parts.folder_at] = '\0';
    std::size_t dot = parts.length;
    for (std::size_t i = parts.name_at; i < parts.length; i++)
        if (text[i] == '.')
            dot = i;
    std::memcpy(directory, text + parts.folder_at, parts.name_at - parts.folder_at);
    directory[parts.name_at - parts.folder_at] = '\0';
    std::memcpy(name, text + parts.name_at, dot - parts.name_at);
    name[dot - parts.name_at] = '\0';
    std::memcpy(extension, text + dot, parts.length - dot);
    extension[parts.length - dot] = '\0';
}

int name_matches(const char* pattern, const char* name)
{
    const std::size_t length = std::strlen(pattern);
    if (wildcard_match(pattern, length, name))
        return 1;
    // As on MS-DOS, a pattern that ends in ".*" also matches names that
    // hold no dot at all.
    if (length >= 2 && pattern[length - 2] == '.' && pattern[length - 1] == '*' &&
        std::strchr(name, '.') == nullptr)
        return wildcard_match(pattern, length - 2, name) ? 1 : 0;
    return 0;
}
