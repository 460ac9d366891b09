// The lines of one file's outcome, and the run's way with one file when
// it takes them one at a time.
#include "driver/file_outcome.h"

#include "driver/driver.h"

void write_outcome(const file_outcome* outcome)
{
    if (outcome->opened == 0) {
        say_about("quex: error opening file ", outcome->path);
        return;
    }
    if (outcome->read_result != 0)
        say_about("quex: error reading file ", outcome->path);
    report_digest(outcome->digest, outcome->engine, outcome->path);
    if (outcome->record != nullptr)
        print_extended_line(outcome->record);
    if (outcome->close_result != 0)
        say_about("quex: error reading file ", outcome->path);
}

int digest_one_file(const char* path, const digest_engine* engine, const find_record* record)
{
    std::uint8_t digest[digest_size_max];
    file_outcome outcome{path, engine, 0, 1, 0, digest, record};
    const int handle = open_shared_read(path);
    if (handle != -1) {
        outcome.opened = 1;
        digest_and_close(handle, &outcome, digest);
    }
    write_outcome(&outcome);
    return outcome.opened;
}
