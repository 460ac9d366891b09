// One file's work and its outcome, as every path of the run does them:
// the digest of an open file, and the lines that tell what became of it.
// The run that takes one file at a time and the pipeline both write a
// file's lines through write_outcome, so that their streams are the same.
#pragma once

#include <cstdint>

#include "engine/digest_engine.h"
#include "platform/platform.h"

struct file_outcome {
    const char* path;            // as printed
    const digest_engine* engine;
    int opened;                  // 0: the open failed, and its message is all it writes
    int read_result;             // 0: read to its end; 1: a read or an end test failed
    int close_result;            // 0, or -1 when the close failed
    const std::uint8_t* digest;  // the engine's digest size, when opened
    const find_record* record;   // the entry, for the extended line; null without -e
};

// Digests the open file from its start with the outcome's engine, through read_buffer, then closes it. The read's result (0 when it
// reached the end) and the close's (0, or -1) go to the outcome, whose
// digest must point at room for its digest.
void digest_and_close(int handle, file_outcome* outcome, std::uint8_t* digest);

// Writes the outcome's lines: its open's message alone when it did not
// open; else a read's message when the read failed, the report line, the
// extended line when the record is given, and a read's message once more
// when the close failed.
void write_outcome(const file_outcome* outcome);

// The run's way with one file, one at a time: opens the entry at path,
// digests and closes it, and writes its lines. 1 when it opened, else 0.
int digest_one_file(const char* path, const digest_engine* engine, const find_record* record);
