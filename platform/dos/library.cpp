// The routines of a C library that the program and GCC's code call, and
// the 64-bit division that GCC leaves to a run-time library on 32-bit x86.
// Only the MS-DOS build has them: it links no C library. They are declared
// here, not taken from a system header, so that nothing pretends to be one.
#include <cstddef>
#include <cstdint>

extern "C" {

void* memcpy(void* to, const void* from, std::size_t count)
{
    auto* t = static_cast<unsigned char*>(to);
    const auto* f = static_cast<const unsigned char*>(from);
    for (std::size_t i = 0; i < count; i++)
        t[i] = f[i];
    return to;
}

void* memmove(void* to, const void* from, std::size_t count)
{
    auto* t = static_cast<unsigned char*>(to);
    const auto* f = static_cast<const unsigned char*>(from);
    if (t < f) {
        for (std::size_t i = 0; i < count; i++)
            t[i] = f[i];
    } else {
        for (std::size_t i = count; i > 0; i--)
            t[i - 1] = f[i - 1];
    }
    return to;
}

void* memset(void* to, int value, std::size_t count)
{
    auto* t = static_cast<unsigned char*>(to);
    for (std::size_t i = 0; i < count; i++)
        t[i] = static_cast<unsigned char>(value);
    return to;
}

int memcmp(const void* a, const void* b, std::size_t count)
{
    const auto* x = static_cast<const unsigned char*>(a);
    const auto* y = static_cast<const unsigned char*>(b);
    for (std::size_t i = 0; i < count; i++)
        if (x[i] != y[i])
            return x[i] < y[i] ? -1 : 1;
    return 0;
}

std::size_t strlen(const char* text)
{
    std::size_t n = 0;
    while (text[n] != '\0')
        n++;
    return n;
}

std::size_t strnlen(const char* text, std::size_t max)
{
    std::size_t n = 0;
    while (n < max && text[n] != '\0')
        n++;
    return n;
}

int strcmp(const char* a, const char* b)
{
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    while (*x != '\0' && *x == *y) {
        x++;
        y++;
    }
    return *x == *y ? 0 : *x < *y ? -1 : 1;
}

char* strcpy(char* to, const char* from)
{
    std::size_t i = 0;
    do
        to[i] = from[i];
    while (from[i++] != '\0');
    return to;
}

char* strcat(char* to, const char* from)
{
    strcpy(to + strlen(to), from);
    return to;
}

char* strchr(const char* text, int c)
{
    const char wanted = static_cast<char>(c);
    for (;; text++) {
        if (*text == wanted)
            return const_cast<char*>(text);
        if (*text == '\0')
            return nullptr;
    }
}

// Unsigned 64-bit division, one quotient bit per step: shifts, compares
// and subtractions of 64-bit values, which GCC writes out inline.
std::uint64_t __udivmoddi4(std::uint64_t n, std::uint64_t d, std::uint64_t* remainder)
{
    std::uint64_t quotient = 0;
    std::uint64_t rest = 0;
    if (d != 0) {
        for (int bit = 63; bit >= 0; bit--) {
            rest = rest << 1 | (n >> bit & 1);
            if (rest >= d) {
                rest -= d;
                quotient |= std::uint64_t{1} << bit;
            }
        }
    }
    if (remainder != nullptr)
        *remainder = rest;
    return quotient;
}

std::uint64_t __udivdi3(std::uint64_t n, std::uint64_t d)
{
    return __udivmoddi4(n, d, nullptr);
}

std::uint64_t __umoddi3(std::uint64_t n, std::uint64_t d)
{
    std::uint64_t rest;
    __udivmoddi4(n, d, &rest);
    return rest;
}

}  // extern "C"
