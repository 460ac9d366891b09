// Programs that run other programs: the MS-DOS build's test runner and
// benchmark.
#pragma once

#include <cstdint>

// The longest command tail a child can be given.
constexpr unsigned dos_tail_max = 126;

// Runs program (a path with its extension) with the length bytes of
// arguments as its command tail and handles output and error as its
// standard output and standard error. What function 4Dh gives afterwards
// (how it ended << 8 | its status), or -1 when it could not be run.
int dos_run_program(const char* program, const char* arguments, unsigned length, int output,
                    int error);
// A new empty file, or one cut to 0 bytes, open for writing; or -1.
int dos_create_file(const char* name);
// An existing file (or a device such as NUL) open for writing; or -1.
int dos_open_for_writing(const char* name);
// The BIOS clock: ticks since midnight, about 18.2 a second.
std::uint32_t dos_clock_ticks();
