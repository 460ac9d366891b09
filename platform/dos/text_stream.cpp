// The text streams, the formatter and the command-tail splitter of the
// MS-DOS build. Plain C++ over memory: the host's tests build it too.
#include "platform/dos/text_stream.h"

#include "platform/dos/system.h"

namespace {

void put_raw(dos_stream* stream, char c)
{
    if (stream->used == dos_stream_buffer_size)
        dos_stream_flush(stream);
    stream->buffer[stream->used++] = c;
}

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

void dos_stream_put(dos_stream* stream, char c)
{
    if (c == '\n')
        put_raw(stream, '\r');
    put_raw(stream, c);
}

void dos_stream_write(dos_stream* stream, const char* text, std::size_t length)
{
    for (std::size_t i = 0; i < length; i++)
        dos_stream_put(stream, text[i]);
}

int dos_stream_flush(dos_stream* stream)
{
    // The buffer holds exactly what has not been handed over yet, also
    // between two writes of one flush: a flush that a Ctrl-Break handler
    // makes in the middle of another writes nothing twice.
    while (stream->used > 0) {
        const int wrote = dos_write_handle(stream->handle, stream->buffer,
                                           static_cast<unsigned>(stream->used));
        // A write that takes nothing (a full disk) ends the flush: what is
        // left is lost.
        if (wrote <= 0) {
            stream->used = 0;
            stream->failed = 1;
            return -1;
        }
        const auto taken = static_cast<std::size_t>(wrote) < stream->used
                               ? static_cast<std::size_t>(wrote)
                               : stream->used;
        for (std::size_t i = taken; i < stream->used; i++)
            stream->buffer[i - taken] = stream->buffer[i];
        stream->used -= taken;
    }
    return 0;
}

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

int dos_split_command_tail(const char* tail, std::size_t length, char* text, char** arguments,
                           int max)
{
    int count = 0;
    std::size_t i = 0;
    std::size_t out = 0;
    while (count < max) {
        while (i < length && (tail[i] == ' ' || tail[i] == '\t'))
            i++;
        if (i == length)
            break;
        arguments[count++] = text + out;
        bool quoted = false;
        for (; i < length; i++) {
            const char c = tail[i];
            if (c == '"')
                quoted = !quoted;
            else if (!quoted && (c == ' ' || c == '\t'))
                break;
            else
                text[out++] = c;
        }
        text[out++] = '\0';
    }
    return count;
}
