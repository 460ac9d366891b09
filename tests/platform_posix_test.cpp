// The POSIX file services: text operations, the directory search (matching,
// case, order, what is never yielded), the refusals of the open, and what
// a run keeps from one pattern to the next while the folders change.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <functional>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/layer.h"
#include "test_support.h"

// Doubles of a few system calls, which the layer (linked into this
// program) calls instead of the C library's. Each forwards unless a test
// sets its switch, and then acts as a file system that this machine's do
// not: one that gives no entry types, one whose folders cannot be read to
// their end, one whose folders' change times move in steps of two seconds
// or stand still, one that returns short reads in the middle of a file,
// one whose locks fail, one of a type that the layer knows nothing of.
namespace doubles {
// Entries listed with DT_UNKNOWN, as some file systems list every entry.
bool types_unknown = false;
// Folders' change times rounded down to an even second, as on FAT.
bool two_second_steps = false;
// Every folder's change time one old value, as if it never changed.
bool frozen_folder_times = false;
// Every folder's change time ten seconds earlier than it is, as if the
// folders had been left alone a while before the test.
bool aged_folder_times = false;
// Reads of this descriptor give at most short_read_bytes.
int short_read_fd = -1;
std::size_t short_read_bytes = 1000;
// flock fails with this error once (0: never), then goes to the system.
int flock_error = 0;
// Every file system is one that no list of the layer holds (FUSE's type).
bool unlisted_file_system = false;
// A folder's reading fails with this error where its end would come (0:
// never), as a disk gives out in the middle of a folder: every folder's,
// or only that of the folder of this inode where it is not 0.
int listing_error = 0;
ino_t listing_error_inode = 0;
// Each block of a folder's entries comes with its first record's length
// zero, as no system lays it out.
bool broken_record = false;
}  // namespace doubles

// The layer reads folders through getdents64; the double goes to the
// system itself and changes what it gave.
ssize_t getdents64(int fd, void* buffer, std::size_t length)
{
    const long got = syscall(SYS_getdents64, fd, buffer, length);
    struct stat folder;
    if (got == 0 && doubles::listing_error != 0 &&
        (doubles::listing_error_inode == 0 ||
         (fstatat(fd, "", &folder, AT_EMPTY_PATH) == 0 && folder.st_ino == doubles::listing_error_inode))) {
        errno = doubles::listing_error;
        return -1;
    }
    // Records as the system lays them out: inode, offset, record length
    // (16 bits, at byte 16), type (byte 18), name.
    auto* bytes = static_cast<unsigned char*>(buffer);
    if (got > 0 && doubles::broken_record)
        std::memset(bytes + 16, 0, 2);
    for (long at = 0; got > 0 && doubles::types_unknown && at < got;) {
        std::uint16_t record_length;
        std::memcpy(&record_length, bytes + at + 16, sizeof record_length);
        bytes[at + 18] = DT_UNKNOWN;
        at += record_length;
    }
    return got;
}

namespace doubles {
int with_folder_times(int result, struct stat* st)
{
    if (result == 0 && S_ISDIR(st->st_mode)) {
        if (doubles::two_second_steps) {
            st->st_ctim.tv_sec -= st->st_ctim.tv_sec % 2;
            st->st_ctim.tv_nsec = 0;
        }
        if (doubles::frozen_folder_times) {
            st->st_ctim.tv_sec = 1000000000;
            st->st_ctim.tv_nsec = 0;
        }
        if (doubles::aged_folder_times)
            st->st_ctim.tv_sec -= 10;
    }
    return result;
}
}  // namespace doubles

int fstat(int fd, struct stat* st) noexcept
{
    return doubles::with_folder_times(fstatat(fd, "", st, AT_EMPTY_PATH), st);
}

int stat(const char* path, struct stat* st) noexcept
{
    return doubles::with_folder_times(fstatat(AT_FDCWD, path, st, 0), st);
}

ssize_t read(int fd, void* buffer, std::size_t count)
{
    if (fd == doubles::short_read_fd && count > doubles::short_read_bytes)
        count = doubles::short_read_bytes;
    return static_cast<ssize_t>(syscall(SYS_read, fd, buffer, count));
}

// The system's answer through the descriptor's link in /proc, which
// statfs follows to the same file system, so that the double needs no
// system call of its own (whose record differs from one processor to the
// next).
int fstatfs(int fd, struct statfs* fs) noexcept
{
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const int result = statfs(link.c_str(), fs);
    if (result == 0 && doubles::unlisted_file_system)
        fs->f_type = 0x65735546;  // FUSE_SUPER_MAGIC
    return result;
}

int flock(int fd, int operation) noexcept
{
    if (doubles::flock_error != 0) {
        errno = doubles::flock_error;
        doubles::flock_error = 0;
        return -1;
    }
    return static_cast<int>(syscall(SYS_flock, fd, operation));
}

namespace {

TEST(PathText, UpcaseInPlaceChangesOnlyAsciiLetters)
{
    char text[] = "abc-XYZ_09\xe4\xc3\xa9z{`";
    upcase_in_place(text);
    EXPECT_STREQ(text, "ABC-XYZ_09\xe4\xc3\xa9Z{`");
}

TEST(PathText, SplitPath)
{
    const struct {
        const char* path;
        const char* drive;
        const char* directory;
        const char* name;
        const char* extension;
    } rows[] = {
        {"A.DAT", "", "", "A", ".DAT"},
        {"  C:\\WORK\\DATA?.TXT", "C:", "\\WORK\\", "DATA?", ".TXT"},
        {"c:a.dat", "c:", "", "a", ".dat"},
        {"SUB/DEEP\\X.TAR.GZ", "", "SUB/DEEP\\", "X.TAR", ".GZ"},
        {"/TMP/", "", "/TMP/", "", ""},
        {"../NOTES", "", "../", "NOTES", ""},
        {"DIR.X/NAME", "", "DIR.X/", "NAME", ""},
        {":A", "", "", ":A", ""},
        {"C:", "C:", "", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        char drive[3];
        std::vector<char> directory(platform_pattern_max + 1), name(platform_pattern_max + 1),
            extension(platform_pattern_max + 1);
        split_path(row.path, drive, directory.data(), name.data(), extension.data());
        EXPECT_STREQ(drive, row.drive);
        EXPECT_STREQ(directory.data(), row.directory);
        EXPECT_STREQ(name.data(), row.name);
        EXPECT_STREQ(extension.data(), row.extension);
    }
}

TEST(PathText, SplitPathNeverCutsALongFolder)
{
    const std::string folder = std::string(3000, 'D') + "/";
    const std::string path = "C:" + folder + std::string(300, 'N') + ".EXT";
    char drive[3];
    std::vector<char> directory(platform_pattern_max + 1), name(platform_pattern_max + 1),
        extension(platform_pattern_max + 1);
    split_path(path.c_str(), drive, directory.data(), name.data(), extension.data());
    EXPECT_EQ(std::string(directory.data()), folder);
    EXPECT_EQ(std::string(name.data()), std::string(300, 'N'));
    EXPECT_STREQ(extension.data(), ".EXT");
}

TEST(PathText, NameMatches)
{
    const struct {
        const char* pattern;
        const char* name;
        int expected;
    } rows[] = {
        {"*", "a.b.c", 1},        {"*.TXT", "notes.txt", 1},   {"*.TXT", "notes.txt.bak", 0},
        {"*.TXT", "a.txtx", 0},   {"A*B", "AB", 1},            {"A*B", "AxxBxxB", 1},
        {"A*B", "AxxBx", 0},      {"?", "", 0},                {"?", "x", 1},
        {"A?C", "AC", 0},         {"A?C", "a.c", 1},           {"DATA?.TXT", "data1.txt", 1},
        {"DATA?.TXT", "data12.txt", 0}, {"[AB].TXT", "a.txt", 0}, {"[AB].TXT", "[ab].txt", 1},
        {"*.*", "README", 1},     {"*.*", ".profile", 1},      {"NOTES.*", "NOTES", 1},
        {"NOTES.*", "notes.md", 1}, {"NOTES.*", "NOTESX", 0},  {"N*.*", "nothing", 1},
        {"X.DAT", "x.dat", 1},    {"X.DAT", "X.DAT", 1},       {"\xe4.DAT", "\xe4.dat", 1},
        {"\xc4.DAT", "\xe4.dat", 0}, {"**A", "bbba", 1},       {"*A*A*A*A*B", "AAAAAAAAAAAAAAAAAAAA", 0},
        {"*.TXT.*", "a.txt", 0},  {"*.TXT.*", "a.txt.gz", 1},
        // Stars left over when the name has run out match nothing.
        {"README*", "readme", 1}, {"*.TXT*", "notes.txt", 1},  {"A**", "a", 1},
    };
    for (const auto& row : rows)
        EXPECT_EQ(name_matches(row.pattern, row.name), row.expected)
            << row.pattern << " against " << row.name;
}

// Every name that a search for pattern yields, in order.
std::vector<std::string> search_names(const std::string& pattern, unsigned attributes = 0x27)
{
    std::vector<std::string> names;
    find_record record;
    for (int r = find_first(pattern.c_str(), attributes, &record); r == 0; r = find_next(&record))
        names.emplace_back(record.file_name);
    return names;
}

using names = std::vector<std::string>;

class Search : public ::testing::Test {
protected:
    void SetUp() override
    {
        base = folder.path() + "/";
    }
    temp_folder folder;
    std::string base;
};

TEST_F(Search, YieldsEveryCaseVariantInByteOrder)
{
    for (const char* name : {"x.dat", "X.DAT", "X.dat", "b.dat", "a.txt", "Y.DAT"})
        folder.write(name, name);
    EXPECT_EQ(search_names(base + "X.DAT"), (names{"X.DAT", "X.dat", "x.dat"}));
    EXPECT_EQ(search_names(base + "*.DAT"), (names{"X.DAT", "X.dat", "Y.DAT", "b.dat", "x.dat"}));
    EXPECT_EQ(search_names(base + "*.NONE"), names{});
}

// Names that tie over their first eight bytes, end within them or just
// past them, or hold bytes above 0x7f, still come in byte order.
TEST_F(Search, YieldsNamesInByteOrderWhereTheyShareLongBeginnings)
{
    names made = {"abcdefgh", "abcdefg", "abcdefghi", "abcdefgha", "abcdefgh\xff", "abcdefg\xe9", "abcdefgh0",
                  "abcdefghij", "abcdefgg", "ab", "b", "\x80x", "abcdefghhhhhhhhh1", "abcdefghhhhhhhhh0"};
    for (const std::string& name : made)
        folder.write(name, name);
    std::sort(made.begin(), made.end());
    EXPECT_EQ(search_names(base + "*"), made);
}

TEST_F(Search, YieldsRegularFilesOnly)
{
    folder.write("plain", "1");
    folder.write(".hidden", "2");
    folder.make_folder("folder.d");
    ASSERT_EQ(mkfifo((base + "fifo").c_str(), 0644), 0);
    ASSERT_EQ(symlink("plain", (base + "link-to-file").c_str()), 0);
    ASSERT_EQ(symlink("missing", (base + "link-dangling").c_str()), 0);
    ASSERT_EQ(symlink("folder.d", (base + "link-to-folder").c_str()), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = base + "sock";
    if (socket_path.size() < sizeof address.sun_path) {
        std::strcpy(address.sun_path, socket_path.c_str());
        ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    close(sock);

    EXPECT_EQ(search_names(base + "*"), (names{".hidden", "link-to-file", "plain"}));
    // Without the hidden bit in the mask, dot-names stay out.
    EXPECT_EQ(search_names(base + "*", 0x21), (names{"link-to-file", "plain"}));
    EXPECT_EQ(search_names(base + "FOLDER.D"), names{});
    EXPECT_EQ(search_names(base + "."), names{});
    EXPECT_EQ(search_names(base + ".."), names{});
}

TEST_F(Search, FillsAttributesSizeAndName)
{
    folder.write("ro.txt", "12345");
    chmod((base + "ro.txt").c_str(), 0444);
    folder.write(".dot", "");
    find_record record;
    ASSERT_EQ(find_first((base + "RO.TXT").c_str(), 0x27, &record), 0);
    EXPECT_STREQ(record.file_name, "ro.txt");
    EXPECT_EQ(record.file_size, 5);
    EXPECT_EQ(record.file_attribute, attribute_archive | attribute_read_only);
    EXPECT_EQ(find_next(&record), -1);
    ASSERT_EQ(find_first((base + ".DOT").c_str(), 0x27, &record), 0);
    EXPECT_EQ(record.file_attribute, attribute_archive | attribute_hidden);
    EXPECT_EQ(find_next(&record), -1);
}

TEST_F(Search, ResolvesFoldersWithoutRegardToCase)
{
    folder.write("sub/inner/data1.txt", "1");
    folder.write("dATA/one", "a");
    folder.write("data/two", "b");
    folder.write("Exact/three", "c");
    folder.write("EXACT/four", "d");
    folder.write("FILE/x", "e");
    folder.write("file", "not a folder");
    folder.write("S*B/y", "f");

    EXPECT_EQ(search_names(base + "SUB\\INNER/DATA?.TXT"), names{"data1.txt"});
    EXPECT_EQ(search_names(base + "sub//inner/*"), names{"data1.txt"});
    // No folder of that exact name: the first match in byte order.
    EXPECT_EQ(search_names(base + "DATA/*"), names{"one"});
    // The exact name wins when it is a folder ...
    EXPECT_EQ(search_names(base + "Exact/*"), names{"three"});
    // ... and is passed over when it is not.
    EXPECT_EQ(search_names(base + "file/*"), names{"x"});
    EXPECT_EQ(search_names(base + "MISSING/*"), names{});
    // A longer name is no match: without a folder DATA3, DATA3X is not it.
    folder.write("DATA3X/z", "g");
    EXPECT_EQ(search_names(base + "DATA3/*"), names{});
    // A wildcard in a folder part stands for nothing, not even itself.
    EXPECT_EQ(search_names(base + "S*B/*"), names{});
    EXPECT_EQ(search_names(base + "SUB/"), names{});
}

TEST_F(Search, TakesTheFirstFolderInByteOrderWhateverOrderTheSystemLists)
{
    // Made in an order that is not byte order; the listing's own order is
    // the file system's, which is neither.
    for (const char* variant : {"data", "dAta", "daTa", "datA", "DaTa"})
        folder.write(std::string(variant) + "/" + variant, "");
    EXPECT_EQ(search_names(base + "DATA/*"), names{"DaTa"});
}

TEST_F(Search, DriveIsIgnoredAndLeadingBlanksSkipped)
{
    folder.write("a.dat", "1");
    EXPECT_EQ(search_names("C:" + base + "A.DAT"), names{"a.dat"});
    EXPECT_EQ(search_names("   " + base + "A.DAT"), names{"a.dat"});
}

std::string read_through_layer(const std::string& path);

TEST_F(Search, LongNamesAndPatterns)
{
    const std::string long_name = std::string(200, 'n') + ".dat";
    const std::string deep = std::string(100, 'a') + "/" + std::string(100, 'b') + "/";
    folder.write(deep + long_name, "x");
    EXPECT_EQ(search_names(base + deep + "*.DAT"), names{long_name});
    EXPECT_EQ(search_names(std::string(5000, 'x')), names{});
    EXPECT_EQ(search_names(base + std::string(300, 'y')), names{});
    const std::string too_long = base + std::string(platform_pattern_max, '/') + "*";
    EXPECT_EQ(search_names(too_long), names{});

    // The longest pattern there may be is searched, and its path opened.
    folder.write("at.max", "longest");
    const std::string longest =
        base + std::string(platform_pattern_max - base.size() - 6, '/') + "AT.MAX";
    ASSERT_EQ(longest.size(), platform_pattern_max);
    EXPECT_EQ(search_names(longest), names{"at.max"});
    EXPECT_EQ(read_through_layer(longest), "longest");
}

TEST_F(Search, OddBytesInNames)
{
    const std::string odd = "caf\xe9 \xff[1]\t.txt";
    folder.write(odd, "x");
    EXPECT_EQ(search_names(base + "*.TXT"), names{odd});
    EXPECT_EQ(search_names(base + "CAF\xe9 \xff[1]\t.TXT"), names{odd});
}

class Open : public Search {};

// Reads the whole (short) file at path through the layer.
std::string read_through_layer(const std::string& path)
{
    const int handle = open_shared_read(path.c_str());
    if (handle < 0)
        return "(not opened)";
    char bytes[64];
    const int got = read_raw(handle, bytes, sizeof bytes);
    close_file(handle);
    return got < 0 ? "(read failed)" : std::string(bytes, static_cast<std::size_t>(got));
}

TEST_F(Open, ReadsTheFileFoundThroughAnUpcasedPrefix)
{
    folder.write("sub/Data.txt", "lower");
    folder.write("SUB/Data.txt", "upper");
    folder.write("Sub2/x.txt", "second");
    EXPECT_EQ(read_through_layer(base + "SUB/Data.txt"), "upper");  // the exact folder wins
    EXPECT_EQ(read_through_layer(base + "sub/Data.txt"), "lower");
    EXPECT_EQ(read_through_layer(base + "SUB2/x.txt"), "second");
    EXPECT_EQ(read_through_layer(base + "SUB2/X.TXT"), "second");
    EXPECT_EQ(read_through_layer("C:" + base + "SUB2\\x.txt"), "second");
}

// A name may hold '\\', which a path read back as a pattern would take for a
// separator: the open reaches the entry that the search yielded, not the
// file that the path spells. (Drives and leading blanks: end to end.)
TEST_F(Open, OpensTheEntryTheSearchYielded)
{
    folder.write("a\\b", "abc");
    folder.write("a/b", "");
    find_record record;
    ASSERT_EQ(find_first((base + "A?B").c_str(), 0x27, &record), 0);
    ASSERT_STREQ(record.file_name, "a\\b");
    EXPECT_EQ(read_through_layer(base + record.file_name), "abc");
    EXPECT_EQ(find_next(&record), -1);
    // A path that no search has just yielded is looked up from its text.
    EXPECT_EQ(read_through_layer(base + "a\\b"), "");
}

// A pattern without wildcards that names an entry byte for byte is split
// where the system splits a path, at '/' alone, by split_path as by the
// search, so that the driver's prefix and the found name make the path of
// that entry; where no entry has the typed name, '\' parts folders.
TEST_F(Open, ANameTypedWithABackslashIsTheEntryOfThatName)
{
    folder.write("a\\b", "exact");
    folder.write("a/b", "inner");
    folder.write("x\\y/f", "deep");
    const struct {
        const char* pattern;
        const char* directory;
        names found;
    } rows[] = {
        {"a\\b", "", names{"a\\b=exact"}},
        {"x\\y/f", "x\\y/", names{"f=deep"}},
        {"a\\B", "a\\", names{"b=inner"}},
        {"a\\?", "a\\", names{"b=inner"}},
        {"x\\y\\f", "x\\y\\", names{}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pattern);
        const std::string pattern = base + row.pattern;
        char drive[3];
        std::vector<char> directory(platform_pattern_max + 1), name(platform_pattern_max + 1),
            extension(platform_pattern_max + 1);
        split_path(pattern.c_str(), drive, directory.data(), name.data(), extension.data());
        EXPECT_EQ(std::string(directory.data()), base + row.directory);
        names found;
        find_record record;
        for (int r = find_first(pattern.c_str(), 0x27, &record); r == 0; r = find_next(&record))
            found.push_back(std::string(record.file_name) + "=" +
                            read_through_layer(directory.data() + std::string(record.file_name)));
        EXPECT_EQ(found, row.found);
    }
}

// An entry of the typed name that comes or goes between split_path and the
// search does not part the two: the search takes the pattern as split_path
// took it, so that the driver's path names what the search yields, or the
// search yields nothing.
TEST_F(Open, TheSearchTakesAPatternAsSplitPathTookIt)
{
    folder.write("a/b", "inner");
    const std::string pattern = base + "a\\b";
    char drive[3];
    std::vector<char> directory(platform_pattern_max + 1), name(platform_pattern_max + 1),
        extension(platform_pattern_max + 1);
    const auto split_then_search = [&](const std::function<void()>& meanwhile) {
        split_path(pattern.c_str(), drive, directory.data(), name.data(), extension.data());
        meanwhile();
        names found;
        find_record record;
        for (int r = find_first(pattern.c_str(), 0x27, &record); r == 0; r = find_next(&record))
            found.push_back(std::string(directory.data()) + record.file_name + "=" +
                            read_through_layer(directory.data() + std::string(record.file_name)));
        return found;
    };
    EXPECT_EQ(split_then_search([&] { folder.write("a\\b", "exact"); }), names{base + "a\\b=inner"});
    EXPECT_EQ(split_then_search([&] { EXPECT_EQ(unlink(pattern.c_str()), 0); }), names{});
    EXPECT_EQ(split_then_search([] {}), names{base + "a\\b=inner"});
}

TEST_F(Open, ReadRawAndAtEof)
{
    folder.write("f", "second");
    const int handle = open_shared_read((base + "f").c_str());
    ASSERT_GE(handle, 0);
    char bytes[16];
    EXPECT_EQ(at_eof(handle), 0);
    EXPECT_EQ(read_raw(handle, bytes, sizeof bytes), 6);
    EXPECT_EQ(at_eof(handle), 1);
    EXPECT_EQ(read_raw(handle, bytes, sizeof bytes), 0);
    EXPECT_EQ(close_file(handle), 0);
}

TEST_F(Open, AtEofLeavesThePositionAlone)
{
    folder.write("f", pattern_bytes(100));
    const int handle = open_shared_read((base + "f").c_str());
    ASSERT_GE(handle, 0);
    char bytes[60];
    ASSERT_EQ(read_raw(handle, bytes, 60), 60);
    EXPECT_EQ(at_eof(handle), 0);
    EXPECT_EQ(at_eof(handle), 0);
    EXPECT_EQ(read_raw(handle, bytes, 60), 40);
    EXPECT_EQ(bytes[0], static_cast<char>(60));
    EXPECT_EQ(at_eof(handle), 1);
    close_file(handle);
}

TEST_F(Open, RefusesWhatIsNotAnOpenableRegularFile)
{
    folder.make_folder("folder");
    ASSERT_EQ(mkfifo((base + "fifo").c_str(), 0644), 0);
    folder.write("locked", "x");
    folder.write("gone", "x");

    EXPECT_EQ(open_shared_read((base + "folder").c_str()), -1);
    EXPECT_EQ(open_shared_read((base + "fifo").c_str()), -1);  // and no wait for a writer
    EXPECT_EQ(open_shared_read("/dev/null"), -1);
    EXPECT_EQ(open_shared_read((base + "missing").c_str()), -1);
    EXPECT_EQ(open_shared_read((base + "nodir/x").c_str()), -1);

    // Another program's exclusive lock keeps the file closed to us.
    const int holder = open((base + "locked").c_str(), O_RDONLY);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    EXPECT_EQ(open_shared_read((base + "locked").c_str()), -1);
    flock(holder, LOCK_UN);
    const int handle = open_shared_read((base + "locked").c_str());
    EXPECT_GE(handle, 0);
    close_file(handle);
    close(holder);

    // Removed after the search yielded it: the search opened the file as
    // it found it, and that file is the one read; no case variant of the
    // name stands in for it.
    folder.write("GONE", "y");
    find_record record;
    ASSERT_EQ(find_first((base + "GONE").c_str(), 0x27, &record), 0);
    ASSERT_STREQ(record.file_name, "GONE");
    unlink((base + "GONE").c_str());
    const int found = open_shared_read((base + record.file_name).c_str());
    ASSERT_GE(found, 0);
    char byte = 0;
    EXPECT_EQ(read_raw(found, &byte, 1), 1);
    EXPECT_EQ(byte, 'y');
    close_file(found);
    ASSERT_EQ(find_next(&record), 0);
    EXPECT_STREQ(record.file_name, "gone");
    EXPECT_EQ(find_next(&record), -1);
}

TEST(AtEof, ACharacterDeviceNeverEnds)
{
    const int handle = open("/dev/null", O_RDONLY);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(at_eof(handle), 0);
    close(handle);
}

// Whether thread waits in read(fd, ..., count): /proc/self/task/<id>/syscall
// shows the number and the arguments, in hex, of the call in which a thread
// waits, and "running" while it runs.
bool waits_in_read(pid_t thread, int fd, unsigned count)
{
    std::istringstream fields(
        read_whole_file("/proc/self/task/" + std::to_string(thread) + "/syscall"));
    std::string number, first, second, third;
    fields >> number >> first >> second >> third;
    char fd_text[32];
    char count_text[32];
    std::snprintf(fd_text, sizeof fd_text, "0x%x", static_cast<unsigned>(fd));
    std::snprintf(count_text, sizeof count_text, "0x%x", count);
    return first == fd_text && third == count_text;
}

// Lock-free, so that the handler may count and another thread read.
std::atomic<int> signals_handled{0};
static_assert(std::atomic<int>::is_always_lock_free);

void count_signal(int)
{
    signals_handled.fetch_add(1);
}

// A signal that interrupts a read that waits for data, with a handler that
// does not restart the call, makes read fail with EINTR; read_raw reads
// again and delivers what came. The signal is sent only once the read is
// seen waiting on the empty pipe, so it always meets the read, and the
// data only once the handler has run and the read waits again. Each wait
// has a deadline, after which the data goes anyway and the test fails.
TEST(ReadRaw, ReadsOnAfterAnInterruptingSignal)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    struct sigaction action{};
    action.sa_handler = count_signal;  // no SA_RESTART
    struct sigaction saved{};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &saved), 0);
    signals_handled.store(0);

    char bytes[16];
    const pid_t reader = static_cast<pid_t>(syscall(SYS_gettid));
    const pthread_t reader_thread = pthread_self();
    std::atomic<bool> done{false};
    bool interrupted = false;
    bool read_again = false;
    std::thread interrupter([&] {
        const auto until = [&](auto condition) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!condition()) {
                if (done.load() || std::chrono::steady_clock::now() > deadline)
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return true;
        };
        if (until([&] { return waits_in_read(reader, ends[0], sizeof bytes); })) {
            interrupted = pthread_kill(reader_thread, SIGUSR1) == 0;
            read_again = interrupted && until([&] {
                return signals_handled.load() > 0 && waits_in_read(reader, ends[0], sizeof bytes);
            });
        }
        const ssize_t written = write(ends[1], "late", 4);
        (void)written;
    });
    const int got = read_raw(ends[0], bytes, sizeof bytes);
    done = true;
    interrupter.join();
    sigaction(SIGUSR1, &saved, nullptr);
    close(ends[0]);
    close(ends[1]);
    EXPECT_TRUE(interrupted) << "the read was never seen waiting";
    EXPECT_TRUE(read_again) << "the read was not made again after the signal";
    EXPECT_EQ(signals_handled.load(), 1);
    ASSERT_EQ(got, 4);
    EXPECT_EQ(std::string(bytes, 4), "late");
}

TEST_F(Open, OpensAFileThatSharesTheLock)
{
    folder.write("shared", "x");
    const int first = open_shared_read((base + "shared").c_str());
    const int second = open_shared_read((base + "shared").c_str());
    EXPECT_GE(first, 0);
    EXPECT_GE(second, 0);
    close_file(first);
    close_file(second);
}

TEST(OwnExecutable, OpensThisProgram)
{
    const int handle = open_own_executable(nullptr);
    ASSERT_GE(handle, 0);
    char magic[4];
    EXPECT_EQ(read_raw(handle, magic, 4), 4);
    EXPECT_EQ(std::string(magic, 4), "\x7f" "ELF");
    close_file(handle);
}


// The names a search for pattern yields, each with what the open of its
// path (the search's prefix and the name) reads.
std::vector<std::string> search_and_read(const std::string& prefix, const std::string& name)
{
    std::vector<std::string> found;
    find_record record;
    for (int r = find_first((prefix + name).c_str(), 0x27, &record); r == 0; r = find_next(&record))
        found.push_back(std::string(record.file_name) + "=" + read_through_layer(prefix + record.file_name));
    return found;
}

void must(bool done, const char* what)
{
    if (!done)
        ADD_FAILURE() << what << ": " << std::strerror(errno);
}

// A folder part that names another folder by the time the next pattern is
// taken is looked up again: after a link swapped for another (mv -T), a
// folder renamed away and another renamed into its place, and a folder of
// the typed name made beside the case variant that the first pattern
// found. Every pattern types the folder part in the same way. Once with
// folders just made, which no check trusts, and once with folders that
// seem to have stood a while, as most do.
TEST_F(Search, EachPatternFindsTheFolderThatItsPathNamesWhenItIsTaken)
{
    const auto swap_link = [&] {
        must(symlink("B", (base + "cur.tmp").c_str()) == 0, "symlink");
        must(rename((base + "cur.tmp").c_str(), (base + "cur").c_str()) == 0, "rename");
    };
    const auto move_folders = [&] {
        must(rename((base + "cur").c_str(), (base + "cur.old").c_str()) == 0, "rename");
        must(rename((base + "B").c_str(), (base + "cur").c_str()) == 0, "rename");
    };
    const auto typed_folder_appears = [&] {
        must(rename((base + "B").c_str(), (base + "CUR").c_str()) == 0, "rename");
    };
    struct row {
        const char* title;
        const char* typed;
        const char* first_name;  // what A is called, or "link" for a link cur to A
        std::function<void()> change;
    };
    const row rows[] = {
        {"a link swapped", "cur/", "link", swap_link},
        {"folders renamed", "cur/", "cur", move_folders},
        {"the typed name made", "CUR/", "Cur", typed_folder_appears},
    };
    for (const bool aged : {false, true}) {
        for (const row& r : rows) {
            SCOPED_TRACE(r.title);
            SCOPED_TRACE(aged ? "folders left alone a while" : "folders just made");
            doubles::aged_folder_times = aged;
            temp_folder here;
            base = here.path() + "/";
            here.write("A/common.txt", "A");
            here.write("B/common.txt", "B");
            here.write("B/new.txt", "B-new");
            if (std::string(r.first_name) == "link")
                must(symlink("A", (base + "cur").c_str()) == 0, "symlink");
            else
                must(rename((base + "A").c_str(), (base + r.first_name).c_str()) == 0, "rename");
            const std::string prefix = base + r.typed;
            EXPECT_EQ(search_and_read(prefix, "COMMON.TXT"), names{"common.txt=A"});
            r.change();
            EXPECT_EQ(search_and_read(prefix, "NEW.TXT"), names{"new.txt=B-new"});
            EXPECT_EQ(search_and_read(prefix, "COMMON.TXT"), names{"common.txt=B"});
            EXPECT_EQ(search_and_read(prefix, "*"), (names{"common.txt=B", "new.txt=B-new"}));
            doubles::aged_folder_times = false;
        }
    }
}

// Switches a double on for one scope.
class with_double {
public:
    explicit with_double(bool* flag) : flag_(flag) { *flag_ = true; }
    ~with_double() { *flag_ = false; }
    with_double(const with_double&) = delete;
    with_double& operator=(const with_double&) = delete;

private:
    bool* flag_;
};

// Two folders of one file system with one change time, left alone long
// enough to be trusted: their identity tells them apart, so the listing of
// the one is never taken for the other.
TEST_F(Search, AKeptListingServesOnlyItsOwnFolder)
{
    folder.write("A/a.txt", "in A");
    folder.write("B/b.txt", "in B");
    const with_double frozen(&doubles::frozen_folder_times);
    EXPECT_EQ(search_and_read(base + "A/", "*"), names{"a.txt=in A"});
    EXPECT_EQ(search_and_read(base + "B/", "*"), names{"b.txt=in B"});
    EXPECT_EQ(search_and_read(base + "A/", "A.TXT"), names{"a.txt=in A"});
}

// A listing put aside while other folders are searched serves again only
// while its folder keeps the identity and change time it had: a file made
// in the folder meanwhile is found, and so is what another folder renamed
// into its place holds. Both with folders that seem to have stood a
// while, whose listings are trusted.
TEST_F(Search, AListingPutAsideServesAgainOnlyWhileItsFolderStands)
{
    const with_double aged(&doubles::aged_folder_times);
    folder.write("A/a.txt", "A");
    folder.write("B/b.txt", "B");
    folder.write("C/c.txt", "C");
    EXPECT_EQ(search_and_read(base + "A/", "A.TXT"), names{"a.txt=A"});
    EXPECT_EQ(search_and_read(base + "B/", "B.TXT"), names{"b.txt=B"});
    folder.write("A/new.txt", "new");
    EXPECT_EQ(search_and_read(base + "A/", "*"), (names{"a.txt=A", "new.txt=new"}));
    EXPECT_EQ(search_and_read(base + "B/", "*"), names{"b.txt=B"});
    EXPECT_EQ(search_and_read(base + "A/", "A.TXT"), names{"a.txt=A"});
    must(rename((base + "B").c_str(), (base + "B.old").c_str()) == 0, "rename");
    must(rename((base + "C").c_str(), (base + "B").c_str()) == 0, "rename");
    EXPECT_EQ(search_and_read(base + "B/", "*"), names{"c.txt=C"});
    EXPECT_EQ(search_and_read(base + "A/", "*"), (names{"a.txt=A", "new.txt=new"}));
}

// Folders of one file each, d01 to d<count>, left alone a while (the
// double ages them) so that their listings rest between patterns.
void write_settled_folders(const temp_folder& here, int count)
{
    for (int i = 1; i <= count; i++) {
        char name[8];
        std::snprintf(name, sizeof name, "d%02d", i);
        here.write(std::string(name) + "/f", name);
    }
}

std::string settled_folder(int i)
{
    char name[8];
    std::snprintf(name, sizeof name, "d%02d", i);
    return name;
}

// More folders than may rest at once, searched one after another and then
// once more: the oldest listings make room for the newest, and every
// folder still gives its own file.
TEST_F(Search, ListingsBeyondThoseThatMayRestMakeRoom)
{
    const with_double aged(&doubles::aged_folder_times);
    write_settled_folders(folder, 40);
    for (int round = 0; round < 2; round++)
        for (int i = 1; i <= 40; i++) {
            const std::string name = settled_folder(i);
            EXPECT_EQ(search_and_read(base + name + "/", "*"), names{"f=" + name}) << "round " << round;
        }
}

// A resting listing taken up again is the kept one, and rests no more: put
// to rest again later, it rests once. Patterns in an order drawn at random
// (the same every run) over more folders than may rest.
TEST_F(Search, AListingTakenUpAgainLeavesTheRest)
{
    const with_double aged(&doubles::aged_folder_times);
    write_settled_folders(folder, 20);
    std::uint32_t draw = 38;
    for (int pattern = 0; pattern < 300; pattern++) {
        draw = draw * 1103515245u + 12345u;
        const std::string name = settled_folder(1 + static_cast<int>((draw >> 16) % 20));
        EXPECT_EQ(search_and_read(base + name + "/", "F"), names{"f=" + name}) << "pattern " << pattern;
    }
}

// The kernel's own file systems keep a folder's change time while its
// entries come and go: a descriptor opened between two patterns must still
// be found in /proc/self/fd, however old the folder's change time says it
// is (the double makes it old at once).
TEST_F(Search, AListingOfProcIsNeverKept)
{
    folder.write("first", "1");
    folder.write("second", "2");
    const with_double frozen(&doubles::frozen_folder_times);
    const int first = open((base + "first").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(first, 0);
    const std::string fds = "/proc/self/fd/";
    EXPECT_EQ(search_and_read(fds, std::to_string(first)), names{std::to_string(first) + "=1"});
    // Far above any number that was in use when the folder was listed
    // (the listing's own descriptor among them).
    const int opened = open((base + "second").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(opened, 0);
    const int second = fcntl(opened, F_DUPFD_CLOEXEC, 300);
    close(opened);
    ASSERT_GE(second, 300);
    EXPECT_EQ(search_and_read(fds, std::to_string(second)), names{std::to_string(second) + "=2"});
    close(first);
    close(second);
}

// On a file system whose clock moves in steps of two seconds, a change
// made in the step in which a folder was looked at leaves the folder's
// change time as it was: neither the listing of such a folder nor a
// case-blind pick in it is kept. Here a file is added to a listed folder,
// and a folder of the typed name is made beside the case variant that was
// picked. The steps are made by the double; the test waits for the first
// half of an odd second, so that the looks come a second after the step
// began, and tries again if the second ran out.
TEST_F(Search, ChangesInTheStepOfALookAreSeen)
{
    const with_double steps(&doubles::two_second_steps);
    bool within_one_second = false;
    for (int attempt = 0; attempt < 5 && !within_one_second; attempt++) {
        timespec now{};
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            clock_gettime(CLOCK_REALTIME, &now);
        } while (now.tv_sec % 2 == 0 || now.tv_nsec > 500000000);
        const std::string sub = "try" + std::to_string(attempt) + "/";
        folder.write(sub + "a.txt", "a");
        folder.write(sub + "Cur/x", "x");
        EXPECT_EQ(search_and_read(base + sub, "A.TXT"), names{"a.txt=a"});
        folder.write(sub + "b.txt", "b");
        EXPECT_EQ(search_and_read(base + sub, "B.TXT"), names{"b.txt=b"});
        EXPECT_EQ(search_and_read(base + sub + "CUR/", "*"), names{"x=x"});
        folder.write(sub + "CUR/y", "y");
        EXPECT_EQ(search_and_read(base + sub + "CUR/", "*"), names{"y=y"});
        timespec after{};
        clock_gettime(CLOCK_REALTIME, &after);
        within_one_second = after.tv_sec == now.tv_sec;
    }
    // Every attempt checks the same, inside the second or across its end;
    // only one inside it meets the hazard, but a machine too slow for half
    // a second does not fail for it.
}

// A file system that gives no entry types: every entry is looked at, and
// only regular files (and links to them) are found.
TEST_F(Search, EntriesOfUnknownTypeAreLookedAt)
{
    folder.write("plain", "1");
    folder.make_folder("folder.d");
    ASSERT_EQ(mkfifo((base + "fifo").c_str(), 0644), 0);
    ASSERT_EQ(symlink("plain", (base + "link").c_str()), 0);
    ASSERT_EQ(symlink("folder.d", (base + "link-to-folder").c_str()), 0);
    const with_double unknown(&doubles::types_unknown);
    EXPECT_EQ(search_and_read(base, "*"), (names{"link=1", "plain=1"}));
}

// A folder whose reading fails before its end is not searched as if the
// names read so far were all that it holds: neither for the pattern's own
// folder nor for the case-blind pick of a folder on the way. Where only
// the parent fails, the folder that a pick in it would take reads well,
// and would show its files.
TEST_F(Search, AFolderThatCannotBeReadToItsEndFindsNothing)
{
    folder.write("a.txt", "1");
    folder.make_folder("Sub");
    folder.write("Sub/b.txt", "2");
    struct stat parent;
    ASSERT_EQ(lstat(base.c_str(), &parent), 0);
    const struct {
        const char* fault;
        int error;
        bool broken;
        ino_t only;
    } rows[] = {{"a read that fails", EIO, false, 0},
                {"a record laid out wrong", 0, true, 0},
                {"the parent's read that fails", EIO, false, parent.st_ino}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fault);
        doubles::listing_error = row.error;
        doubles::listing_error_inode = row.only;
        doubles::broken_record = row.broken;
        const names whole = search_names(base + "*");
        const names picked = search_names(base + "SUB/*");
        doubles::listing_error = 0;
        doubles::listing_error_inode = 0;
        doubles::broken_record = false;
        EXPECT_EQ(whole, names{});
        EXPECT_EQ(picked, names{});
    }
    EXPECT_EQ(search_names(base + "*"), names{"a.txt"});
    EXPECT_EQ(search_names(base + "SUB/*"), names{"b.txt"});
}

// Once a found entry has been taken for another thread to open, an entry
// that its folder lists as a regular file is yielded unasked (a size of
// -1). Opened by its path all the same, as the run of one file at a time
// opens it, it is asked for then, and its status fills the record that it
// was yielded into; one gone by then is not opened. In a child, as the
// taking changes the layer for the rest of the process.
TEST_F(Search, AnEntryLeftUnaskedIsAskedWhenOpenedByItsPath)
{
    folder.write("a.txt", "12345");
    folder.write("b.txt", "1");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        find_record record;
        if (find_first((base + "*").c_str(), 0x27, &record) != 0)
            _exit(1);
        found_entry* entry = take_found_entry((base + "a.txt").c_str(), &record);
        if (entry == nullptr)
            _exit(2);
        release_found_entry(entry);
        if (find_next(&record) != 0 || std::strcmp(record.file_name, "b.txt") != 0 || record.file_size != -1)
            _exit(3);
        const int handle = open_shared_read((base + "b.txt").c_str());
        if (handle < 0 || record.file_size != 1)
            _exit(4);
        close_file(handle);
        if (find_next(&record) != -1 || find_first((base + "*").c_str(), 0x27, &record) != 0 ||
            record.file_size != -1 || unlink((base + "a.txt").c_str()) != 0)
            _exit(5);
        if (open_shared_read((base + "a.txt").c_str()) != -1)
            _exit(6);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "the step that failed, of: 1 found, 2 taken, 3 b unasked, 4 b opened and asked, 5 a unasked "
           "again, 6 a gone and not opened";
}

// The case-blind rule for a folder on the way: a link that loops is no
// folder, and neither is a file whose name comes first in byte order.
TEST_F(Search, TheCaseBlindRulePassesOverWhatIsNoFolder)
{
    const struct {
        const char* title;
        void (*make)(const temp_folder&);
        const char* typed;
        names found;
    } rows[] = {
        {"a link to itself", [](const temp_folder& f) {
             must(symlink("data", (f.path() + "/data").c_str()) == 0, "symlink");
             f.write("DATA/x", "x");
         }, "data/", names{"x=x"}},
        {"a file before the folder", [](const temp_folder& f) {
             f.write("DATA", "a file");
             f.write("Data/y", "y");
         }, "data/", names{"y=y"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        temp_folder here;
        row.make(here);
        EXPECT_EQ(search_and_read(here.path() + "/" + row.typed, "*"), row.found);
    }
}

// A pattern with a drive: the path that the driver forms from it, drive
// included, opens the entry that the search yielded, whatever its name
// holds.
TEST_F(Open, ADriveIsPartOfTheSearchsPrefix)
{
    folder.write("a\\b", "abc");
    EXPECT_EQ(search_and_read("c:" + base, "*"), names{"a\\b=abc"});
    EXPECT_EQ(search_and_read("C:" + base, "A?B"), names{"a\\b=abc"});
}

// An entry that the search asked by name (a link, or one of a file system
// that gives no types) and that is replaced before the open: the open
// fails, as for an entry that has gone, rather than read another file than
// the one whose size and time the record holds.
TEST_F(Open, AnEntryReplacedAfterTheSearchIsNotOpened)
{
    const struct {
        const char* title;
        bool link;
    } rows[] = {{"a link", true}, {"a file of unknown type", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        temp_folder here;
        const std::string at = here.path() + "/";
        here.write("first", "1111");
        here.write("second", "22");
        doubles::types_unknown = !row.link;
        if (row.link)
            must(symlink("first", (at + "entry").c_str()) == 0, "symlink");
        else
            here.write("entry", "1111");
        find_record record;
        ASSERT_EQ(find_first((at + "ENTRY").c_str(), 0x27, &record), 0);
        EXPECT_EQ(record.file_size, 4);
        if (row.link)
            must(symlink("second", (at + "entry.new").c_str()) == 0, "symlink");
        else
            here.write("entry.new", "22");
        must(rename((at + "entry.new").c_str(), (at + "entry").c_str()) == 0, "rename");
        const int handle = open_shared_read((at + record.file_name).c_str());
        EXPECT_EQ(handle, -1);
        if (handle >= 0)
            close_file(handle);
        EXPECT_EQ(find_next(&record), -1);
        // Searched again, the new entry is found and opened.
        EXPECT_EQ(search_and_read(at, "ENTRY"), names{"entry=22"});
        doubles::types_unknown = false;
    }
}

// Reads that give less than they were asked for in the middle of a file,
// as a FUSE file system with direct I/O may: the end comes only at the
// size that the open saw.
TEST_F(Open, AShortReadBeforeTheSizeIsNotTheEnd)
{
    const std::string content = pattern_bytes(3 * 57344 + 100);
    folder.write("big", content);
    const int handle = open_shared_read((base + "big").c_str());
    ASSERT_GE(handle, 0);
    doubles::short_read_fd = handle;
    std::string got;
    std::vector<char> buffer(57344);
    int reads = 0;
    int end;
    while ((end = at_eof(handle)) == 0 && reads++ < 1000) {
        const int n = read_raw(handle, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (n < 0)
            break;
        got.append(buffer.data(), static_cast<std::size_t>(n));
    }
    doubles::short_read_fd = -1;
    EXPECT_EQ(end, 1);
    EXPECT_EQ(got.size(), content.size());
    EXPECT_TRUE(got == content);
    close_file(handle);
}

// Only another program's exclusive lock keeps a file closed: an
// interrupted lock is asked again, and a file system without locks (or a
// kernel out of lock records) reads the file unlocked.
TEST_F(Open, OnlyALockHeldByAnotherKeepsTheFileClosed)
{
    folder.write("f", "x");
    const struct {
        int error;
        bool opens;
    } rows[] = {{EWOULDBLOCK, false}, {EINTR, true}, {ENOLCK, true}, {EOPNOTSUPP, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::strerror(row.error));
        doubles::flock_error = row.error;
        const int handle = open_shared_read((base + "f").c_str());
        doubles::flock_error = 0;
        EXPECT_EQ(handle >= 0, row.opens);
        if (handle >= 0) {
            EXPECT_EQ(close_file(handle), 0);
        }
    }
}

// Where the system keeps no record of the program's file, the path it was
// started with serves only when it names a file: a bare name was found
// along PATH, and a file of that name in the current folder may be any
// other.
TEST(OwnExecutable, ABareNameIsNotLookedForInTheCurrentFolder)
{
    temp_folder folder;
    folder.write("quex", "another program");
    const int saved = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(chdir(folder.path().c_str()), 0);
    const int bare = open_program_by_path("quex");
    const int relative = open_program_by_path("./quex");
    const int absolute = open_program_by_path((folder.path() + "/quex").c_str());
    EXPECT_EQ(fchdir(saved), 0);
    close(saved);
    EXPECT_EQ(bare, -1);
    EXPECT_GE(relative, 0);
    EXPECT_GE(absolute, 0);
    for (int fd : {bare, relative, absolute})
        if (fd >= 0)
            close(fd);
}

// A search that runs out of memory while it lists the folder says that it
// could not be carried out (-2), rather than that nothing matched. Memory
// is cut short in a child process, by a limit on its address space just
// above what it already uses; the sanitizers' allocators do not return
// null there, so this holds for the plain build, and an emulator that
// keeps the limit to itself leaves nothing to check.
#if !defined(__SANITIZE_ADDRESS__)
TEST_F(Search, MemoryRunningOutIsNotAnEmptyMatch)
{
    const std::string filler(200, 'n');
    for (int i = 0; i < 4000; i++)
        folder.write(filler + std::to_string(i), "");
    folder.write("wanted", "w");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The size of the address space, in pages, comes first.
        unsigned long pages = 0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%lu", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        const rlim_t used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
        const rlimit limit{used + 256 * 1024, used + 256 * 1024};
        if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(3);
        // qemu-user keeps such limits for itself, not for the program it
        // runs: there memory cannot be cut short this way.
        void* probe = std::malloc(8 * 1024 * 1024);
        if (probe != nullptr)
            _exit(4);
        find_record record;
        const int result = find_first((base + "*").c_str(), 0x27, &record);
        _exit(result == -2 ? 0 : result == -1 ? 1 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 4)
        EXPECT_TRUE(under_emulator()) << "the limit on the address space was not kept";
    else
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: find_first gave -1; 2: it gave 0; 3: no limit set";
    // With memory enough, the folder is searched.
    EXPECT_EQ(search_names(base + "WANTED"), names{"wanted"});
}
#endif

// 32-bit FNV-1a over bytes, from state.
std::uint32_t fnv1a(std::uint32_t state, const std::string& bytes)
{
    for (const char c : bytes) {
        state ^= static_cast<unsigned char>(c);
        state *= 16777619u;
    }
    return state;
}

// 2^stages names of upper-case letters that share one 32-bit FNV-1a value:
// at each stage two pieces of 8 bytes that lead from one state to one
// state, found by the birthday bound; any choice of one piece per stage
// ends in the same state. A fixed seed makes the same names every time.
std::vector<std::string> fnv_colliding_names(int stages)
{
    std::uint32_t seed = 12345;
    const auto next_letter = [&] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<char>('A' + (seed >> 16) % 26);
    };
    std::uint32_t state = 2166136261u;
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int stage = 0; stage < stages; stage++) {
        std::unordered_map<std::uint32_t, std::string> seen;
        for (;;) {
            std::string piece(8, ' ');
            for (char& c : piece)
                c = next_letter();
            const std::uint32_t after = fnv1a(state, piece);
            const auto found = seen.find(after);
            if (found != seen.end() && found->second != piece) {
                pairs.emplace_back(found->second, piece);
                state = after;
                break;
            }
            seen.emplace(after, piece);
        }
    }
    std::vector<std::string> result;
    for (std::size_t n = 0; n < (std::size_t{1} << stages); n++) {
        std::string name;
        for (std::size_t stage = 0; stage < pairs.size(); stage++)
            name += (n >> stage) & 1 ? pairs[stage].second : pairs[stage].first;
        result.push_back(name);
    }
    return result;
}

// Names built to collide under an unseeded hash, each with a case variant
// beside it, in a folder whose listing the run keeps and indexes: every
// name finds itself and its variant, and nothing else. (That such names
// cost no more time than any others is for the benchmark to show.)
TEST_F(Search, TheIndexFindsNamesBuiltToCollide)
{
    const std::vector<std::string> colliding = fnv_colliding_names(7);
    ASSERT_EQ(colliding.size(), 128u);
    for (const std::string& name : colliding) {
        ASSERT_EQ(fnv1a(2166136261u, name), fnv1a(2166136261u, colliding[0]));
        std::string lower = name;
        lower[0] = static_cast<char>(lower[0] - 'A' + 'a');
        folder.write(name, "1");
        folder.write(lower, "2");
    }
    const with_double frozen(&doubles::frozen_folder_times);
    for (const std::string& name : colliding) {
        std::string lower = name;
        lower[0] = static_cast<char>(lower[0] - 'A' + 'a');
        EXPECT_EQ(search_and_read(base, name), (names{name + "=1", lower + "=2"}));
    }
    EXPECT_EQ(search_and_read(base, std::string(120, 'Q')), names{});
}
// A file system of a type that the layer does not know (FUSE, say) may
// keep a folder's change time while entries come and go, as the double's
// frozen times do here: neither a folder that the case-blind rule picked
// nor a listing is trusted to stand while its change time stands. Here a
// folder of the typed name is made beside the case variant that was
// picked, and a file is added to a listed folder.
TEST_F(Search, OnAnUnlistedFileSystemNothingIsTrustedToStand)
{
    const struct {
        const char* title;
        const char* before;  // written first: folder part, name, content
        const char* after;   // written after the first search
        const char* folder_part;
        const char* first_name;
        const char* second_name;
        names first;
        names second;
    } rows[] = {
        {"a case-blind pick", "Cur/x", "CUR/y", "CUR/", "*", "*", names{"x=x"}, names{"y=y"}},
        {"a kept listing", "a.txt", "b.txt", "", "A.TXT", "B.TXT", names{"a.txt=a.txt"}, names{"b.txt=b.txt"}},
    };
    const with_double frozen(&doubles::frozen_folder_times);
    const with_double unlisted(&doubles::unlisted_file_system);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        temp_folder here;
        const std::string at = here.path() + "/";
        const std::string before = row.before;
        const std::string after = row.after;
        here.write(before, before.substr(before.find('/') + 1));
        EXPECT_EQ(search_and_read(at + row.folder_part, row.first_name), row.first);
        // Twice, so that a listing kept after one pattern serves the next.
        EXPECT_EQ(search_and_read(at + row.folder_part, row.first_name), row.first);
        here.write(after, after.substr(after.find('/') + 1));
        EXPECT_EQ(search_and_read(at + row.folder_part, row.second_name), row.second);
    }
}

// The names of a folder written for the index's tests: name0 to name<n-1>.
std::vector<std::string> write_names(const temp_folder& here, int n)
{
    std::vector<std::string> written;
    for (int i = 0; i < n; i++)
        written.push_back(here.write("name" + std::to_string(i), "") .substr(here.path().size() + 1));
    return written;
}

// Every table keeps an empty slot, at which the probe for an absent name
// ends: a full table would probe for ever, and one of no slots at all
// would divide by zero. Folders of the sizes at which the table's size
// changes most, the empty and the one-name folder among them; each name
// is found, with its case variant, and an absent one is not.
TEST(NameIndex, EveryTableEndsItsProbesAndFindsItsNames)
{
    for (const int n : {0, 1, 2, 3, 4, 7, 8, 9, 31, 32, 100}) {
        SCOPED_TRACE(n);
        temp_folder here;
        const std::vector<std::string> written = write_names(here, n);
        const std::string part = here.path() + "/";
        struct stat status;
        const int fd = folder_for(part.c_str(), part.size(), true, &status);
        ASSERT_GE(fd, 0);
        int failure = 0;
        folder_listing* listing = hold_listing(fd, &status, &failure);
        ASSERT_NE(listing, nullptr);
        ASSERT_TRUE(index_listing(listing));
        EXPECT_EQ(listing->count, static_cast<std::size_t>(n));
        ASSERT_GT(listing->slot_count, listing->count);
        for (const std::string& name : written) {
            std::string upper = name;
            for (char& c : upper)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            std::uint32_t found = 0;
            EXPECT_EQ(find_in_listing(listing, upper.c_str(), upper.size(), &found), 1u) << name;
            EXPECT_STREQ(listing->bytes + found, name.c_str());
        }
        EXPECT_EQ(find_in_listing(listing, "ABSENT", 6, nullptr), 0u);
        EXPECT_EQ(find_in_listing(listing, "ZZ", 2, nullptr), 0u);
        release_listing(listing);
    }
}

// The same through the search, in folders that seem to have been left
// alone a while, so that the second pattern takes the kept listing and
// its index: quex one/a one/zz and quex empty/x empty/y.
TEST_F(Search, AnAbsentNameInAKeptListingIsNotFound)
{
    folder.write("one/a", "a");
    folder.make_folder("empty");
    const with_double aged(&doubles::aged_folder_times);
    EXPECT_EQ(search_and_read(base + "one/", "A"), names{"a=a"});
    EXPECT_EQ(search_and_read(base + "one/", "ZZ"), names{});
    EXPECT_EQ(search_and_read(base + "one/", "A"), names{"a=a"});
    EXPECT_EQ(search_and_read(base + "empty/", "X"), names{});
    EXPECT_EQ(search_and_read(base + "empty/", "Y"), names{});
}

// Each run draws a key of its own, never zero, and the hash depends on it:
// names chosen to collide under one key do not under the next run's.
TEST(NameIndex, EachRunHashesUnderAKeyOfItsOwn)
{
    const name_key first = draw_name_key();
    const name_key second = draw_name_key();
    EXPECT_FALSE(first.k0 == second.k0 && first.k1 == second.k1);
    for (const name_key& key : {first, second, run_name_key()})
        EXPECT_FALSE(key.k0 == 0 && key.k1 == 0);
    const name_key run = run_name_key();
    EXPECT_TRUE(run.k0 == run_name_key().k0 && run.k1 == run_name_key().k1) << "the run's key changed";
    const std::vector<std::string> samples = {"a", "readme.txt", "exactly8", "nine bytes", std::string(200, 'n')};
    for (const std::string& name : samples) {
        SCOPED_TRACE(name);
        EXPECT_NE(name_hash(&first, name.data(), name.size()), name_hash(&second, name.data(), name.size()));
        std::string upper = name;
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(name_hash(&first, upper.data(), upper.size()), name_hash(&first, name.data(), name.size()));
    }
}

// Leaves this process (a child's) exactly count free descriptors below a
// limit of 256: every other number is taken by /dev/null. False when the
// limit cannot be set.
bool leave_free_descriptors(int count)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < 256)
        return false;
    limit.rlim_cur = 256;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    std::vector<int> taken;
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        taken.push_back(fd);
    if (errno != EMFILE || taken.size() < static_cast<std::size_t>(count))
        return false;
    for (int i = 0; i < count; i++) {
        close(taken.back());
        taken.pop_back();
    }
    return true;
}

// With three descriptors free, what a search takes at once, the folder
// and listing kept from the pattern before are given up for the next
// folder, but not the listing of a search still under way: the next
// search then says that descriptors ran out (-3, which the pipeline waits
// on, or the run reports), and is carried out once the first has ended,
// or once more descriptors come free while the first goes on.
TEST_F(Search, DescriptorsRunningOutAreNotAnEmptyMatch)
{
    for (const char* name : {"A/a.txt", "B/b.txt", "C/c.txt", "D/d.txt"})
        folder.write(name, name);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The parent's tests left a folder and a listing kept, whose
        // descriptors would come free at the first search.
        let_go_of_kept_folders();
        if (!leave_free_descriptors(3))
            _exit(20);
        int step = 0;
        const auto finds = [&](find_record* record, const char* pattern, const char* name) {
            step++;
            if (find_first((base + pattern).c_str(), 0x27, record) != 0 || std::strcmp(record->file_name, name) != 0)
                _exit(step);
        };
        const auto refused = [&](const char* pattern) {
            step++;
            find_record record;
            if (find_first((base + pattern).c_str(), 0x27, &record) != -3 || open_lacked_descriptors() != 1)
                _exit(step);
        };
        const auto ends = [&](find_record* record) {
            step++;
            if (find_next(record) != -1)
                _exit(step);
        };
        find_record first;
        find_record second;
        // The first search holds its folder, its listing and its file.
        finds(&first, "A/*", "a.txt");
        refused("B/*");
        ends(&first);
        // Now only the kept folder and listing of A stand in the way.
        finds(&second, "B/*", "b.txt");
        ends(&second);
        finds(&first, "C/*", "c.txt");
        step++;
        const int handle = open_shared_read((base + "C/c.txt").c_str());
        if (handle < 0)
            _exit(step);
        close_file(handle);
        refused("D/*");
        // More descriptors while C's search goes on: D's listing takes the
        // place of C's as the kept one, and C's stays C's until it ends.
        rlimit more{};
        if (getrlimit(RLIMIT_NOFILE, &more) != 0)
            _exit(21);
        more.rlim_cur += 4;
        if (setrlimit(RLIMIT_NOFILE, &more) != 0)
            _exit(21);
        finds(&second, "D/*", "d.txt");
        ends(&first);
        ends(&second);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "the step that failed, of: A found, B refused, A ended, B found, B ended, C found, C opened, "
           "D refused, D found, C ended, D ended; 20: no limit set, 21: no limit raised";
}
#if defined(__linux__)
// The room of the process's table of descriptors, as the kernel tells it.
int descriptor_table_room()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    int room = -1;
    char line[256];
    while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "FDSize: %d", &room) == 1)
            break;
    if (status != nullptr)
        std::fclose(status);
    return room;
}

void no_work(void*) {}

// A table that threads share grows only after every processor has passed
// a grace period, which the open that needs the room waits for: the first
// thread's start grows it first, to the room the limit allows (up to
// 1024), while the main thread alone holds it.
TEST(Threads, TheFirstThreadStartsWithTheDescriptorTableGrown)
{
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const int wanted = limit.rlim_cur < 1024 ? static_cast<int>(limit.rlim_cur) : 1024;
    platform_thread* thread = thread_start(no_work, nullptr);
    ASSERT_NE(thread, nullptr);
    thread_join(thread);
    EXPECT_GE(descriptor_table_room(), wanted);
}
#endif
}  // namespace
