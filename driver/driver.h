// The driver's shared pieces: the read buffer, the two file-digest
// routines, the extended line, the self-check and the output functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/digest_engine.h"
#include "platform/platform.h"

// The one read buffer: 896 blocks of 64 bytes, so every full read hands
// the engine whole blocks.
constexpr std::size_t read_buffer_size = 57344;
extern std::uint8_t read_buffer[read_buffer_size];

// The start-up texts.
extern const char banner_text[];
extern const char attribution_text[];

// Writes the usage text to standard error and ends the run with status 0.
[[noreturn]] void show_usage();

// The read loop's one step, shared by the file-digest routines below and
// the pipeline's workers: tests for the end, then reads the next chunk, of
// at most read_buffer_size bytes, into buffer. The byte count of the chunk,
// or 0 when the loop is over; *result is then 0 for a file read to its end
// and 1 for a failure.
int next_chunk(int handle, std::uint8_t* buffer, int* result);

// next_chunk after its end test, made already: end is what at_eof gave.
int next_chunk_after_test(int handle, int end, std::uint8_t* buffer, int* result);

// Run an engine over an open file, positioned at its start, through
// read_buffer. 0 when the file was read to its end, 1 otherwise; the digest
// is finished in both cases. digest_file is the one routine for any
// engine: its context in context, its digest, engine->digest_size bytes,
// into digest.
int digest_file(const digest_engine* engine, int handle, digest_context* context, std::uint8_t* digest);
// The same under the engines' own names: MD5 with its context in the
// routine's own frame, MD4 with the caller's. The run itself goes through
// digest_file with the record that the options chose.
int digest_file_md5(int handle, std::uint8_t* digest);
int digest_file_md4(int handle, digest_context* context, std::uint8_t* digest);

// The options that choose an engine for the patterns after them, "-4" and
// "-5"; MD5 until one is given. The pipeline's workers serve every engine
// listed here.
struct digest_option {
    const char* option;
    const digest_engine* engine;
};
extern const digest_option digest_options[];
extern const int digest_option_count;

// The extended line: size, time and date of the entry, then an empty line.
void print_extended_line(const find_record* record);

// The value in decimal with ',' between groups of three digits, in
// thousands_buffer; valid until the next call.
const char* format_thousands(std::int64_t value);
// Room for the longest text: -9,223,372,036,854,775,808 and its terminator.
extern char thousands_buffer[27];
extern const char* const month_names[12];

// Queries the processor class unless no_cpu_test is set, then applies it.
void select_transform(int no_cpu_test, int no_386_code);
// On cpu_386, unless no_386_code is set, puts md5_transform_386 behind the
// hook; writes the processor messages that go with the class.
void apply_processor_class(int cpu_class, int no_386_code);
// Sets every engine's lane forms in force to those of its rows that a
// processor with the lane features (lanes/lanes.h) can run, and so its
// lanes width to the widest of them; says nothing. The run applies the
// features that the lane query answers; a test may apply any. Not on
// MS-DOS, which has no lanes.
#if !QUEX_REAL_MODE
void apply_lane_features(std::uint32_t features);
// Applies the features that the lane query answers. The pipeline calls
// it as it sets up its workers, the first time two files go side by side:
// only then can a lane hold more than one file, and a run of one file
// asks nothing of the processor but its class. "-n" and "-nn" ask for the
// reference path and start no pipeline, so their lanes stay portable.
void select_lane_form();
#endif

// The outcome of the executable's self-check.
enum self_check_outcome : int {
    check_verified = 0,
    check_unverifiable = 1,
    check_altered = 2,
};
self_check_outcome self_check(const char* own_path);

// Sets up both streams through the layer before the first text.
void prepare_output();
// Every text for standard error leaves through say(); every report through
// report(). Neither stops for a failure of its stream: a failure of standard
// output is remembered and told by finish_output() at the end of the run.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void report(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A message about a file or a pattern: text, then name and a line end. A
// name that holds a control byte (C0, DEL, a C1 byte outside a UTF-8
// character, or a C1 control in UTF-8) is written in the escaped form,
// with the message begun by a backslash: \\, \n and \r as in a report
// line, and \xHH for each byte of any other control, so that no name can
// make a message of its own or drive the terminal that shows it.
void say_about(const char* text, const char* name);

// The report line of one file: a blank, the digest in hex, the engine's
// name and the path. A path that holds a line feed or a carriage
// return would print as more than one line, the second of which could
// read as a report of its own; such a line begins with a backslash instead
// of the blank, and its path is written with \\, \n and \r for the
// backslash, the line feed and the carriage return, as md5sum writes it.
void report_digest(const std::uint8_t* digest, const digest_engine* engine, const char* path);

// Writes out what standard output holds and closes it, at the end of the
// run: 0 when every write to it went through, -1 when one failed. Only
// say() may be called afterwards.
int finish_output();
