// The run: start-up texts, the self-check, two passes over the arguments
// with the transform selection between them, and the closing message.
#include <cstdint>
#include <cstring>

#include "driver/driver.h"
#include "driver/file_outcome.h"
#include "driver/pipeline.h"
#include "md4/md4.h"
#include "md5/md5.h"
#include "platform/platform.h"

namespace {

// Files with these attributes are found besides ordinary ones: read-only,
// hidden, system and archive; never folders or the volume label.
constexpr unsigned search_attributes = 0x27;

bool is_option(const char* argument, const char* option)
{
    return std::strcmp(argument, option) == 0;
}

// Room for the longest prefix that a searchable pattern can hold, and for
// that prefix followed by the longest name: nothing is ever cut.
constexpr std::size_t prefix_size = 2 + platform_pattern_max + 1;
constexpr std::size_t path_size = prefix_size + platform_name_max;

// The engine that the option names, or null where it names none.
const digest_engine* engine_of_option(const char* argument)
{
    for (int i = 0; i < digest_option_count; i++)
        if (is_option(argument, digest_options[i].option))
            return digest_options[i].engine;
    return nullptr;
}

}  // namespace

const digest_option digest_options[] = {
    {"-4", &md4_digest_engine},
    {"-5", &md5_digest_engine},
};
const int digest_option_count = sizeof digest_options / sizeof digest_options[0];

int main(int argc, char** argv)
{
    prepare_output();

    say("%s", banner_text);
    say("%s", attribution_text);

    switch (self_check(argv[0])) {
    case check_altered:
        say("quex: program has been modified\n");
        return 1;
    case check_unverifiable:
        say("quex: integrity cannot be verified\n\n");
        break;
    case check_verified:
        break;
    }

    if (argc < 2)
        show_usage();

    int no_386_code = 0;
    int no_cpu_test = 0;
    int extended_info = 0;
    for (int i = 1; i < argc; i++) {
        if (is_option(argv[i], "-n"))
            no_386_code = 1;
        else if (is_option(argv[i], "-nn"))
            no_cpu_test = 1;
        else if (is_option(argv[i], "-e"))
            extended_info = 1;
        else if (is_option(argv[i], "-h"))
            show_usage();
    }
    // Only the extended line reads a file's time and date.
    fill_write_times(extended_info);

    select_transform(no_cpu_test, no_386_code);

    // The pipeline: many files at once, side by side, unless -n or -nn
    // asks for the reference path (null: one file at a time, as MS-DOS
    // always runs, where no pipeline starts).
    pipeline* side_by_side = no_386_code || no_cpu_test ? nullptr : pipeline_start(extended_info);

    std::uint32_t files_digested = 0;
    char drive[3];
    char directory[platform_pattern_max + 1];
    char name[platform_pattern_max + 1];
    char extension[platform_pattern_max + 1];
    char prefix[prefix_size];
    char path[path_size];
    find_record record;

    // 0, or 2 once the run could not do all it was asked: a search that
    // could not be carried out, or a report that could not be written.
    int status = 0;
    const digest_engine* engine = &md5_digest_engine;
    for (int i = 1; i < argc; i++) {
        char* argument = argv[i];
        if (const digest_engine* chosen = engine_of_option(argument)) {
            engine = chosen;
            continue;
        }
        if (argument[0] == '-')
            continue;

        // The search takes the pattern as typed, so that on a system where
        // names differ by case a folder is found by the name the user
        // gave; the printed prefix is upper-cased.
        split_path(argument, drive, directory, name, extension);
        upcase_in_place(drive);
        upcase_in_place(directory);
        std::strcpy(prefix, drive);
        std::strcat(prefix, directory);
        // Each found file's path is the prefix and its name: the prefix is
        // put in once, and each name behind it.
        const std::size_t prefix_length = std::strlen(prefix);
        std::memcpy(path, prefix, prefix_length);

        int found = side_by_side != nullptr
                        ? pipeline_find_first(side_by_side, argument, search_attributes, &record)
                        : find_first(argument, search_attributes, &record);
        if (found == -2 || found == -3) {
            // The message stands where one file at a time puts it: after
            // the lines of every file found before.
            if (side_by_side != nullptr)
                pipeline_write_all(side_by_side);
            // The pattern as the paths of its files would print: the
            // prefix upper-cased, the last component as typed.
            std::strcpy(path, prefix);
            std::strcat(path, name);
            std::strcat(path, extension);
            if (found == -2)
                say_about("quex: out of memory searching ", path);
            else
                say_about("quex: too many open files searching ", path);
            status = 2;
        }
        for (; found == 0; found = find_next(&record)) {
            // Byte by byte: the search has just written the name, and a
            // wide read of bytes that narrower writes left waits for them.
            char* to = path + prefix_length;
            for (const char* from = record.file_name; (*to++ = *from++) != '\0';) {
            }
            if (side_by_side != nullptr) {
                const int opened = pipeline_digest(side_by_side, path, engine, &record);
                if (opened >= 0) {
                    files_digested += static_cast<std::uint32_t>(opened);
                    continue;
                }
            }
            files_digested += static_cast<std::uint32_t>(
                digest_one_file(path, engine, extended_info ? &record : nullptr));
        }
    }

    if (side_by_side != nullptr)
        pipeline_finish(side_by_side);
    if (files_digested == 0)
        say("quex: no files found to process\n");
    if (finish_output() != 0) {
        say("quex: error writing output\n");
        status = 2;
    }
    return status;
}
