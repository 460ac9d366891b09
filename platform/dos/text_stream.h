// The MS-DOS build's text streams, the formatting behind the program's
// say() and report(), and the splitting of the command tail. Nothing here
// calls the system itself: a stream hands its bytes to dos_write_handle.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

constexpr std::size_t dos_stream_buffer_size = 512;

// A stream on a handle. Every LF leaves as CR LF, as a DOS text stream
// writes it. An unbuffered stream hands over what each call wrote before
// the call returns; a buffered one when its buffer is full or on a flush.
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
// Formats as printf does for the conversions %s, %c, %d, %u, %x and %%,
// with the flag '0', a width and the length modifier 'l'. The count of
// characters formatted (before the CR LF translation).
int dos_stream_vprint(dos_stream* stream, const char* format, va_list args);
int dos_stream_print(dos_stream* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The longest command tail that DOS keeps, in characters.
constexpr std::size_t dos_command_tail_max = 126;
// Splits a command tail of length bytes into arguments by the usual DOS C
// rules: blanks and tabs separate arguments; a double quote begins or ends
// a quoted run, in which blanks and tabs are kept, and is itself dropped.
// The arguments go to text (length + 1 bytes are always enough), each
// zero-terminated, and their starts to arguments (at most max of them).
// The count of arguments.
int dos_split_command_tail(const char* tail, std::size_t length, char* text, char** arguments,
                           int max);
