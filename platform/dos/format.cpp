// The formatter behind the program's say() and report() in the MS-DOS
// build: printf's few conversions that the program uses, onto a text
// stream. Plain C++ over memory: the host's tests build it too.
#include "platform/dos/format.h"

namespace {

void put_padded(dos_stream* stream, const char* text, std::size_t length, std::size_t width,
                char pad)
{
    for (std::size_t i = length; i < width; i++)
        dos_stream_put(stream, pad);
    dos_stream_write(stream, text, length);
}

// The digits of value in base (10 or 16), most significant first, into
// digits (room for 20); their count.
std::size_t unsigned_digits(unsigned long long value, unsigned base, char* digits)
{
    char reversed[20];
    std::size_t n = 0;
    do {
        reversed[n++] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0);
    for (std::size_t i = 0; i < n; i++)
        digits[i] = reversed[n - 1 - i];
    return n;
}

}  // namespace

int dos_stream_vprint(dos_stream* stream, const char* format, va_list args)
{
    int count = 0;
    for (const char* f = format; *f != '\0'; f++) {
        if (*f != '%' || f[1] == '\0') {
            dos_stream_put(stream, *f);
            count++;
            continue;
        }
        const char* start = f++;
        char pad = ' ';
        if (*f == '0') {
            pad = '0';
            f++;
        }
        std::size_t width = 0;
        while (*f >= '0' && *f <= '9')
            width = width * 10 + static_cast<std::size_t>(*f++ - '0');
        int longs = 0;
        while (*f == 'l') {
            longs++;
            f++;
        }

        char digits[21];
        std::size_t length = 0;
        const char* text = digits;
        switch (*f) {
        case 's':
            text = va_arg(args, const char*);
            while (text[length] != '\0')
                length++;
            pad = ' ';
            break;
        case 'c':
            digits[0] = static_cast<char>(va_arg(args, int));
            length = 1;
            pad = ' ';
            break;
        case 'd': {
            long long value = longs >= 2 ? va_arg(args, long long)
                              : longs == 1 ? va_arg(args, long)
                                           : va_arg(args, int);
            // The magnitude in unsigned arithmetic, where the most negative
            // value has one too.
            unsigned long long magnitude = static_cast<unsigned long long>(value);
            if (value < 0) {
                magnitude = 0 - magnitude;
                digits[length++] = '-';
            }
            length += unsigned_digits(magnitude, 10, digits + length);
            break;
        }
        case 'u':
        case 'x': {
            const unsigned long long value = longs >= 2 ? va_arg(args, unsigned long long)
                                             : longs == 1 ? va_arg(args, unsigned long)
                                                          : va_arg(args, unsigned);
            length = unsigned_digits(value, *f == 'x' ? 16 : 10, digits);
            break;
        }
        case '%':
            digits[0] = '%';
            length = 1;
            width = 0;
            break;
        default:
            // Not a conversion of this formatter: the text stays as written.
            for (const char* c = start; c <= f && *c != '\0'; c++) {
                dos_stream_put(stream, *c);
                count++;
            }
            if (*f == '\0')
                return count;
            continue;
        }
        // Zeros go after a minus sign, as printf puts them.
        if (pad == '0' && length > 0 && text[0] == '-') {
            dos_stream_put(stream, '-');
            text++;
            length--;
            count++;
            if (width > 0)
                width--;
        }
        put_padded(stream, text, length, width, pad);
        count += static_cast<int>(length > width ? length : width);
    }
    if (!stream->buffered)
        dos_stream_flush(stream);
    return count;
}

int dos_stream_print(dos_stream* stream, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int count = dos_stream_vprint(stream, format, args);
    va_end(args);
    return count;
}
