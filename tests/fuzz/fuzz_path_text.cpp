// The pattern path under fuzzing: upcase_in_place, split_path and
// name_matches on patterns and names of any bytes and any length, each
// against a small reference written from the rules in platform.h.
//
// Input: the pattern, a zero byte, the name (up to the next zero byte).
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/path_text.h"
#include "platform/platform.h"

// On POSIX the layer asks the file system whether a pattern that holds a
// '\' names an entry exactly as typed. Here there is no file system: no
// pattern names one, and '\' separates folders, as the reference says.
path_parts split_pattern(const char* path)
{
    return split_parts(path);
}

namespace {

char fold(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// reach[j] says whether the pattern read so far matches the first j bytes
// of the name: '*' reaches every j at or after one already reached, '?'
// and a plain byte step one on.
bool reference_match(std::string_view pattern, std::string_view name)
{
    std::vector<char> reach(name.size() + 1, 0);
    reach[0] = 1;
    for (const char p : pattern) {
        std::vector<char> next(name.size() + 1, 0);
        if (p == '*') {
            char any = 0;
            for (std::size_t j = 0; j <= name.size(); j++)
                next[j] = any = static_cast<char>(any | reach[j]);
        } else {
            for (std::size_t j = 0; j < name.size(); j++)
                next[j + 1] = reach[j] && (p == '?' || fold(p) == fold(name[j]));
        }
        reach.swap(next);
    }
    return reach[name.size()] != 0;
}

bool reference_name_matches(std::string_view pattern, std::string_view name)
{
    if (reference_match(pattern, name))
        return true;
    return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
           name.find('.') == std::string_view::npos &&
           reference_match(pattern.substr(0, pattern.size() - 2), name);
}

void check_upcase(const std::string& text)
{
    std::string got = text;
    upcase_in_place(got.data());
    // Bytes after a zero byte are never reached; the text ends there.
    for (std::size_t i = 0; i < text.size(); i++)
        if (got[i] != fold(text[i]))
            std::abort();
}

bool is_separator(char c)
{
    return c == '\\' || c == '/';
}

// Every buffer exactly as large as platform.h asks, on the heap, so that
// a write past its end is caught.
void check_split(const std::string& path)
{
    std::string_view rest(path.c_str());
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    if (rest.size() > platform_pattern_max)
        rest = rest.substr(0, platform_pattern_max);
    std::string drive;
    if (rest.size() >= 2 && rest[1] == ':') {
        drive = std::string(rest.substr(0, 2));
        rest.remove_prefix(2);
    }
    std::size_t name_start = rest.size();
    while (name_start > 0 && !is_separator(rest[name_start - 1]))
        name_start--;
    const std::string directory(rest.substr(0, name_start));
    const std::string_view last = rest.substr(name_start);
    const std::size_t dot = last.rfind('.');
    const std::string name(last.substr(0, dot));
    const std::string extension(dot == std::string_view::npos ? "" : last.substr(dot));

    const std::size_t part_size = platform_pattern_max + 1;
    std::vector<char*> buffers{new char[3], new char[part_size], new char[part_size],
                               new char[part_size]};
    split_path(path.c_str(), buffers[0], buffers[1], buffers[2], buffers[3]);
    if (drive != buffers[0] || directory != buffers[1] || name != buffers[2] ||
        extension != buffers[3])
        std::abort();
    for (char* b : buffers)
        delete[] b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = input.find('\0');
    const std::string pattern = input.substr(0, cut);
    const std::string name =
        cut == std::string::npos ? "" : std::string(input.c_str() + cut + 1);

    check_upcase(pattern);
    check_split(pattern);
    if (!pattern.empty() && pattern.size() < 64) {
        // Past the length that split_path considers.
        std::string long_path;
        while (long_path.size() <= platform_pattern_max + 64)
            long_path += pattern;
        check_split(long_path);
    }

    const int got = name_matches(pattern.c_str(), name.c_str());
    if (got != (reference_name_matches(pattern, name) ? 1 : 0))
        std::abort();
    std::string upper = pattern;
    upcase_in_place(upper.data());
    if (name_matches(upper.c_str(), name.c_str()) != got)
        std::abort();
    return 0;
}
