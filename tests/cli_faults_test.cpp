// Real files that change under a running quex: one that becomes a FIFO
// after the search has listed it. Each run must end (run_program kills a
// run that outlives its timeout) with a digest of the bytes really read,
// or with a message. A file cut short or grown while it is read is a case
// of the fault runs (tests/faults), which change it before a chosen read
// rather than wherever a stopped quex happens to stand.
//
// To change a file at a known point of the read, a helper thread waits
// until quex holds its shared lock on the file (/proc/locks), stops quex,
// reads how far it has read (/proc/<pid>/fdinfo), changes the file and lets
// quex go on. The expected digest then follows from that position, and an
// oracle checks it over exactly the bytes that quex can have read.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

// Large enough that quex is still reading when the helper catches it.
constexpr std::size_t big_size = 64u << 20;

// The process that holds a shared flock on the file, or 0 once *give_up
// is set.
pid_t wait_for_reader(const std::string& file, const std::atomic<bool>* give_up)
{
    struct stat st;
    if (stat(file.c_str(), &st) != 0)
        return 0;
    std::string inode(":");
    inode += std::to_string(st.st_ino);
    while (!give_up->load()) {
        std::ifstream locks("/proc/locks");
        std::string line;
        while (std::getline(locks, line)) {
            std::istringstream fields(line);
            std::string id, kind, mode, access, device_inode;
            pid_t pid = 0;
            fields >> id >> kind >> mode >> access >> pid >> device_inode;
            if (kind == "FLOCK" && access == "READ" && device_inode.size() > inode.size() &&
                device_inode.compare(device_inode.size() - inode.size(), inode.size(), inode) == 0)
                return pid;
        }
    }
    return 0;
}

void stop_and_wait(pid_t pid)
{
    kill(pid, SIGSTOP);
    const std::string stat_path = "/proc/" + std::to_string(pid) + "/stat";
    for (;;) {
        std::ifstream stat_file(stat_path);
        std::string text((std::istreambuf_iterator<char>(stat_file)), {});
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'T' ||
            text[close + 2] == 't')
            return;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

// The file position of pid's descriptor for file; -1 if it has none.
long long read_position(pid_t pid, const std::string& file)
{
    char resolved[PATH_MAX];
    if (realpath(file.c_str(), resolved) == nullptr)
        return -1;
    const std::string fd_folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* folder = opendir(fd_folder.c_str());
    if (folder == nullptr)
        return -1;
    long long position = -1;
    while (const dirent* entry = readdir(folder)) {
        char target[PATH_MAX];
        const std::string link = fd_folder + "/" + entry->d_name;
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        target[n] = '\0';
        if (std::string(target) != resolved)
            continue;
        std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + entry->d_name);
        std::string key;
        info >> key >> position;
        break;
    }
    closedir(folder);
    return position;
}

// Runs quex on args while change(position) is applied to file with quex
// stopped in the middle of reading it. *position is -1 when the run ended
// before quex was caught.
run_result run_changing(const std::vector<std::string>& args, const std::string& cwd,
                        const std::string& file, const std::function<void(long long)>& change,
                        long long* position)
{
    std::atomic<bool> done{false};
    *position = -1;
    std::thread helper([&] {
        const pid_t pid = wait_for_reader(file, &done);
        if (pid == 0)
            return;
        stop_and_wait(pid);
        *position = read_position(pid, file);
        if (*position >= 0)
            change(*position);
        kill(pid, SIGCONT);
    });
    const run_result r = run_target(QUEX_BINARY, args, cwd, 120);
    done = true;
    helper.join();
    testing::Test::RecordProperty("caught_at_byte", std::to_string(*position));
    return r;
}

// The search lists the folder when a pattern starts; an entry that is no
// longer a regular file when its turn comes is passed over, and nothing
// waits on the FIFO.
TEST(ChangingFile, BecomesAFifoAfterTheListing)
{
    temp_folder folder;
    const std::string big = folder.write("A.DAT", pattern_bytes(big_size));
    folder.write("B.DAT", "bbb");
    const std::string fifo = folder.path() + "/fifo.tmp";
    long long position;
    const run_result r = run_changing({"-nn", "*.dat"}, folder.path(), big,
                                      [&](long long) {
                                          ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
                                          ASSERT_EQ(rename(fifo.c_str(), (folder.path() + "/B.DAT").c_str()), 0);
                                      },
                                      &position);
    ASSERT_GE(position, 0) << "quex ended before it could be caught reading";
    EXPECT_RUN(r, md5_line(oracle_digest("md5sum", big), "A.DAT"), quiet_start, 0);
}

// A FIFO and a regular file take turns at one name while quex searches
// for it over and over. This guards against a hang and against any text
// but the file's line, the open message, or nothing (the search saw the
// FIFO); it does not promise to meet the race, and rarely does. The FIFO
// that takes the file's place between the search and the open is met on
// purpose by the fault run "a FIFO put in place of the file before the
// open" (tests/faults).
TEST(ChangingFile, FifoAndFileTakeTurnsUnderTheSearch)
{
    temp_folder folder;
    const std::string keep = folder.write("keep.reg", "the regular one\n");
    const std::string name = folder.path() + "/B.DAT";
    const std::string next = folder.path() + "/next.tmp";
    ASSERT_EQ(link(keep.c_str(), name.c_str()), 0);
    const std::string line = md5_line(oracle_digest("md5sum", keep), "B.DAT");

    std::atomic<bool> done{false};
    std::thread swapper([&] {
        for (bool fifo = true; !done.load(); fifo = !fifo) {
            if (fifo ? mkfifo(next.c_str(), 0644) : link(keep.c_str(), next.c_str()))
                continue;
            rename(next.c_str(), name.c_str());
        }
    });
    std::vector<std::string> args{"-nn"};
    const int patterns = 3000;
    args.insert(args.end(), patterns, "b.dat");
    const run_result r = run_target(QUEX_BINARY, args, folder.path(), 120);
    done = true;
    swapper.join();

    EXPECT_EQ(r.status, 0);
    int lines = 0;
    std::istringstream out(r.out);
    for (std::string l; std::getline(out, l); lines++)
        EXPECT_EQ(l + "\n", line);
    ASSERT_EQ(r.err.compare(0, quiet_start.size(), quiet_start), 0);
    std::istringstream err(r.err.substr(quiet_start.size()));
    int messages = 0;
    for (std::string l; std::getline(err, l);) {
        if (l == "quex: no files found to process")
            EXPECT_EQ(lines, 0);
        else
            EXPECT_EQ(l, "quex: error opening file B.DAT"), messages++;
    }
    testing::Test::RecordProperty("reports", lines);
    testing::Test::RecordProperty("open_refusals", messages);
}

}  // namespace
