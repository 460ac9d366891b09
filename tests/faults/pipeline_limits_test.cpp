// The pipeline at the limits a system or a parent process sets: few
// descriptors, threads that cannot start, a narrow affinity mask, and
// descriptors numbered past the platform layer's first table. Each run is
// checked against the run that takes one file at a time ("-nn"), and each
// has a short time limit, so that a run that hangs fails rather than
// stalls the suite. The counts of thread starts and of open descriptors
// come from quex_faulty (QUEX_THREAD_LOG, QUEX_DESCRIPTOR_LOG).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// A hang shows as a kill at this many seconds; every run here takes well
// under one on a busy machine.
constexpr int run_limit = 20;

const std::string lanes_start = std::string(startup_text) + processor_text;

std::string file_bytes(std::size_t size, unsigned number)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; i++)
        bytes[i] = static_cast<char>((i * 7 + 13 * number) % 253);
    return bytes;
}

// count files F00.DAT... of size bytes each.
void write_files(const temp_folder& folder, int count, std::size_t size)
{
    for (int i = 0; i < count; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "F%02d.DAT", i);
        folder.write(name, file_bytes(size, static_cast<unsigned>(i)));
    }
}

// Runs program under /bin/sh with the shell text before it (such as
// "ulimit -n 6 &&") and the environment words, in cwd.
run_result run_with(const std::string& program, const std::vector<std::string>& env, const std::string& before,
                    const std::vector<std::string>& args, const std::string& cwd, const std::string& wrapper = "")
{
    return run_program("/bin/sh", {"-c", shell_command(before, env, program, args, wrapper)}, cwd, run_limit);
}

std::string after_start(const std::string& text, const std::string& start)
{
    EXPECT_EQ(text.substr(0, start.size()), start);
    return text.substr(0, start.size()) == start ? text.substr(start.size()) : text;
}

void expect_same(const run_result& lanes, const run_result& serial)
{
    EXPECT_EQ(lanes.out, serial.out) << "(standard output)";
    EXPECT_EQ(after_start(lanes.err, lanes_start), after_start(serial.err, quiet_start)) << "(standard error)";
    EXPECT_EQ(lanes.status, serial.status) << "(status)";
}

// Whether quex's workers may each take a table of descriptors of their
// own here: the system gives a thread a descriptor of the process's (and
// the build is not ThreadSanitizer's, under which they share one).
bool own_tables_here()
{
#if defined(SYS_pidfd_open) && defined(SYS_pidfd_getfd) && !defined(__SANITIZE_THREAD__)
    const int process = static_cast<int>(syscall(SYS_pidfd_open, getpid(), 0));
    if (process < 0)
        return false;
    const int copy = static_cast<int>(syscall(SYS_pidfd_getfd, process, process, 0));
    close(process);
    if (copy < 0)
        return false;
    close(copy);
    return true;
#else
    return false;
#endif
}

std::vector<std::string> lines_of(const std::string& path)
{
    std::vector<std::string> lines;
    const std::string text = access(path.c_str(), F_OK) == 0 ? read_whole_file(path) : "";
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// The runner of the tests may leave descriptors of its own open across
// exec; under a limit of a few descriptors those would leave the run none.
void close_descriptors_on_exec()
{
    for (int fd = 3; fd < 1024; fd++) {
        const int flags = fcntl(fd, F_GETFD);
        if (flags != -1)
            fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

// Under six descriptors the first file is open and held back, unread, when
// the second one's open finds none left: the wait for a file to close must
// hand the held one over first, or it waits for ever. Where it is the next
// pattern's search that finds none, no second file has come yet and no
// worker has room: the main thread digests the held file itself, and no
// thread starts.
TEST(PipelineLimits, TheFileHeldBackIsHandedOverWhenDescriptorsRunOut)
{
    close_descriptors_on_exec();
    const temp_folder folder;
    write_files(folder, 3, 100000);
    folder.write("sub/F00.DAT", file_bytes(100000, 7));
    const temp_folder logs;
    // With no_thread the run is to start none: the fault double logs each
    // start, and one that finds no descriptor for its line ends the run.
    const struct {
        const char* name;
        std::vector<std::string> args;
        long lines;
        bool no_thread;
    } cases[] = {
        {"the second file's open", {"*"}, 3, false},
        {"the next pattern's search", {"F00.DAT", "sub/*"}, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> serial_args = c.args;
        serial_args.insert(serial_args.begin(), "-nn");
        const run_result serial = run_with(QUEX_BINARY, {}, "ulimit -n 6 &&", serial_args, folder.path());
        EXPECT_EQ(serial.status, 0);
        EXPECT_EQ(std::count(serial.out.begin(), serial.out.end(), '\n'), c.lines) << serial.err;
        const std::string log = logs.path() + "/threads.log";
        std::vector<std::string> faulty_env{"QUEX_LANES=8"};
        if (c.no_thread)
            faulty_env.push_back("QUEX_THREAD_LOG=" + log);
        for (const auto& [program, env] : std::vector<std::pair<std::string, std::vector<std::string>>>{
                 {QUEX_BINARY, {}}, {QUEX_FAULTY, faulty_env}}) {
            SCOPED_TRACE(program);
            expect_same(run_with(program, env, "ulimit -n 6 &&", c.args, folder.path()), serial);
        }
        if (c.no_thread) {
            EXPECT_EQ(lines_of(log), std::vector<std::string>{});
        }
    }
}

// Where no thread can start, the main thread digests every file itself:
// each file it took back from the pipeline is no longer open, so that the
// open-file limit (sixty-four files for four workers of sixteen lanes)
// never stops the run; and one failed start is enough to know. Where the
// first worker started and the next cannot, the first carries on alone,
// and no start is tried again. One worker is no thread at all: the main
// thread runs its lanes.
TEST(PipelineLimits, AThreadStartThatFailsIsNotTriedAgain)
{
    const temp_folder folder;
    write_files(folder, 100, 70000);
    const temp_folder logs;
    const run_result serial = run_with(QUEX_BINARY, {}, "", {"-nn", "*"}, folder.path());
    std::string all_but_first;
    // Built by appending: g++ 12 warns wrongly on "," + std::to_string(n).
    for (int call = 2; call <= 32; call++)
        all_but_first.append(call > 2 ? "," : "").append(std::to_string(call));
    const struct {
        const char* name;
        std::vector<std::string> env;
        std::vector<std::string> starts;
    } cases[] = {
        {"one worker, whose lanes the main thread runs",
         {"QUEX_LANES=16", "QUEX_WORKERS=1", "QUEX_FAIL_THREAD_START=*"},
         {}},
        // Planned workers open the files: the entries taken for them before
        // the first start fails, and every one after, open on the main
        // thread.
        {"no thread starts where workers were to open",
         {"QUEX_LANES=16", "QUEX_WORKERS=4", "QUEX_FAIL_THREAD_START=*"},
         {"failed"}},
        {"only the first thread starts",
         {"QUEX_LANES=16", "QUEX_WORKERS=4", "QUEX_FAIL_THREAD_START=" + all_but_first},
         {"started", "failed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string log = logs.path() + "/" + c.name;
        std::vector<std::string> env = c.env;
        env.push_back("QUEX_THREAD_LOG=" + log);
        expect_same(run_with(QUEX_FAULTY, env, "", {"*"}, folder.path()), serial);
        EXPECT_EQ(lines_of(log), c.starts);
    }
}

// The threads a run starts: none for a run of one file, however large,
// none on one processor of the affinity mask (the main thread runs the
// lanes), and never more than the processors of the mask.
TEST(PipelineLimits, ThreadsStartAsTheFilesAndTheProcessorsAllow)
{
    const temp_folder folder;
    write_files(folder, 40, 300000);
    const temp_folder logs;
    const std::string serial_args = "-nn";
    {
        SCOPED_TRACE("one file");
        const std::string log = logs.path() + "/one.log";
        const run_result serial = run_with(QUEX_BINARY, {}, "", {"-nn", "F07.DAT"}, folder.path());
        expect_same(run_with(QUEX_FAULTY, {"QUEX_LANES=8", "QUEX_THREAD_LOG=" + log}, "", {"F07.DAT"},
                             folder.path()),
                    serial);
        EXPECT_EQ(lines_of(log), std::vector<std::string>{});
    }
    {
        SCOPED_TRACE("one file in each of two patterns, the second matching nothing");
        const std::string log = logs.path() + "/two.log";
        const run_result serial = run_with(QUEX_BINARY, {}, "", {"-nn", "F07.DAT", "none*"}, folder.path());
        expect_same(run_with(QUEX_FAULTY, {"QUEX_LANES=8", "QUEX_THREAD_LOG=" + log}, "", {"F07.DAT", "none*"},
                             folder.path()),
                    serial);
        EXPECT_EQ(lines_of(log), std::vector<std::string>{});
    }
    if (!program_exists("taskset"))
        GTEST_SKIP() << "taskset (util-linux) is not installed";
    // The first two processors this process may run on.
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE && allowed.size() < 2; cpu++)
        if (CPU_ISSET(static_cast<std::size_t>(cpu), &set))
            allowed.push_back(cpu);
    const run_result serial = run_with(QUEX_BINARY, {}, "", {"-nn", "*"}, folder.path());
    for (std::size_t count = 1; count <= allowed.size(); count++) {
        SCOPED_TRACE("forty files on " + std::to_string(count) + " processors of the mask");
        const std::string log = logs.path() + "/mask" + std::to_string(count) + ".log";
        std::string cpus = std::to_string(allowed[0]);
        if (count == 2)
            cpus.append(",").append(std::to_string(allowed[1]));
        expect_same(run_with(QUEX_FAULTY, {"QUEX_LANES=8", "QUEX_REAL_PROCESSORS=1", "QUEX_THREAD_LOG=" + log},
                             "", {"*"}, folder.path(), "taskset -c " + cpus),
                    serial);
        EXPECT_EQ(lines_of(log), std::vector<std::string>(count == 1 ? 0 : 2, "started"));
    }
}

// At most twice the lanes in open files, the one that the search opens
// ahead of its turn included: two workers of sixteen lanes keep at most
// sixty-four open beside the descriptors that the run of one file at a
// time holds. Files of seven chunks take turns in the lanes, and wait for
// them open, so that more files than lanes are open.
TEST(PipelineLimits, AtMostTwiceTheLanesAreOpen)
{
    const temp_folder folder;
    write_files(folder, 100, 400000);
    const temp_folder logs;
    const std::string serial_log = logs.path() + "/serial.log";
    const std::string lanes_log = logs.path() + "/lanes.log";
    const run_result serial =
        run_with(QUEX_FAULTY, {"QUEX_DESCRIPTOR_LOG=" + serial_log}, "", {"-nn", "*"}, folder.path());
    expect_same(run_with(QUEX_FAULTY, {"QUEX_LANES=16", "QUEX_WORKERS=2", "QUEX_DESCRIPTOR_LOG=" + lanes_log}, "",
                         {"*"}, folder.path()),
                serial);
    const std::vector<std::string> serial_peaks = lines_of(serial_log);
    const std::vector<std::string> lanes_peaks = lines_of(lanes_log);
    ASSERT_FALSE(serial_peaks.empty());
    ASSERT_FALSE(lanes_peaks.empty());
    // One at a time: the folder's descriptors and one file. The workers'
    // descriptors are counted in their tables where each has its own:
    // each then holds standard input, output and error, the way to the
    // main thread's table and the folder besides the files in its lanes.
    const long one_file = std::atol(serial_peaks.back().c_str());
    const long per_worker_table = own_tables_here() ? 5 : 0;
    EXPECT_LE(std::atol(lanes_peaks.back().c_str()), one_file - 1 + 2 * 32 + 2 * per_worker_table);
    // And more files than one worker's lanes are open, or the count says
    // nothing.
    EXPECT_GT(std::atol(lanes_peaks.back().c_str()), one_file - 1 + 16 + 2 * per_worker_table);
}

// A worker that holds more files than lanes lets them take turns, chunk by
// chunk: files of many chunks and of lengths that end within a block, in
// turn in and out of four lanes beside two waiting, and in and out of one
// lane (which lets none wait), each digested whole.
TEST(PipelineLimits, FilesTakingTurnsInTheLanesAreDigestedWhole)
{
    const temp_folder folder;
    for (int i = 0; i < 9; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "T%02d.DAT", i);
        folder.write(name, file_bytes(57344 * static_cast<std::size_t>(2 + i % 4) + 63 * static_cast<std::size_t>(i),
                                      static_cast<unsigned>(i)));
    }
    const run_result serial = run_with(QUEX_FAULTY, {}, "", {"-nn", "*"}, folder.path());
    for (const char* lanes : {"QUEX_LANES=4", "QUEX_LANES=1"}) {
        SCOPED_TRACE(lanes);
        expect_same(run_with(QUEX_FAULTY, {lanes, "QUEX_WORKERS=1"}, "", {"*"}, folder.path()), serial);
        expect_same(run_with(QUEX_FAULTY, {lanes, "QUEX_WORKERS=2"}, "", {"-4", "*"}, folder.path()),
                    run_with(QUEX_FAULTY, {}, "", {"-nn", "-4", "*"}, folder.path()));
    }
}

// What a worker is handed, an open file or the entry that it is to open,
// and the promises around it: the folder it was found in replaced while
// its file is in flight (the next pattern's search sees the new folder,
// the file in flight is still the old one's), and files that change while
// the lanes read them. Sixteen lanes of one worker (the main thread's,
// handed open files) and of two (threads that open the entries) hold the
// first pattern's files in flight while the second is searched.
TEST(PipelineLimits, WhatAWorkerIsHandedHoldsWhileTheTreeChanges)
{
    const temp_folder folder;
    for (int i = 0; i < 20; i++) {
        char name[16];
        std::snprintf(name, sizeof name, "d/F%02d.DAT", i);
        folder.write(name, file_bytes(200000 + 1000 * static_cast<std::size_t>(i), static_cast<unsigned>(i)));
        std::snprintf(name, sizeof name, "e/F%02d.DAT", i);
        folder.write(name, file_bytes(150000, 100 + static_cast<unsigned>(i)));
    }
    const struct {
        const char* name;
        std::vector<std::string> env;
        std::vector<std::string> args;
    } cases[] = {
        {"the folder replaced before the second pattern",
         {"QUEX_RENAME_BEFORE_FIND=2", "QUEX_RENAMES=d old e d"},
         {"d/*", "d/*"}},
        {"every file cut to one chunk before each read",
         {"QUEX_TRUNCATE_BEFORE_READ=*", "QUEX_TRUNCATE_TO=57344"},
         {"d/*", "-4", "e/F1*"}},
        {"every read gives nothing short of the size", {"QUEX_EMPTY_READ=*"}, {"-e", "d/*"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each run starts from the same tree: the copy is made anew, with
        // the times of the files kept, so that the extended lines of the
        // two runs agree however far apart the copies are made.
        const temp_folder run_folder;
        const std::string copy = "cp -Rp '" + folder.path() + "/d' '" + folder.path() + "/e' '" +
                                 run_folder.path() + "/' &&";
        std::vector<std::string> serial_args = c.args;
        serial_args.insert(serial_args.begin(), "-nn");
        const run_result serial = run_with(QUEX_FAULTY, c.env, copy, serial_args, run_folder.path());
        EXPECT_EQ(serial.status, 0);
        for (const char* workers : {"QUEX_WORKERS=1", "QUEX_WORKERS=2"}) {
            SCOPED_TRACE(workers);
            const temp_folder lanes_folder;
            const std::string lanes_copy = "cp -Rp '" + folder.path() + "/d' '" + folder.path() + "/e' '" +
                                           lanes_folder.path() + "/' &&";
            std::vector<std::string> env = c.env;
            env.push_back("QUEX_LANES=16");
            env.push_back(workers);
            const run_result lanes = run_with(QUEX_FAULTY, env, lanes_copy, c.args, lanes_folder.path());
            EXPECT_EQ(lanes.out, serial.out) << "(standard output)";
            EXPECT_EQ(after_start(lanes.err, lanes_start), after_start(serial.err, quiet_start))
                << "(standard error)";
            EXPECT_EQ(lanes.status, serial.status) << "(status)";
        }
    }
}

// A parent may leave thousands of descriptors open: past the first 4,096
// the files whose size the kernel makes up (/proc, /sys) still end where
// their reads end, as with few open.
TEST(PipelineLimits, MadeUpSizesPastDescriptorFourThousand)
{
    if (!program_exists("md5sum"))
        GTEST_SKIP() << "md5sum is not installed";
    std::vector<std::string> paths;
    std::string expected;
    for (const char* path : {"/proc/version", "/proc/sys/kernel/ostype", "/sys/devices/system/cpu/online"}) {
        if (access(path, R_OK) != 0)
            continue;
        std::string printed = path;
        for (std::size_t i = 0; i < printed.rfind('/'); i++)
            printed[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(printed[i])));
        expected += md5_line(oracle_digest("md5sum", path), printed);
        paths.push_back(path);
    }
    if (paths.empty())
        GTEST_SKIP() << "no /proc or /sys";
    constexpr int held_to = 4400;
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < held_to + 64)
        GTEST_SKIP() << "the hard limit of descriptors is below " << held_to + 64;
    const rlimit before = limit;
    limit.rlim_cur = held_to + 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    // Descriptors 3 to held_to, left open across exec as a careless
    // parent leaves them.
    std::vector<int> held;
    const int null_fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(null_fd, 0);
    for (int fd = 3; fd <= held_to; fd++) {
        if (fcntl(fd, F_GETFD) != -1)
            continue;
        if (dup2(null_fd, fd) == fd)
            held.push_back(fd);
    }
    const temp_folder folder;
    for (const char* serial : {"-nn", ""}) {
        SCOPED_TRACE(serial[0] != '\0' ? "one file at a time" : "the pipeline");
        std::vector<std::string> args;
        if (serial[0] != '\0')
            args.push_back(serial);
        args.insert(args.end(), paths.begin(), paths.end());
        const run_result r = run_target(QUEX_BINARY, args, folder.path(), run_limit);
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(r.err.find("quex: error"), std::string::npos) << r.err;
        EXPECT_EQ(r.status, 0);
    }
    for (int fd : held)
        close(fd);
    close(null_fd);
    setrlimit(RLIMIT_NOFILE, &before);
}

}  // namespace
