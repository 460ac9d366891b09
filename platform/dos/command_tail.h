// The splitting of the MS-DOS command tail into arguments.
#pragma once

#include <cstddef>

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
