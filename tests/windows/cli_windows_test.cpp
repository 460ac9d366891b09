// quex.exe end to end on what Windows has and POSIX has not: drive
// letters, files held open for writing by another program, hidden and
// system attributes, CR LF line ends, and the self-check of the .exe.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

// The MD5 of the three bytes "abc", the content given to the files whose reports are checked, so
// that their expected lines differ only in the path.
const std::string abc_md5 = "900150983cd24fb0d6963f7d28e17f72";
const std::string empty_md5 = "d41d8cd98f00b204e9800998ecf8427e";

std::string upcased(std::string text)
{
    // Only ASCII a to z change, whatever the locale; colons, separators and digits in a path stay
    // as they are.
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

class Windows : public ::testing::Test {
protected:
    // The fixture's folder is the working directory of the run, so bare names in args resolve
    // there and are printed without a folder.
    run_result quex(const std::vector<std::string>& args) const
    {
        return run_quex(args, folder.path());
    }
    // GoogleTest builds a new fixture for each test, so no test sees the files of another.
    temp_folder folder;
};

TEST_F(Windows, DriveLetterInThePattern)
{
    // The temporary folder lies on a drive: C:\... on Windows and under wine.
    ASSERT_EQ(folder.path()[1], ':');
    folder.write("sub/abc.dat", "abc");
    // Setting bit 0x20 lowers an ASCII letter: 'C' (0x43) becomes 'c' (0x63). A lower-case start
    // lets the report show that the letter was raised.
    const std::string drive_lower(1, static_cast<char>(folder.path()[0] | 0x20));
    const std::string below_drive = folder.path().substr(2);
    const std::string full = drive_lower + ":" + below_drive + "\\sub\\*.dat";
    // With no separator after the colon the path starts at the drive's current directory, which
    // for this run is the folder itself.
    const std::string drive_relative = drive_lower + ":sub/abc.dat";

    const run_result r = quex({"-nn", full, drive_relative});
    // The folder part of a pattern is printed in capitals, while the file name keeps the case it
    // was written in: c:sub/abc.dat gives C:SUB/abc.dat, its slash kept.
    EXPECT_EQ(r.out, md5_line(abc_md5, upcased(drive_lower + ":" + below_drive + "\\sub\\") + "abc.dat") +
                         md5_line(abc_md5, upcased(drive_lower) + ":SUB/abc.dat"));
    EXPECT_EQ(r.err, quiet_start);
    EXPECT_EQ(r.status, 0);
}

TEST_F(Windows, FileHeldOpenForWritingIsRefused)
{
    folder.write("a.dat", "abc");
    const std::string held = folder.write("held.dat", "abc");
    struct row {
        const char* holder;
        DWORD access;
        DWORD sharing;
        bool refused;
    };
    // The writer shares both reading and writing, so a refusal can only come from quex not
    // tolerating a writer. The second holder only reads, so its ban on writers does not clash with
    // another reader.
    const row rows[] = {
        {"a writer", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {"a reader that denies writing", GENERIC_READ, FILE_SHARE_READ, false},
    };
    for (const row& r : rows) {
        const HANDLE holder = CreateFileA(held.c_str(), r.access, r.sharing, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE) << r.holder;
        const run_result run = quex({"-nn", "a.dat", "held.dat"});
        const run_result only = quex({"-nn", "held.dat"});
        // Closed before the checks, so that the next row can open the file with its own sharing.
        CloseHandle(holder);
        if (r.refused) {
            EXPECT_EQ(run.out, md5_line(abc_md5, "a.dat")) << r.holder;
            EXPECT_EQ(run.err, quiet_start + "quex: error opening file held.dat\n") << r.holder;
            // A file that matched but could not be opened does not count as found, so alone it
            // also brings the closing line; beside a.dat it does not.
            EXPECT_EQ(only.err, quiet_start + "quex: error opening file held.dat\n" + none_found);
        } else {
            EXPECT_EQ(run.out, md5_line(abc_md5, "a.dat") + md5_line(abc_md5, "held.dat")) << r.holder;
            EXPECT_EQ(run.err, quiet_start) << r.holder;
        }
        EXPECT_EQ(run.status, 0);
    }
}

TEST_F(Windows, HiddenSystemAndReadOnlyFilesAreDigestedFoldersAreNot)
{
    const struct {
        const char* name;
        DWORD attributes;
    } files[] = {
        {"hidden.dat", FILE_ATTRIBUTE_HIDDEN},
        {"system.dat", FILE_ATTRIBUTE_SYSTEM},
        {"both.dat", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
        {"locked.dat", FILE_ATTRIBUTE_READONLY},
    };
    std::vector<std::string> args = {"-nn"};
    std::string expected;
    for (const auto& f : files) {
        // The content goes in before the attributes, since a read-only file could not be written
        // afterwards.
        ASSERT_TRUE(SetFileAttributesA(folder.write(f.name, "abc").c_str(), f.attributes)) << f.name;
        args.push_back(f.name);
        expected += md5_line(abc_md5, f.name);
    }
    folder.make_folder("inner.dat");
    // A file inside shows that quex neither digests the folder nor goes down into it: either would
    // add a line to the output.
    folder.write("inner.dat/x", "");
    args.push_back("inner.dat");

    const run_result r = quex(args);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, quiet_start);
}

TEST_F(Windows, EveryNewlineIsCarriageReturnAndLineFeed)
{
    folder.write("abc.dat", "abc");
    // Runs the program directly and compares the captured bytes unfolded, because the carriage
    // returns are what is tested.
    const run_result r = run_program(QUEX_BINARY, {"-e", "abc.dat", "missing.dat", "-h"}, folder.path());
    const run_result e = run_program(QUEX_BINARY, {"-nn", "-e", "abc.dat"}, folder.path());
    for (const std::string* text : {&r.err, &e.out, &e.err}) {
        // An empty text would hold no bare LF and pass without proving anything.
        ASSERT_FALSE(text->empty());
        std::size_t bare = 0;
        for (std::size_t i = 0; i < text->size(); i++)
            if ((*text)[i] == '\n' && (i == 0 || (*text)[i - 1] != '\r'))
                bare++;
        EXPECT_EQ(bare, 0u) << *text;
    }
    const std::string report = " " + abc_md5 + "  MD5  abc.dat\r\n";
    // Only the start is compared, so text after the report line does not matter here.
    EXPECT_EQ(e.out.substr(0, report.size()), report);
}

TEST_F(Windows, SelfCheckOfTheExecutable)
{
    const std::string built = read_whole_file(QUEX_BINARY);
    // Keeps the subtraction of 32 below from wrapping around.
    ASSERT_GT(built.size(), 32u);
    std::string altered = built;
    const std::size_t at = altered.find("display this Help");
    ASSERT_NE(at, std::string::npos);
    // One letter of the help text changes and the length stays the same, so the copy still starts
    // and differs only in content.
    altered[at] = 'D';
    struct row {
        const char* name;
        std::string bytes;
        std::string err;
        int status;
    };
    // A changed byte ends the run with status 1 before the processor line. A copy without its last
    // 32 bytes only draws a message, then carries on to the usual end with status 0.
    const row rows[] = {
        {"sealed.exe", built, quiet_start + none_found, 0},
        {"altered.exe", altered, std::string(startup_text) + "quex: program has been modified\n", 1},
        {"unsealed.exe", built.substr(0, built.size() - 32),
         std::string(startup_text) + "quex: integrity cannot be verified\n\n" +
             "Not checking processor type.\n\n" + none_found,
         0},
    };
    for (const row& r : rows) {
        const std::string copy = folder.write(std::string("bin/") + r.name, r.bytes);
        const run_result run = run_program(copy, {"-nn", "nothing"}, folder.path());
        std::string err;
        // Drops each CR so that the text can be compared with expectations written with plain LF.
        for (char c : run.err)
            if (c != '\r')
                err += c;
        EXPECT_EQ(err, r.err) << r.name;
        EXPECT_EQ(run.status, r.status) << r.name;
    }
}

}  // namespace
