// The formatter of the MS-DOS build's text streams.
#pragma once

#include <cstdarg>

#include "platform/dos/text_stream.h"

// Formats as printf does for the conversions %s, %c, %d, %u, %x and %%,
// with the flag '0', a width and the length modifier 'l'. The count of
// characters formatted (before the CR LF translation).
int dos_stream_vprint(dos_stream* stream, const char* format, va_list args);
int dos_stream_print(dos_stream* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));
