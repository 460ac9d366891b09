// Both output streams into one file: the report, held back in blocks of
// 512 bytes, is written out before each message, so that no message lands
// inside a report line and the lines come in the order of the run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "test_support.h"

namespace {

TEST(SharedStream, MessageBetweenReportLinesLeavesThemWhole)
{
    temp_folder folder;
    // Six lines of 101 bytes before the message: the first block of 512
    // bytes ends inside the sixth, where a message written at once would
    // cut it in two.
    const std::string abc_md5 = "900150983cd24fb0d6963f7d28e17f72";
    std::string lines_before;
    for (char i = '1'; i <= '6'; i++) {
        const std::string name = std::string("a") + i + std::string(54, 'x') + ".dat";
        folder.write(name, "abc");
        lines_before += " " + abc_md5 + "  MD5  " + name + "\n";
    }
    folder.write("b.dat", "abc");
    folder.write("c.dat", "abc");
    const int holder = open((folder.path() + "/b.dat").c_str(), O_RDONLY);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);

    std::string command = "exec";
    for (const std::string& word : target_command(QUEX_BINARY))
        command += " '" + word + "'";
    command += " -nn '*.dat' >both.log 2>&1";
    const run_result r = run_program("/bin/sh", {"-c", command}, folder.path());
    close(holder);

    EXPECT_EQ(read_whole_file(folder.path() + "/both.log"),
              std::string(startup_text) + "Not checking processor type.\n\n" + lines_before +
                  "quex: error opening file b.dat\n" + " " + abc_md5 + "  MD5  c.dat\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

}  // namespace
