// A run stopped by a signal leaves whole lines only, and it stops whatever
// its reader does.
//
// Whole lines: standard output leaves in blocks that end at line ends, and
// a line longer than a block in one piece, so the file or pipe holds the
// first lines of the full run's report, each with its line end. The
// moments are random (a fixed seed) over the length of a full run;
// whatever the moment, the output must be such a prefix, which is what
// makes the test independent of the machine's speed. Lines of hundreds and
// thousands of bytes (deep trees of long names) meet the blocks' edges in
// every write.
//
// A reader that stops reading: the run waits for it, and a signal that
// ends a program, or Ctrl+Z's SIGTSTP, must still reach the run at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

extern char** environ;

namespace {

// The signals that a test sends, at their default actions in quex (a test
// run in the background may have some of them ignored).
const int sent_signals[] = {SIGTERM, SIGINT, SIGHUP, SIGTSTP, SIGCONT};

// Starts quex with args in folder, standard output to out_fd and standard
// error into /dev/null. Its pid, or -1.
pid_t start_quex(const std::string& folder, const std::vector<std::string>& args, int out_fd)
{
    std::vector<std::string> words = target_command(QUEX_BINARY);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int number : sent_signals)
        sigaddset(&defaults, number);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // A process group of its own, whose parent (the test) is in another:
    // the system drops a SIGTSTP sent to a group that no parent outside it
    // could wake again, as where the test itself runs under ctest.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    // The child's working folder: posix_spawn has no portable action for
    // it, so the parent's is changed around the spawn.
    char here[4096];
    pid_t pid = -1;
    if (getcwd(here, sizeof here) != nullptr && chdir(folder.c_str()) == 0) {
        if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ) != 0)
            pid = -1;
        if (chdir(here) != 0)
            pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

// Where a run's report goes: a file, or a pipe that the test reads to its
// end as the run writes.
enum sink_kind { to_file, to_pipe };

// Runs quex into the sink and sends it signal_number after delay_us (none
// where signal_number is 0). The report, and the status in *status.
std::string run_into(sink_kind sink, const std::string& folder, const std::vector<std::string>& args,
                     int signal_number, long long delay_us, int* status)
{
    *status = -1;
    int out_fd = -1;
    int read_fd = -1;
    const std::string out_file = folder + "/stopped.txt";
    if (sink == to_file) {
        out_fd = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    } else {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) == 0) {
            read_fd = ends[0];
            out_fd = ends[1];
        }
    }
    if (out_fd < 0) {
        ADD_FAILURE() << "no sink";
        return "";
    }
    const pid_t pid = start_quex(folder, args, out_fd);
    close(out_fd);
    if (pid < 0) {
        ADD_FAILURE() << "quex did not start";
        if (read_fd >= 0)
            close(read_fd);
        return "";
    }
    std::thread signaller;
    if (signal_number != 0)
        signaller = std::thread([=] {
            std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
            kill(pid, signal_number);
        });
    std::string got;
    if (read_fd >= 0) {
        char piece[65536];
        ssize_t n;
        while ((n = read(read_fd, piece, sizeof piece)) != 0) {
            if (n > 0)
                got.append(piece, static_cast<std::size_t>(n));
            else if (errno != EINTR)
                break;
        }
        close(read_fd);
    }
    if (signaller.joinable())
        signaller.join();
    if (waitpid(pid, status, 0) != pid)
        ADD_FAILURE() << "no status";
    if (sink == to_file)
        got = read_whole_file(out_file);
    return got;
}

// Files of names of many lengths, so that lines of many sizes meet the
// blocks' edges: 3,000 in data/, with lines of 40 to 110 bytes.
void write_short_named(const temp_folder& folder)
{
    for (int i = 0; i < 3000; i++) {
        std::string name = "f";
        name += std::to_string(i);
        name.append(static_cast<std::size_t>(i * 7 % 61), 'n');
        folder.write("data/" + name, std::to_string(i));
    }
}

// Two trees of folders with names of 240 bytes, 2 and 12 deep, 300 files
// each, with names of 1 to 200 bytes: lines of about 520 to 3,200 bytes.
void write_long_named(const temp_folder& folder, std::vector<std::string>* patterns)
{
    for (const int depth : {2, 12}) {
        std::string deep = "deep" + std::to_string(depth);
        for (int level = 0; level < depth; level++)
            deep += "/" + std::string(240, static_cast<char>('a' + level));
        for (int i = 0; i < 300; i++) {
            std::string name = std::to_string(i);
            name.append(static_cast<std::size_t>(i * 37 % 197), 'x');
            folder.write(deep + "/" + name, std::to_string(i));
        }
        patterns->push_back(deep + "/*");
    }
}

TEST(StoppedRun, ASignalAtAnyMomentLeavesTheFirstLinesWhole)
{
    temp_folder folder;
    write_short_named(folder);
    std::vector<std::string> long_patterns;
    write_long_named(folder, &long_patterns);
    std::vector<std::string> long_lines_n{"-n"};
    long_lines_n.insert(long_lines_n.end(), long_patterns.begin(), long_patterns.end());

    const struct {
        const char* name;
        std::vector<std::string> args;
    } modes[] = {
        {"short lines", {"data/*"}},
        {"short lines, -n", {"-n", "data/*"}},
        {"long lines", long_patterns},
        {"long lines, -n", long_lines_n},
    };
    const struct {
        const char* name;
        sink_kind kind;
    } sinks[] = {
        {"file", to_file},
        {"pipe", to_pipe},
    };
    const int stops[] = {SIGTERM, SIGINT, SIGHUP};
    std::mt19937 random(30);
    for (const auto& mode : modes) {
        for (const auto& sink : sinks) {
            const auto started = std::chrono::steady_clock::now();
            int status = 0;
            const std::string report = run_into(sink.kind, folder.path(), mode.args, 0, 0, &status);
            const auto length = std::chrono::steady_clock::now() - started;
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << mode.name << ", " << sink.name;
            ASSERT_GT(report.size(), 100000u);

            const auto span = std::chrono::duration_cast<std::chrono::microseconds>(length).count();
            std::uniform_int_distribution<long long> moment(0, span);
            int cut_short = 0;
            for (int trial = 0; trial < 12; trial++) {
                const int signal_number = stops[trial % 3];
                const std::string got =
                    run_into(sink.kind, folder.path(), mode.args, signal_number, moment(random), &status);
                const std::string where = std::string(mode.name) + ", " + sink.name + ", trial " +
                                          std::to_string(trial) + ", signal " + std::to_string(signal_number);
                if (WIFSIGNALED(status)) {
                    EXPECT_EQ(WTERMSIG(status), signal_number) << where;
                    if (got.size() < report.size())
                        cut_short++;
                } else {
                    EXPECT_EQ(got, report) << where;
                }
                EXPECT_EQ(report.compare(0, got.size(), got), 0) << where << ": not the full run's first bytes";
                EXPECT_TRUE(got.empty() || got.back() == '\n')
                    << where << ": ends inside a line, " << got.size() << " bytes";
            }
            // How many moments fell inside the run depends on the machine's
            // load: recorded, not asserted.
            RecordProperty(std::string(mode.name) + ", " + sink.name + ": stopped inside", cut_short);
        }
    }
}

// Starts quex into a pipe of the smallest size that the system gives (a
// page), which the test does not read, and waits until the pipe holds its
// first bytes: the run then soon waits on its reader, with most of its
// report to come. The pid, with the pipe's reading end in *read_fd.
pid_t start_stalled(const std::string& folder, const std::vector<std::string>& args, int* read_fd)
{
    *read_fd = -1;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    fcntl(ends[1], F_SETPIPE_SZ, 4096);
    const pid_t pid = start_quex(folder, args, ends[1]);
    close(ends[1]);
    *read_fd = ends[0];
    if (pid < 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int held = 0;
    while ((ioctl(ends[0], FIONREAD, &held) != 0 || held == 0) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // A moment more, for the write that finds no room to begin: the test
    // passes where the signal comes before it too, but the wait that the
    // signal must break is then not tried.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return pid;
}

TEST(StoppedRun, ASignalEndsARunWhoseReaderHasStoppedReading)
{
    temp_folder folder;
    write_short_named(folder);
    std::vector<std::string> long_patterns;
    write_long_named(folder, &long_patterns);
    int status = 0;
    const std::string report = run_into(to_file, folder.path(), {"-n", "data/*"}, 0, 0, &status);
    const std::string long_report = run_into(to_file, folder.path(), long_patterns, 0, 0, &status);
    const struct {
        const char* name;
        std::vector<std::string> args;
        const std::string* report;
        int signal_number;
    } rows[] = {
        {"SIGTERM", {"data/*"}, &report, SIGTERM},
        {"SIGINT", {"data/*"}, &report, SIGINT},
        {"SIGHUP", {"data/*"}, &report, SIGHUP},
        {"SIGTERM, -n", {"-n", "data/*"}, &report, SIGTERM},
        {"SIGTERM, long lines", long_patterns, &long_report, SIGTERM},
        {"SIGINT, long lines", long_patterns, &long_report, SIGINT},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int read_fd = -1;
        const pid_t pid = start_stalled(folder.path(), row.args, &read_fd);
        ASSERT_GT(pid, 0);
        kill(pid, row.signal_number);
        status = wait_for_child(pid, 0);
        EXPECT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == row.signal_number)
            << "status " << status;
        // What the pipe took is the report's beginning; where the reader
        // took no more, a line may stay unfinished.
        std::string got;
        char piece[65536];
        ssize_t n;
        while ((n = read(read_fd, piece, sizeof piece)) > 0)
            got.append(piece, static_cast<std::size_t>(n));
        close(read_fd);
        EXPECT_EQ(row.report->compare(0, got.size(), got), 0) << "not the full run's first bytes";
    }
}

TEST(StoppedRun, CtrlZStopsARunWhoseReaderHasStoppedReading)
{
    temp_folder folder;
    write_short_named(folder);
    for (const auto& args : {std::vector<std::string>{"data/*"}, std::vector<std::string>{"-n", "data/*"}}) {
        SCOPED_TRACE(args[0]);
        int read_fd = -1;
        const pid_t pid = start_stalled(folder.path(), args, &read_fd);
        ASSERT_GT(pid, 0);
        kill(pid, SIGTSTP);
        int status = wait_for_child(pid, WUNTRACED);
        EXPECT_TRUE(status != -1 && WIFSTOPPED(status) && WSTOPSIG(status) == SIGTSTP) << "status " << status;
        if (status != -1) {
            // Woken again, it waits on as before, and ends when asked.
            kill(pid, SIGCONT);
            kill(pid, SIGTERM);
            status = wait_for_child(pid, 0);
            EXPECT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
        }
        close(read_fd);
    }
}

}  // namespace
