// The text operations on patterns and names, which need no system
// service: upper-casing, splitting a path, and the host's rule for matching
// a name against the last component of a pattern.
#include <cstring>

#include "platform/platform.h"

namespace {

char upcase(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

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
        } else if (p < pattern_length && (pattern[p] == '?' || upcase(pattern[p]) == upcase(name[n]))) {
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

bool is_separator(char c)
{
    return c == '\\' || c == '/';
}

}  // namespace

void upcase_in_place(char* text)
{
    for (; *text != '\0'; text++)
        *text = upcase(*text);
}

void split_path(const char* path, char* drive, char* directory, char* name, char* extension)
{
    while (*path == ' ')
        path++;
    const std::size_t length = strnlen(path, platform_pattern_max);
    std::size_t at = 0;
    drive[0] = '\0';
    if (length >= 2 && path[1] == ':') {
        drive[0] = path[0];
        drive[1] = ':';
        drive[2] = '\0';
        at = 2;
    }
    std::size_t name_start = length;
    while (name_start > at && !is_separator(path[name_start - 1]))
        name_start--;
    std::size_t dot = length;
    for (std::size_t i = name_start; i < length; i++)
        if (path[i] == '.')
            dot = i;
    std::memcpy(directory, path + at, name_start - at);
    directory[name_start - at] = '\0';
    std::memcpy(name, path + name_start, dot - name_start);
    name[dot - name_start] = '\0';
    std::memcpy(extension, path + dot, length - dot);
    extension[length - dot] = '\0';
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
