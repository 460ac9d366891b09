// The processor messages of a whole run: "-n" and "-nn" act wherever they
// stand, before, between or after the patterns, and the digests are the
// same whichever transform the run chose.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

const std::string detected = "386 or better processor detected.\n\n";
const std::string declined = "386 or better processor detected.\nNot using 386 code, though.\n\n";
const std::string unchecked = "Not checking processor type.\n\n";

struct processor_case {
    std::vector<std::string> args;
    const std::string* messages;
};

TEST(Processor, OptionsInAnyPositionGiveTheirMessagesAndTheSameDigests)
{
    temp_folder folder;
    folder.write("ABC.DAT", "abc");
    // Two reads' worth: blocks reach the hook from the context's buffer and
    // in place in the read buffer.
    folder.write("LONG.BIN", pattern_bytes(65543));
    const std::string reports =
        " 900150983cd24fb0d6963f7d28e17f72  MD5  ABC.DAT\n"
        " 64afcf0f198d89a1f079cb57f937c84f  MD5  LONG.BIN\n";

    const processor_case cases[] = {
        {{"abc.dat", "long.bin"}, &detected},
        {{"-n", "abc.dat", "long.bin"}, &declined},
        {{"abc.dat", "-n", "long.bin"}, &declined},
        {{"abc.dat", "long.bin", "-n"}, &declined},
        {{"-nn", "abc.dat", "long.bin"}, &unchecked},
        {{"abc.dat", "-nn", "long.bin"}, &unchecked},
        {{"abc.dat", "long.bin", "-nn"}, &unchecked},
        {{"-n", "abc.dat", "long.bin", "-nn"}, &unchecked},
        {{"-nn", "abc.dat", "-n", "long.bin"}, &unchecked},
        {{"abc.dat", "-n", "-n", "long.bin"}, &declined},
        // Near misses are unknown options and change nothing.
        {{"-N", "abc.dat", "-nnn", "long.bin", "-n5"}, &detected},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args)
            shown += a + " ";
        SCOPED_TRACE(shown);
        const run_result r = run_quex(c.args, folder.path());
        EXPECT_RUN(r, reports, startup_text + *c.messages, 0);
    }
}

// With "-4" and "-5" alternating, the MD5 files before and after an MD4 one
// keep the transform chosen at the start, and MD4 is untouched by it.
TEST(Processor, SelectionHoldsAcrossAlgorithmSwitches)
{
    temp_folder folder;
    folder.write("ABC.DAT", "abc");
    const std::string reports = md5_line("900150983cd24fb0d6963f7d28e17f72", "ABC.DAT") +
                                md4_line("a448017aaf21d8525fc10ae87aa6729d", "ABC.DAT") +
                                md5_line("900150983cd24fb0d6963f7d28e17f72", "ABC.DAT");
    const struct {
        const char* option;
        const std::string* messages;
    } rows[] = {{"-n", &declined}, {"-nn", &unchecked}, {"-e5", &detected}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.option);
        const run_result r = run_quex({"abc.dat", "-4", "abc.dat", row.option, "-5", "abc.dat"},
                                      folder.path());
        EXPECT_RUN(r, reports, startup_text + *row.messages, 0);
    }
}

}  // namespace
