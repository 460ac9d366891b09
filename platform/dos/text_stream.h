// The MS-DOS build's text streams, behind standard output and standard
// error. Nothing here calls the system itself: a stream hands its bytes to
// dos_write_handle.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t dos_stream_buffer_size = 512;

// A stream on a handle. Every LF leaves as CR LF, as a DOS text stream
// writes it. An unbuffered stream hands over what each call wrote before
// the call returns; a buffered one when its buffer is full or on a flush.
// A full buffer goes out up to its last line end, and keeps the rest.
struct dos_stream {
    int handle;
    int buffered;
    std::size_t used;
    char buffer[dos_stream_buffer_size];
    int failed;  // 1 once a write of the stream has failed
};

void dos_stream_put(dos_stream* stream, char c);
void dos_stream_write(dos_stream* stream, const char* text, std::size_t length);
// Hands the buffer's bytes to the system; between two writes the buffer
// holds exactly the bytes not yet written. 0, or -1 when a write took
// nothing (what is left is dropped, and the stream is marked failed).
int dos_stream_flush(dos_stream* stream);
// The same for the buffer's whole lines only, at an end of the run in the
// middle of it (Ctrl-Break, Abort): the line begun after them is dropped.
int dos_stream_flush_lines(dos_stream* stream);
