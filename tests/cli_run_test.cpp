// The run end to end: start-up texts, usage, options, patterns, reports,
// messages and exit status, byte for byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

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

const std::string abc_md5 = "900150983cd24fb0d6963f7d28e17f72";
const std::string empty_md5 = "d41d8cd98f00b204e9800998ecf8427e";

class Run : public ::testing::Test {
protected:
    run_result quex(std::vector<std::string> args) const
    {
        return run_quex(args, folder.path());
    }
    temp_folder folder;
};

TEST_F(Run, UsageWithoutArgumentsOrWithHelpAnywhere)
{
    folder.write("abc.dat", "abc");
    const std::vector<std::vector<std::string>> runs = {
        {},
        {"-h"},
        {"-h", "abc.dat"},
        {"abc.dat", "-h"},
        {"-4", "abc.dat", "-e", "-h", "-nn"},
    };
    for (const auto& args : runs) {
        const run_result r = quex(args);
        EXPECT_RUN(r, "", std::string(startup_text) + usage_text, 0);
    }
}

TEST_F(Run, ReportsInSearchOrder)
{
    folder.write("EMPTY.DAT", "");
    folder.write("abc.dat", "abc");
    folder.write("b.txt", "abc");
    const run_result r = quex({"-nn", "*.dat"});
    EXPECT_RUN(r, md5_line(empty_md5, "EMPTY.DAT") + md5_line(abc_md5, "abc.dat"), quiet_start, 0);
}

TEST_F(Run, PrintedPathIsTheUpcasedPrefixAndTheStoredName)
{
    folder.write("sub/data1.txt", "abc");
    folder.write("sub/Data2.TXT", "");
    const run_result r = quex({"-nn", "sub/data?.txt", "c:sub\\DATA1.txt"});
    EXPECT_RUN(r, md5_line(empty_md5, "SUB/Data2.TXT") + md5_line(abc_md5, "SUB/data1.txt") +
                         md5_line(abc_md5, "C:SUB\\data1.txt"), quiet_start, 0);
}

TEST_F(Run, AbsolutePatternsKeepTheirSeparators)
{
    folder.write("Inner/abc.dat", "abc");
    const std::string pattern = folder.path() + "/inner\\*.DAT";
    std::string printed = folder.path() + "/INNER\\abc.dat";
    for (char& c : printed)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    // The stored name keeps its case; only the prefix is upper-cased.
    printed.replace(printed.size() - 7, 7, "abc.dat");
    const run_result r = quex({"-nn", pattern});
    EXPECT_RUN(r, md5_line(abc_md5, printed), quiet_start, 0);
}

TEST_F(Run, UnknownOptionsArePassedOver)
{
    folder.write("abc.dat", "abc");
    const run_result r = quex({"-x", "-E", "-en", "--help", "-", "-N", "-nnn", "-nn", "abc.dat", "-H"});
    EXPECT_RUN(r, md5_line(abc_md5, "abc.dat"), quiet_start, 0);
}

TEST_F(Run, FilesBeginningWithADashAreReachedThroughAPrefix)
{
    folder.write("-x.dat", "abc");
    const run_result r = quex({"-nn", "-x.dat", "./-x.dat", "*x.dat"});
    // "-x.dat" is an option, and passed over.
    EXPECT_RUN(r, md5_line(abc_md5, "./-x.dat") + md5_line(abc_md5, "-x.dat"), quiet_start, 0);
}

TEST_F(Run, TwoPatternsOnOneFileGiveTwoLines)
{
    folder.write("abc.dat", "abc");
    const run_result r = quex({"-nn", "abc.dat", "ABC.DAT"});
    EXPECT_RUN(r, md5_line(abc_md5, "abc.dat") + md5_line(abc_md5, "abc.dat"), quiet_start, 0);
}

TEST_F(Run, HiddenFilesAndLinksToFilesAreDigested)
{
    folder.write(".hidden", "abc");
    folder.write("real", "");
    ASSERT_EQ(symlink("real", (folder.path() + "/link").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (folder.path() + "/dangling").c_str()), 0);
    const run_result r = quex({"-nn", "*"});
    EXPECT_RUN(r, md5_line(abc_md5, ".hidden") + md5_line(empty_md5, "link") + md5_line(empty_md5, "real"),
               quiet_start, 0);
    const run_result d = quex({"-nn", "dangling"});
    EXPECT_RUN(d, "", quiet_start + none_found, 0);
}

TEST_F(Run, WhatMatchesNothingEndsQuietly)
{
    folder.make_folder("folder");
    folder.write("folder/inside.dat", "abc");
    ASSERT_EQ(mkfifo((folder.path() + "/fifo").c_str(), 0644), 0);
    // Here, not in the root folder, which a lone separator names.
    folder.write("here.dat", "abc");
    const std::vector<std::string> patterns = {
        "nothing.dat", "folder", "missing/*.dat", "fo*er/*.dat", "fifo", "/dev/null",
        std::string(5000, 'p'), "folder/", "", "/here.dat", "\\HERE.DAT", "c:/here.dat",
    };
    for (const auto& pattern : patterns) {
        SCOPED_TRACE(pattern.substr(0, 40));
        const run_result r = quex({"-nn", pattern});
        EXPECT_RUN(r, "", quiet_start + none_found, 0);
    }
    // The folder's files are reached through a wildcard below it.
    EXPECT_RUN(quex({"-nn", "folder\\*"}), md5_line(abc_md5, "FOLDER\\inside.dat"), quiet_start, 0);
}

TEST_F(Run, LongPathsArePrintedWhole)
{
    const std::string deep = std::string(99, 'd') + "/" + std::string(99, 'e') + "/";
    const std::string name = std::string(200, 'n') + ".dat";
    folder.write(deep + name, "abc");
    std::string printed_prefix = deep;
    for (char& c : printed_prefix)
        c = c == '/' ? c : static_cast<char>(c - 'a' + 'A');
    const run_result r = quex({"-nn", deep + "*.dat"});
    EXPECT_RUN(r, md5_line(abc_md5, printed_prefix + name), quiet_start, 0);
}

TEST_F(Run, NamesThatAreNotUtf8)
{
    const std::string name = "\xff\xfe-\xe9t\xe9.bin";
    folder.write(name, "abc");
    const run_result r = quex({"-nn", "*.BIN"});
    EXPECT_RUN(r, md5_line(abc_md5, name), quiet_start, 0);
}

TEST_F(Run, LockedFileIsNotOpened)
{
    folder.write("a.dat", "abc");
    folder.write("locked.dat", "abc");
    const int holder = open((folder.path() + "/locked.dat").c_str(), O_RDONLY);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    const run_result r = quex({"-nn", "*.dat"});
    close(holder);
    EXPECT_RUN(r, md5_line(abc_md5, "a.dat"), quiet_start + "quex: error opening file locked.dat\n", 0);
}

TEST_F(Run, UnreadableFileIsReportedAndTheRunGoesOn)
{
    folder.write("a.dat", "abc");
    folder.write("secret.dat", "abc");
    chmod((folder.path() + "/secret.dat").c_str(), 0);
    const run_result r = quex_as_user(folder, {"-nn", "*.dat"});
    EXPECT_RUN(r, md5_line(abc_md5, "a.dat"), quiet_start + "quex: error opening file secret.dat\n", 0);

    const run_result only = quex_as_user(folder, {"-nn", "secret.dat"});
    EXPECT_RUN(only, "", quiet_start + "quex: error opening file secret.dat\n" + none_found, 0);
}

// Blanks before a pattern are passed over, and the printed path starts
// after them.
TEST_F(Run, LeadingBlanksOfAPatternArePassedOver)
{
    folder.write("data/alpha.txt", "abc");
    const run_result r = quex({"-nn", "  data/alpha.txt"});
    EXPECT_RUN(r, md5_line(abc_md5, "DATA/alpha.txt"), quiet_start, 0);
}

// Each pattern is searched in the current folder, so the name's '\\', its
// drive-like "c:" or its leading blank leads the printed path, which read
// back as a pattern would name the empty decoy beside the file.
TEST(FoundEntry, IsTheFileDigestedWhateverItsNameHolds)
{
    const struct {
        const char* name;
        const char* decoy;
        const char* pattern;
    } rows[] = {
        {"a\\b", "a/b", "*"},
        {"c:d", "d", "c*"},
        {" x", "x", "?x"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        temp_folder folder;
        folder.write(row.name, "abc");
        folder.write(row.decoy, "");
        const run_result r = run_quex({"-nn", row.pattern}, folder.path());
        EXPECT_RUN(r, md5_line(abc_md5, row.name), quiet_start, 0);
    }
}

// A folder on the way that is named exactly is entered, not read, as cd
// enters it: search permission alone is enough.
TEST_F(Run, FolderWithSearchPermissionOnlyIsEntered)
{
    folder.write("A/B/f", "abc");
    chmod((folder.path() + "/A").c_str(), 0311);
    // A folder found without regard to case must be read, and this one
    // cannot be: its files are not found.
    folder.write("c/d/g", "abc");
    chmod((folder.path() + "/c").c_str(), 0311);
    const run_result r = quex_as_user(folder, {"-nn", "A/B/*", "C/D/*"});
    EXPECT_RUN(r, md5_line(abc_md5, "A/B/f"), quiet_start, 0);
}

// Files of /proc and /sys say they hold 0 bytes, or a page, whatever they
// hold: they are digested as read to their end, as md5sum reads them.
TEST(MadeUpFile, GivesTheDigestOfItsContent)
{
    if (!program_exists("md5sum"))
        GTEST_SKIP() << "md5sum is not installed";
    std::string expected;
    std::vector<std::string> args = {"-nn"};
    for (const char* path : {"/proc/sys/kernel/ostype", "/proc/version", "/sys/devices/system/cpu/online"}) {
        if (access(path, R_OK) != 0)
            continue;
        // The folder part is printed upper-cased, the name as stored.
        std::string printed = path;
        for (std::size_t i = 0; i < printed.rfind('/'); i++)
            printed[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(printed[i])));
        expected += md5_line(oracle_digest("md5sum", path), printed);
        args.push_back(path);
    }
    if (args.size() == 1)
        GTEST_SKIP() << "no /proc or /sys";
    temp_folder folder;
    const run_result r = run_quex(args, folder.path());
    EXPECT_RUN(r, expected, quiet_start, 0);
}

// The folder of one pattern is closed when the next pattern names another:
// patterns in more folders than a process may hold open all give their line.
TEST_F(Run, PatternsInManyFoldersNeedNoMoreDescriptorsThanOne)
{
    std::string expected;
    std::string command = "ulimit -n 30 && exec";
    for (const std::string& word : target_command(QUEX_BINARY))
        command += " '" + word + "'";
    command += " -nn";
    for (int i = 0; i < 60; i++) {
        // Built by appending: g++ 12 warns wrongly on "d" + std::to_string(n).
        const std::string number = std::to_string(100 + i);
        folder.write(std::string("d").append(number).append("/x.dat"), "abc");
        command.append(" d").append(number).append("/x.dat");
        expected += md5_line(abc_md5, std::string("D").append(number).append("/x.dat"));
    }
    const run_result r = run_program("/bin/sh", {"-c", command}, folder.path());
    EXPECT_RUN(r, expected, quiet_start, 0);
}

// A report that could not be written is a failure of the run: every file
// is still tried, and the run says so at its end and ends with status 2.
TEST_F(Run, FailingStandardOutputIsAFailure)
{
    folder.write("abc.dat", std::string(100000, 'x'));
    std::string quex_command = "exec";
    for (const std::string& word : target_command(QUEX_BINARY))
        quex_command += " '" + word + "'";
    quex_command += " -nn abc.dat abc.dat";
    const std::vector<std::string> redirections = {
        ">/dev/full",  // a full disk
        ">&-",         // no standard output at all
    };
    for (const std::string& redirection : redirections) {
        SCOPED_TRACE(redirection);
        const run_result r = run_program("/bin/sh", {"-c", quex_command + " " + redirection}, folder.path());
        EXPECT_RUN(r, "", quiet_start + "quex: error writing output\n", 2);
    }
}

// A name that holds a line feed or a carriage return must not print as a
// line that reads as the report of another file: its line takes md5sum's
// escaped form. Other names, backslashes and all, print as they are. A
// backslash in a pattern separates folders, so names that hold one are
// reached through a wildcard.
TEST_F(Run, NamesWithLineBreaksPrintEscaped)
{
    folder.write("a\nb", "abc");
    folder.write("c\\d\re", "abc");
    folder.write("p\\q", "abc");
    folder.write("f\n 900150983cd24fb0d6963f7d28e17f72  MD5  forged", "");
    const run_result r = quex({"-nn", "a\nb", "c*e", "p*", "f\n*"});
    const std::string expected = "\\" + abc_md5 + "  MD5  a\\nb\n" +
                                 "\\" + abc_md5 + "  MD5  c\\\\d\\re\n" + md5_line(abc_md5, "p\\q") +
                                 "\\" + empty_md5 + "  MD5  f\\n 900150983cd24fb0d6963f7d28e17f72  MD5  forged\n";
    EXPECT_RUN(r, expected, quiet_start, 0);
}

// Nor may a name make a message that reads as another: a file that cannot
// be opened, named "a", a line feed and the message of a run that found
// nothing, is named in its message in the escaped form, the message begun
// by a backslash; one at a time and through the pipeline alike.
TEST_F(Run, ANameThatForgesAMessagePrintsEscapedInItsMessage)
{
    folder.write("a\nquex: no files found to process", "abc");
    folder.write("b.txt", "abc");
    chmod((folder.path() + "/a\nquex: no files found to process").c_str(), 0);
    const std::string message = "\\quex: error opening file a\\nquex: no files found to process\n";
    const struct {
        const char* option;
        std::string start;
    } modes[] = {
        {"-nn", quiet_start},
        {"-n", std::string(startup_text) + "386 or better processor detected.\nNot using 386 code, though.\n\n"},
        {"-5", std::string(startup_text) + processor_text},
    };
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.option);
        const run_result r = quex_as_user(folder, {mode.option, "*"});
        EXPECT_RUN(r, md5_line(abc_md5, "b.txt"), mode.start + message, 0);
    }
}

TEST_F(Run, ChunkBoundariesGiveTheDigestsOfAnOracle)
{
    if (!program_exists("md5sum"))
        GTEST_SKIP() << "md5sum is not installed";
    std::vector<std::size_t> sizes = {1, 63, 64, 65, 57343, 57344, 57345, 2 * 57344 + 1};
    // Built by appending: g++ 12 warns wrongly on "f" + std::to_string(n).
    const auto name_for = [](std::size_t n) {
        std::string name = "f";
        return name.append(std::to_string(n));
    };
    std::string expected;
    for (std::size_t n : sizes) {
        const std::string name = name_for(n);
        const std::string path = folder.write(name, pattern_bytes(n));
        expected += md5_line(oracle_digest("md5sum", path), name);
    }
    std::vector<std::string> args = {"-nn"};
    for (std::size_t n : sizes)
        args.push_back(name_for(n));
    EXPECT_RUN(quex(args), expected, quiet_start, 0);
}

}  // namespace
