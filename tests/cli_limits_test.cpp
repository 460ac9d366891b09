// A run under a low limit of descriptors that its parent set (ulimit -n):
// every pattern is searched with the descriptors there are, a search that
// cannot be carried out says so, and -e still gives local times.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

const std::string abc_md5 = "900150983cd24fb0d6963f7d28e17f72";

// quex started by /bin/sh under ulimit -n limit, with env words (such as
// "TZ=...") before it. Descriptors 3 to 9 that the test's own parents
// left open are closed first, so that quex holds 0, 1 and 2 alone.
run_result quex_with_descriptors(int limit, const std::string& env, const std::vector<std::string>& args,
                                 const std::string& cwd)
{
    std::string command = "exec 3<&- 4<&- 5<&- 6<&- 7<&- 8<&- 9<&-; ulimit -n " + std::to_string(limit) + " && exec";
    if (!env.empty())
        command += " /usr/bin/env '" + env + "'";
    for (const std::string& word : target_command(QUEX_BINARY))
        command += " '" + word + "'";
    for (const std::string& a : args)
        command += " '" + a + "'";
    return run_program("/bin/sh", {"-c", command}, cwd);
}

// The first words of standard error, with or without -nn.
const std::string& start_of(bool serial)
{
    static const std::string lanes_start = std::string(startup_text) + processor_text;
    return serial ? quiet_start : lanes_start;
}

// A limit of six leaves three descriptors, what one search takes at once
// (the folder, its listing, the stream that reads it): the folder and
// listing kept from the pattern before must be given up for the next
// folder, and are. Sixty names in sixty folders, each found.
TEST(DescriptorLimit, EveryPatternIsSearchedWithTheDescriptorsThereAre)
{
    temp_folder folder;
    std::vector<std::string> names;
    std::string expected;
    for (int i = 0; i < 60; i++) {
        const std::string number = std::to_string(10 + i);
        const std::string name = std::string("d").append(number).append("/f.txt");
        folder.write(name, "abc");
        names.push_back(name);
        expected += md5_line(abc_md5, std::string("D").append(number).append("/f.txt"));
    }
    for (const bool serial : {true, false}) {
        SCOPED_TRACE(serial ? "one file at a time" : "many files at once");
        std::vector<std::string> args = names;
        if (serial)
            args.insert(args.begin(), "-nn");
        EXPECT_RUN(quex_with_descriptors(6, "", args, folder.path()), expected, start_of(serial), 0);
    }
}

// A limit of four leaves one descriptor: no search can be carried out,
// and each says so, as one that runs out of memory does, rather than find
// nothing in silence. The pattern is written as the paths of its files
// would be: its drive and folder upper-cased, its last component as typed.
TEST(DescriptorLimit, ASearchThatCannotBeCarriedOutSaysSo)
{
    temp_folder folder;
    folder.write("sub/f.txt", "abc");
    folder.write("f.txt", "abc");
    for (const bool serial : {true, false}) {
        SCOPED_TRACE(serial ? "one file at a time" : "many files at once");
        std::vector<std::string> args = {"sub/f.txt", "f.txt", "c:sub\\f*"};
        if (serial)
            args.insert(args.begin(), "-nn");
        EXPECT_RUN(quex_with_descriptors(4, "", args, folder.path()), "",
                   start_of(serial) + "quex: too many open files searching SUB/f.txt\n" +
                       "quex: too many open files searching f.txt\n" +
                       "quex: too many open files searching C:SUB\\f*\n" + none_found,
                   2);
    }
}

// A zone file of the oldest form, which every C library reads: no
// transitions, one local time type five hours ahead of UTC named "FIV".
std::string zone_five_hours_ahead()
{
    std::string zone = "TZif";
    zone += std::string(16, '\0');  // version 1, and the reserved bytes
    const auto count = [&](std::uint32_t n) {
        for (int shift = 24; shift >= 0; shift -= 8)
            zone += static_cast<char>((n >> shift) & 0xff);
    };
    // isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt
    for (const std::uint32_t n : {0u, 0u, 0u, 0u, 1u, 4u})
        count(n);
    count(5 * 3600);  // the type: its offset, not summer time, its name's index
    zone += '\0';
    zone += '\0';
    zone += std::string("FIV", 4);
    return zone;
}

// The time zone is read before the run's descriptors are taken: under a
// limit that the search fills, -e gives the local time of the zone, not
// UTC.
TEST(DescriptorLimit, TheTimeZoneIsReadWhateverTheSearchHolds)
{
    temp_folder folder;
    const std::string zone = folder.write("zone/FIV", zone_five_hours_ahead());
    const std::string file = folder.write("d/f.txt", "abc");
    const timespec times[2] = {{0, UTIME_OMIT}, {1577836800, 0}};  // 2020-01-01 00:00:00 UTC
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    const std::string expected = md5_line(abc_md5, "D/f.txt") + "              3  05:00:00  01-Jan-2020\n\n";
    for (const bool serial : {true, false}) {
        SCOPED_TRACE(serial ? "one file at a time" : "many files at once");
        std::vector<std::string> args = {"-e", "d/f.txt"};
        if (serial)
            args.insert(args.begin(), "-nn");
        EXPECT_RUN(quex_with_descriptors(6, "TZ=" + zone, args, folder.path()), expected, start_of(serial), 0);
        // With descriptors to spare, the same.
        EXPECT_RUN(quex_with_descriptors(64, "TZ=" + zone, args, folder.path()), expected, start_of(serial), 0);
    }
}

}  // namespace
