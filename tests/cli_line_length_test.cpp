// Report lines of the lengths where the report's blocks (512 bytes) end:
// each line comes out whole and in its place, whether it fills a block
// exactly, is one byte short of it or over it, or spans several blocks.
// The lines follow one another in one run, so that a line cut or glued to
// the next shows in the report's bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

const std::string abc_md5 = "900150983cd24fb0d6963f7d28e17f72";

// A path of exactly length bytes below the folder L<tag>: folders
// of up to 200 upper-case letters (as the report prints a folder part),
// then the file's name.
std::string path_of_length(std::size_t length, std::size_t tag)
{
    std::string path = "L";
    path += std::to_string(tag);
    path += '/';
    while (length - path.size() > 201) {
        const std::size_t left = length - path.size();
        path += std::string(left - 2 < 200 ? left - 2 : 200, 'Y') + "/";
    }
    path += std::string(length - path.size(), 'n');
    return path;
}

TEST(ReportLines, LinesAtTheEdgesOfABlockAreWholeAndInOrder)
{
    temp_folder folder;
    // A report line is 41 bytes and the path: " ", 32 digits, "  MD5  ",
    // the path and the line end.
    const std::size_t line_lengths[] = {511, 512, 513, 100, 512, 512, 1023, 1024, 1025, 512, 3000, 4000, 60, 512};
    std::vector<std::string> args{"-n"};
    std::string expected;
    for (std::size_t i = 0; i < sizeof line_lengths / sizeof line_lengths[0]; i++) {
        const std::size_t line_length = line_lengths[i];
        std::string path = path_of_length(line_length - 41, line_length * 100 + i);
        folder.write(path, "abc");
        args.push_back(path);
        expected += md5_line(abc_md5, path);
        ASSERT_EQ(md5_line(abc_md5, path).size(), line_length);
    }
    // One file at a time, and side by side through the pipeline.
    const run_result one_at_a_time = run_quex(args, folder.path());
    EXPECT_EQ(one_at_a_time.out, expected);
    EXPECT_EQ(one_at_a_time.status, 0);
    args.erase(args.begin());
    const run_result side_by_side = run_quex(args, folder.path());
    EXPECT_EQ(side_by_side.out, expected);
    EXPECT_EQ(side_by_side.status, 0);
}

}  // namespace
