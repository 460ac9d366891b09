// What the files of the Win32 layer share among themselves: the UTF-8 and
// UTF-16 codec, the "\\?\" form of a path and the room to build one in,
// and the write-out of the console's streams. The driver sees platform.h
// alone.
//
// The layer speaks to Windows in UTF-16 only and to the driver in UTF-8:
// the arguments, the names a search yields and the program's own path are
// turned into UTF-8 here, and every path the driver hands back is turned
// into UTF-16 again.
#pragma once

#include <cstddef>

#include "platform/platform.h"

// The longest path the system can name, in UTF-16 units, with the "\\?\"
// form and its terminator.
constexpr std::size_t wide_path_max = 32768;

// Any UTF-8 path the driver forms, as UTF-16: never more units than bytes.
constexpr std::size_t wide_text_max = 2 + platform_pattern_max + 1 + platform_name_max + 1;

// utf16.cpp. A name may hold a lone surrogate, which no UTF-8 allows; it is
// written as the three bytes its value would take, so that every name
// comes back as the very units it was (the form called WTF-8).
//
// Writes wide[0, size) as UTF-8 (WTF-8) with a terminator into text, which
// has room for room bytes; the byte count, or -1 when it does not fit.
long utf8_from_wide(const wchar_t* wide, std::size_t size, char* text, std::size_t room);
// Writes the UTF-8 (WTF-8) text as UTF-16 with a terminator into wide,
// which has room for room units; the unit count, or -1 when the text is no
// such UTF-8 (a stray or missing continuation byte, an overlong form, a
// value past U+10FFFF, a high surrogate written alone and followed by a
// low one written alone) or does not fit.
long wide_from_utf8(const char* text, wchar_t* wide, std::size_t room);

// long_paths.cpp.
bool is_separator(wchar_t c);
// The units of the "\\?\" form: a path in it is taken as it stands, and
// no path rule rewrites what follows.
constexpr std::size_t extended_form_size = 4;
// True when path[0, size) begins with that form, with backslashes only:
// "//?/" is a device path, to which the path rules still apply.
bool is_extended_form(const wchar_t* path, std::size_t size);
// Writes into extended the "\\?\" form of a full path as GetFullPathNameW
// gives it: "C:\..." becomes "\\?\C:\...", "\\server\share\..." becomes
// "\\?\UNC\server\share\...", and a device path "\\.\..." or one already
// in the form keeps its text after the four characters of the form. The
// unit count, or -1 when it does not fit room units.
long extended_form(const wchar_t* full, std::size_t size, wchar_t* extended, std::size_t room);

// Room for the paths that a call works on: a full path, its "\\?\" form
// and a UTF-8 text turned into UTF-16; and whether the thread's last open
// or search failed for want of descriptors. Each thread has its own, so
// that files may be opened on several at once; a call is done with the
// paths when it returns.
struct scratch_paths {
    wchar_t full[wide_path_max];
    wchar_t extended[wide_path_max];
    wchar_t text[wide_text_max];
    bool lacked_descriptors;
};
// The calling thread's scratch paths, or null when memory runs out.
scratch_paths* scratch();
// Frees the calling thread's scratch paths, if it has any: the last thing a
// thread of the layer does.
void release_scratch();

// console.cpp. Writes out what the streams that go to a UTF-8 console
// hold, when called on the thread that set the streams up (the one that
// writes the lines); nothing on any other thread, or when neither stream
// goes to such a console. The calls of the thread that writes the lines
// that follow a line (the search for the next entry) and its waits begin
// with it, so that a console shows each line as soon as the driver has
// moved on.
void flush_console_streams();
