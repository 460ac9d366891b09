// The run end to end: start-up texts, usage, options, patterns, reports,
// messages and exit status, byte for byte.
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

const std::string usage_text =
    "Quex [options | filename] ...\n"
    "  Where filename is a pattern matching files for which the 128 bit MD4 or\n"
    "  MD5 Message Digest should be calculated.  Full paths may be specified,\n"
    "  any number of patterns may be given, and the patterns may contain\n"
    "  wildcard characters.\n"
    "\n"
    "  Most options are global, but -4 and -5 only affect filenames which appear\n"
    "  after them on the command line, so e.g., \"quex -4 *.com -5 *.exe\" will\n"
    "  calculate the MD4 hash of COM files and the MD5 hash of EXE files.\n"
    "\n"
    "\t-5\tuse MD5 (default)\n"
    "\t-4\tuse MD4\n"
    "\t-e\tshow Extended info on files (size, date, time)\n"
    "\t-h\tdisplay this Help\n"
    "\t-n\tdon't use 386 code, even if 386 detected\n"
    "\t-nn\tdon't even try to detect 386\n";

TEST(Run, NoArgumentsShowsUsage)
{
    temp_folder folder;
    const run_result r = run_quex({}, folder.path());
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string(startup_text) + usage_text);
    EXPECT_EQ(r.status, 0);
}

TEST(Run, EmptyFileReport)
{
    temp_folder folder;
    folder.write("EMPTY.DAT", "");
    const run_result r = run_quex({"-nn", "empty.dat"}, folder.path());
    EXPECT_EQ(r.out, " d41d8cd98f00b204e9800998ecf8427e  MD5  EMPTY.DAT\n");
    EXPECT_EQ(r.err, std::string(startup_text) + "Not checking processor type.\n\n");
    EXPECT_EQ(r.status, 0);
}

}  // namespace
