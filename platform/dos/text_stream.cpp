// The text streams of the MS-DOS build: the CR LF translation and the
// buffer in front of the system's write. Plain C++ over memory: the host's
// tests build it too.
#include "platform/dos/text_stream.h"

#include "platform/dos/system.h"

namespace {

void put_raw(dos_stream* stream, char c)
{
    if (stream->used == dos_stream_buffer_size)
        dos_stream_flush(stream);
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
