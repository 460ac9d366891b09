// "-e" end to end: the extended line after every report line wherever the
// option stands, the time of last modification in local time under a fixed
// TZ, held at the ends of the MS-DOS range, and a sparse file past 4 GiB.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// Seconds since the epoch of a UTC clock time.
std::int64_t utc(int year, int month, int day, int hours, int minutes, int seconds)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hours;
    t.tm_min = minutes;
    t.tm_sec = seconds;
    return static_cast<std::int64_t>(timegm(&t));
}

// Sets the time of last modification; false when the file system refuses.
bool set_mtime(const std::string& path, std::int64_t seconds)
{
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

// Runs with TZ set as given; quex inherits the test's environment. The
// former setting comes back afterwards.
class Extended : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tz = std::getenv("TZ");
        had_tz = tz != nullptr;
        if (had_tz)
            saved_tz = tz;
    }
    void TearDown() override
    {
        if (had_tz)
            setenv("TZ", saved_tz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    run_result quex_in(const std::string& tz, const std::vector<std::string>& args,
                       const std::string& cwd) const
    {
        setenv("TZ", tz.c_str(), 1);
        return run_quex(args, cwd);
    }
    temp_folder folder;

private:
    bool had_tz = false;
    std::string saved_tz;
};

TEST_F(Extended, LineFollowsEveryReportWhereverTheOptionStands)
{
    // Local time under EST5 is UTC less five hours, with no summer time.
    const std::string a = folder.write("a.dat", "");
    const std::string b = folder.write("b.dat", pattern_bytes(1234));
    const std::string c = folder.write("c.txt", "abc");
    const std::int64_t est = 5 * 3600;
    ASSERT_TRUE(set_mtime(a, utc(1995, 3, 7, 13, 45, 9) + est));
    ASSERT_TRUE(set_mtime(b, utc(2000, 2, 29, 23, 30, 17) + est));
    ASSERT_TRUE(set_mtime(c, utc(2024, 12, 31, 23, 59, 58) + est));
    const std::string b_md5 = oracle_digest("md5sum", b);
    ASSERT_EQ(b_md5.size(), 32u);

    const std::string expected =
        report_line("MD5", "d41d8cd98f00b204e9800998ecf8427e", "a.dat") +
        "              0  13:45:08  07-Mar-1995\n\n" +
        report_line("MD5", b_md5, "b.dat") +
        "          1,234  23:30:16  29-Feb-2000\n\n" +
        report_line("MD4", "a448017aaf21d8525fc10ae87aa6729d", "c.txt") +
        "              3  23:59:58  31-Dec-2024\n\n";
    const std::vector<std::vector<std::string>> runs = {
        {"-nn", "-e", "*.dat", "-4", "c.txt"},
        {"-nn", "*.dat", "-e", "-4", "c.txt"},
        {"-nn", "*.dat", "-4", "c.txt", "-e"},
        {"-e", "-nn", "*.dat", "-e", "-4", "c.txt", "-e"},
    };
    for (const auto& args : runs) {
        const run_result r = quex_in("EST5", args, folder.path());
        EXPECT_RUN(r, expected, quiet_start, 0);
    }

    // Without "-e" the report stands alone; "-E" is not "-e".
    const run_result plain = quex_in("EST5", {"-nn", "-E", "a.dat"}, folder.path());
    EXPECT_RUN(plain, report_line("MD5", "d41d8cd98f00b204e9800998ecf8427e", "a.dat"), quiet_start, 0);
}

TEST_F(Extended, TimeIsTheLocalClockOfTheTimeZone)
{
    const std::string f = folder.write("f.dat", "abc");
    const std::string expected_head =
        report_line("MD5", "900150983cd24fb0d6963f7d28e17f72", "f.dat") + "              3  ";
    struct row {
        const char* tz;
        std::int64_t when;
        const char* time_and_date;
    };
    const row rows[] = {
        {"UTC0", utc(2021, 7, 1, 12, 0, 0), "12:00:00  01-Jul-2021\n\n"},
        {"EST5", utc(2021, 7, 1, 12, 0, 0), "07:00:00  01-Jul-2021\n\n"},
        {"JST-9", utc(2021, 7, 1, 20, 0, 1), "05:00:00  02-Jul-2021\n\n"},
        // Central Europe: one hour ahead in winter, two in summer.
        {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2021, 1, 1, 12, 0, 0), "13:00:00  01-Jan-2021\n\n"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2021, 7, 1, 12, 0, 0), "14:00:00  01-Jul-2021\n\n"},
    };
    for (const row& r : rows) {
        ASSERT_TRUE(set_mtime(f, r.when));
        const run_result out = quex_in(r.tz, {"-nn", "-e", "f.dat"}, folder.path());
        SCOPED_TRACE(r.tz);
        EXPECT_RUN(out, expected_head + r.time_and_date, quiet_start, 0);
    }
}

// Under a time zone that counts leap seconds, a file written in one shows
// the second 60, which MS-DOS cannot keep: it is held at the second before.
TEST_F(Extended, LeapSecondIsHeldAtTheSecondBefore)
{
    struct stat st;
    // Where the C library looks for zones: TZDIR, or its default folder.
    const char* zones = std::getenv("TZDIR");
    const std::string right_utc = std::string(zones && *zones ? zones : "/usr/share/zoneinfo") + "/right/UTC";
    if (stat(right_utc.c_str(), &st) != 0)
        GTEST_SKIP() << "no time zone with leap seconds (right/UTC)";
    const std::string f = folder.write("f.dat", "abc");
    ASSERT_TRUE(set_mtime(f, 1483228826));  // 2016-12-31 23:59:60 in right/UTC
    const run_result r = quex_in("right/UTC", {"-nn", "-e", "f.dat"}, folder.path());
    EXPECT_RUN(r,
               report_line("MD5", "900150983cd24fb0d6963f7d28e17f72", "f.dat") +
                   "              3  23:59:58  31-Dec-2016\n\n",
               quiet_start, 0);
}

// The times of the files below, and the line each must give: held at
// 1980-01-01 00:00:00 and 2107-12-31 23:59:58 outside that range, compared
// on the local clock, odd seconds printed as the even second below.
struct held_time {
    const char* name;
    std::int64_t when;
    const char* time_and_date;
};

std::vector<held_time> edge_times()
{
    const std::int64_t est = 5 * 3600;  // EST5 lies five hours behind UTC
    return {
        {"t01.dat", -(std::int64_t{1} << 62), "00:00:00  01-Jan-1980"},
        {"t02.dat", -1, "00:00:00  01-Jan-1980"},
        {"t03.dat", utc(1979, 12, 31, 23, 59, 59) + est, "00:00:00  01-Jan-1980"},
        // 03:00 UTC on the first day of 1980 is still 1979 on this clock.
        {"t04.dat", utc(1980, 1, 1, 3, 0, 0), "00:00:00  01-Jan-1980"},
        {"t05.dat", utc(1980, 1, 1, 0, 0, 1) + est, "00:00:00  01-Jan-1980"},
        {"t06.dat", utc(1980, 1, 1, 0, 0, 3) + est, "00:00:02  01-Jan-1980"},
        {"t07.dat", utc(2038, 1, 19, 3, 14, 8) + est, "03:14:08  19-Jan-2038"},
        {"t08.dat", utc(2106, 2, 7, 6, 28, 17) + est, "06:28:16  07-Feb-2106"},
        {"t09.dat", utc(2107, 12, 31, 23, 59, 59) + est, "23:59:58  31-Dec-2107"},
        {"t10.dat", utc(2108, 1, 1, 0, 0, 0) + est, "23:59:58  31-Dec-2107"},
        {"t11.dat", utc(2400, 6, 1, 0, 0, 0), "23:59:58  31-Dec-2107"},
        {"t12.dat", std::int64_t{1} << 62, "23:59:58  31-Dec-2107"},
        // The last year itself is shown as it is.
        {"t13.dat", utc(2107, 6, 15, 12, 34, 56) + est, "12:34:56  15-Jun-2107"},
    };
}

void expect_held_at_the_ends(const run_result& r, const std::vector<held_time>& times)
{
    std::string expected;
    for (const held_time& t : times)
        expected += report_line("MD5", "d41d8cd98f00b204e9800998ecf8427e", t.name) +
                    "              0  " + t.time_and_date + "\n\n";
    EXPECT_RUN(r, expected, quiet_start, 0);
}

TEST_F(Extended, TimesOutsideTheRangeAreHeldAtItsEnds)
{
    // The file system may store a time nearer than the one asked for
    // (ext4 holds 1901 to 2446); the line is the same either way.
    const std::vector<held_time> times = edge_times();
    for (const held_time& t : times)
        ASSERT_TRUE(set_mtime(folder.write(t.name, ""), t.when)) << t.name;
    expect_held_at_the_ends(quex_in("EST5", {"-nn", "-e", "*.dat"}, folder.path()), times);
}

TEST_F(Extended, TimesBeyondTheLocalCalendarAreHeldAtTheirEnd)
{
    // tmpfs keeps any 64-bit time, also one whose year overflows the C
    // library's calendar, so that the conversion to local time fails.
    struct stat st;
    if (stat("/dev/shm", &st) != 0 || !S_ISDIR(st.st_mode) || access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no /dev/shm";
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string saved = tmpdir ? tmpdir : "";
    setenv("TMPDIR", "/dev/shm", 1);
    const auto shm = std::make_unique<temp_folder>();
    if (tmpdir)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");

    const std::vector<held_time> times = edge_times();
    for (const held_time& t : times)
        ASSERT_TRUE(set_mtime(shm->write(t.name, ""), t.when)) << t.name;
    expect_held_at_the_ends(quex_in("EST5", {"-nn", "-e", "*.dat"}, shm->path()), times);
}

TEST_F(Extended, SparseFilePastFourGibibytes)
{
    // 2^32 + 4097 bytes: a 32-bit size would read 4,097. Marks at the start,
    // on both sides of 2^31 and 2^32, and at the end catch a digest that
    // skips or wraps.
    const std::int64_t size = (std::int64_t{1} << 32) + 4097;
    const std::string path = folder.write("big.bin", "start");
    const int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    bool made = ftruncate(fd, static_cast<off_t>(size)) == 0;
    const std::int64_t marks[] = {(std::int64_t{1} << 31) - 1, std::int64_t{1} << 32,
                                  (std::int64_t{1} << 32) - 3, size - 2};
    for (std::int64_t at : marks)
        made = made && pwrite(fd, "xy", 2, static_cast<off_t>(at)) == 2;
    close(fd);
    if (!made)
        GTEST_SKIP() << "the file system cannot hold a sparse file of this size";
    ASSERT_TRUE(set_mtime(path, utc(2023, 10, 5, 8, 9, 10)));
    const std::string oracle = oracle_digest("md5sum", path);
    ASSERT_EQ(oracle.size(), 32u);

    const run_result r = quex_in("UTC0", {"-nn", "-e", "BIG.BIN"}, folder.path());
    EXPECT_RUN(r, report_line("MD5", oracle, "big.bin") +
                         "  4,294,971,393  08:09:10  05-Oct-2023\n\n", quiet_start, 0);
}

}  // namespace
