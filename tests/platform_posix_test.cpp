// The POSIX file services: text operations, the directory search (matching,
// case, order, what is never yielded), and the refusals of the open.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "test_support.h"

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

}  // namespace
