// Names typed exactly, end to end: each folder on the way is first tried by
// its name as typed, where names differ only in case; the last component
// finds every case variant; and many names in one run, as xargs hands
// them over, give what one run per name gives.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

const std::string quiet_start = std::string(startup_text) + "Not checking processor type.\n\n";

std::string md5_line(const std::string& content, const std::string& path)
{
    static const struct {
        const char* content;
        const char* hex;
    } digests[] = {
        {"one\n", "5bbf5a52328e7439ae6e719dfe712200"},
        {"two\n", "c193497a1a06b2c72230e6146ff47080"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    };
    for (const auto& d : digests)
        if (content == d.content)
            return std::string(" ") + d.hex + "  MD5  " + path + "\n";
    ADD_FAILURE() << "no digest listed for " << content;
    return "";
}

// These are the POSIX layer's rules, on a file system where names that
// differ in case stand side by side; a quex of another system matches names
// as its system does, and its run of these tests leaves them out.
class ExactNames : public testing::Test {};

// Pod and pod side by side, as Perl's documentation folder holds them:
// each is reached by its typed name, and a folder part typed in a case
// that no folder has still finds one without regard to case.
TEST_F(ExactNames, TypedFolderIsTheOneEnteredWhereItsCaseVariantsStandBeside)
{
    temp_folder folder;
    folder.write("t/Pod/a.txt", "one\n");
    folder.write("t/pod/b.txt", "two\n");
    folder.write("sub/f.txt", "two\n");
    folder.write("SUB/f.txt", "one\n");
    const struct {
        const char* pattern;
        std::string out;
    } cases[] = {
        {"t/pod/*", md5_line("two\n", "T/POD/b.txt")},
        {"t/pod/b.txt", md5_line("two\n", "T/POD/b.txt")},
        {"t/Pod/*", md5_line("one\n", "T/POD/a.txt")},
        {"t/Pod/b.txt", ""},
        {"sub/f.txt", md5_line("two\n", "SUB/f.txt")},
        {"SUB/f.txt", md5_line("one\n", "SUB/f.txt")},
        // No folder is named pOD: the first in byte order that matches.
        {"t/pOD/*", md5_line("one\n", "T/POD/a.txt")},
        {"T\\pod\\B.TXT", md5_line("two\n", "T\\POD\\b.txt")},
    };
    for (const auto& c : cases) {
        const run_result r = run_quex({"-nn", c.pattern}, folder.path());
        EXPECT_EQ(r.out, c.out) << c.pattern;
        EXPECT_EQ(r.err, quiet_start + (c.out.empty() ? "quex: no files found to process\n" : "")) << c.pattern;
    }
}

// A folder given exactly needs only search permission on the way, as cat
// needs it: here the folder that holds the searched one cannot be read.
TEST_F(ExactNames, TypedFolderWithSearchPermissionOnlyIsEnteredByItsTypedName)
{
    temp_folder folder;
    folder.write("p711/data/f", "abc");
    chmod((folder.path() + "/p711").c_str(), 0711);
    const run_result r = quex_as_user(folder, {"-nn", "p711/data/*", "p711/data/F"});
    EXPECT_EQ(r.out, md5_line("abc", "P711/DATA/f") + md5_line("abc", "P711/DATA/f"));
    EXPECT_EQ(r.err, quiet_start);
}

// A backslash is an ordinary byte of a name here. A pattern without
// wildcards that names an entry byte for byte, as find hands names over,
// finds that entry; only where no entry has the typed name does '\' part
// folders. The folder k and the file k\l stand side by side.
TEST_F(ExactNames, ANameHoldingABackslashIsFoundAsTyped)
{
    temp_folder folder;
    folder.write("a\\b", "one\n");
    folder.write("plain.txt", "two\n");
    folder.write("c\\d\\e.txt", "abc");
    folder.write("sub/x\\y", "abc");
    folder.write("k\\l", "two\n");
    folder.write("k/l", "one\n");
    const struct {
        const char* pattern;
        std::string out;
    } cases[] = {
        {"a\\b", md5_line("one\n", "a\\b")},
        {"./a\\b", md5_line("one\n", "./a\\b")},
        {"c\\d\\e.txt", md5_line("abc", "c\\d\\e.txt")},
        {"sub/x\\y", md5_line("abc", "SUB/x\\y")},
        {"k\\l", md5_line("two\n", "k\\l")},
        // No entry is named k\L: the folder k, and its l.
        {"k\\L", md5_line("one\n", "K\\l")},
        {"k\\*", md5_line("one\n", "K\\l")},
        {"a\\*", ""},
    };
    for (const auto& c : cases) {
        const run_result r = run_quex({"-nn", c.pattern}, folder.path());
        EXPECT_EQ(r.out, c.out) << c.pattern;
        EXPECT_EQ(r.err, quiet_start + (c.out.empty() ? "quex: no files found to process\n" : "")) << c.pattern;
    }
}

// A tree handed over by find -print0 and xargs -0: every file is
// digested, a backslash in its name or not, one file at a time and many
// at once.
TEST_F(ExactNames, EveryFileThatFindListsIsDigested)
{
    temp_folder folder;
    folder.write("a\\b", "one\n");
    folder.write("plain.txt", "two\n");
    folder.write("c\\d\\e.txt", "abc");
    const std::string lines =
        md5_line("one\n", "./a\\b") + md5_line("abc", "./c\\d\\e.txt") + md5_line("two\n", "./plain.txt");
    for (const bool serial : {true, false}) {
        SCOPED_TRACE(serial ? "one file at a time" : "many files at once");
        std::string command = "find . -type f -print0 | LC_ALL=C sort -z | xargs -0";
        for (const std::string& word : target_command(QUEX_BINARY))
            command += " '" + word + "'";
        if (serial)
            command += " -nn";
        const run_result r = run_program("/bin/sh", {"-c", command}, folder.path());
        EXPECT_RUN(r, lines, serial ? quiet_start : std::string(startup_text) + processor_text, 0);
    }
}

// Names handed over one by one, as xargs does: each finds every name that
// matches it without regard to case, in byte order, and the lines are
// those of one run per name, in the order of the names. The folders are
// left alone first for longer than the step of any file system's clock, so
// that the run keeps their listings and looks names up in them.
TEST_F(ExactNames, ManyNamesInOneRunGiveWhatOneRunPerNameGives)
{
    temp_folder folder;
    for (const char* name : {"x.dat", "X.DAT", "x.DAT", "y.dat", ".x.dat", "sub/z.dat", "sub/Z.dat"})
        folder.write(name, "abc");
    // Other names around them, as in a real folder.
    for (int i = 0; i < 300; i++) {
        char filler[16];
        std::snprintf(filler, sizeof filler, "f%03d", i);
        folder.write(filler, "abc");
    }
    sleep(4);
    const std::vector<std::string> names = {"y.dat", "x.dat", "missing", "Y.DAT", ".X.DAT", "x.dat",
                                            "sub/z.dat", "y.dat", "sub/Z.DAT", "*.dat"};
    std::string one_by_one;
    for (const std::string& name : names)
        one_by_one += run_quex({"-nn", name}, folder.path()).out;
    std::vector<std::string> args = {"-nn"};
    args.insert(args.end(), names.begin(), names.end());
    const run_result r = run_quex(args, folder.path());
    EXPECT_EQ(r.out, one_by_one);
    const std::string x_lines = md5_line("abc", "X.DAT") + md5_line("abc", "x.DAT") + md5_line("abc", "x.dat");
    EXPECT_NE(r.out.find(md5_line("abc", "y.dat") + x_lines + md5_line("abc", "y.dat")), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(md5_line("abc", "SUB/Z.dat") + md5_line("abc", "SUB/z.dat")), std::string::npos) << r.out;
    EXPECT_EQ(r.err, quiet_start);
}

}  // namespace
