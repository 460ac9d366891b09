// The text streams of the MS-DOS build: the CR LF translation and the
// buffer in front of the system's write, whose blocks end at line ends.
// Plain C++ over memory: the host's tests build it too.
#include "platform/dos/text_stream.h"

#include "platform/dos/system.h"

namespace {

// The count of the buffer's bytes up to and including its last line end; 0
// when it holds none.
std::size_t whole_lines(const dos_stream* stream)
{
    std::size_t end = stream->used;
    while (end > 0 && stream->buffer[end - 1] != '\n')
        end--;
    return end;
}

// Hands the buffer's first count bytes to the system. The buffer holds
// exactly what has not been handed over yet, also between two writes: a
// flush that a Ctrl-Break handler makes in the middle of another writes
// nothing twice. 0, or -1 when a write took nothing (a full disk): the
// buffer is then dropped, and the stream marked failed.
int hand_over(dos_stream* stream, std::size_t count)
{
    while (count > 0) {
        const int wrote =
            dos_write_handle(stream->handle, stream->buffer, static_cast<unsigned>(count));
        if (wrote <= 0) {
            stream->used = 0;
            stream->failed = 1;
            return -1;
        }
        const auto taken =
            static_cast<std::size_t>(wrote) < count ? static_cast<std::size_t>(wrote) : count;
        for (std::size_t i = taken; i < stream->used; i++)
            stream->buffer[i - taken] = stream->buffer[i];
        stream->used -= taken;
        count -= taken;
    }
    return 0;
}

// A full buffer goes out up to its last line end (counted after the CR LF
// translation: a block never passes the buffer's size); the line begun
// after it stays for the next write. A buffer without a line end holds the
// middle of a line longer than itself, which goes out as it is.
void put_raw(dos_stream* stream, char c)
{
    if (stream->used == dos_stream_buffer_size) {
        const std::size_t lines = whole_lines(stream);
        hand_over(stream, lines > 0 ? lines : stream->used);
    }
    stream->buffer[stream->used++] = c;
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
    return hand_over(stream, stream->used);
}

int dos_stream_flush_lines(dos_stream* stream)
{
    const int result = hand_over(stream, whole_lines(stream));
    stream->used = 0;
    return result;
}
