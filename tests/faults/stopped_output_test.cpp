// The report and the signals, at points that the fault double's gate
// holds the run at (QUEX_GATE_BEFORE_OPEN): a run whose report has begun
// still ends at once when it is told to, and a terminal shows each line as
// soon as it is written, not when a block is full.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

const std::string abc_md5 = "900150983cd24fb0d6963f7d28e17f72";

// Starts quex_faulty with env and args in cwd, with standard output on
// out_fd, standard error on /dev/null and every signal at its default
// action. Its pid, or -1.
pid_t start_faulty(const std::vector<std::string>& env, const std::vector<std::string>& args,
                   const std::string& cwd, int out_fd)
{
    std::vector<std::string> words{"/usr/bin/env"};
    words.insert(words.end(), env.begin(), env.end());
    const std::vector<std::string> faulty = target_command(QUEX_FAULTY);
    words.insert(words.end(), faulty.begin(), faulty.end());
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        for (int number = 1; number < NSIG; number++)
            signal(number, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const int null_in = open("/dev/null", O_RDONLY);
        const int null_out = open("/dev/null", O_WRONLY);
        dup2(null_in, 0);
        dup2(out_fd, 1);
        dup2(null_out, 2);
        if (chdir(cwd.c_str()) != 0)
            _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Waits up to 20 seconds for the file at path; false where it did not come.
bool wait_for_file(const std::string& path)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!exists(path)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The gate's variables for a run in folder, whose open number open waits.
std::vector<std::string> gate_at(const temp_folder& folder, int open)
{
    return {"QUEX_GATE_BEFORE_OPEN=" + std::to_string(open), "QUEX_GATE_REACHED=" + folder.path() + "/reached",
            "QUEX_GATE_OPENED=" + folder.path() + "/opened"};
}

TEST(StoppedOutput, ASignalEndsARunWhoseReportHasBegun)
{
    // 40 files: the report of the first 39, some 2,300 bytes, has gone out
    // in several blocks when the run waits at the gate before the last.
    temp_folder files;
    for (int i = 0; i < 40; i++)
        files.write("data/file" + std::to_string(100 + i) + ".txt", "abc");
    const struct {
        const char* name;
        bool pipe;
        std::vector<std::string> args;
    } rows[] = {
        {"a file", false, {"-n", "data/*"}},
        {"a pipe", true, {"-n", "data/*"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        temp_folder gate;
        const std::string out_file = gate.path() + "/out.txt";
        int ends[2] = {-1, -1};
        if (row.pipe)
            ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        else
            ends[1] = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(ends[1], 0);
        const pid_t pid = start_faulty(gate_at(gate, 40), row.args, files.path(), ends[1]);
        close(ends[1]);
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(wait_for_file(gate.path() + "/reached"));
        kill(pid, SIGTERM);
        const int status = wait_for_child(pid, 0);
        EXPECT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
        std::string got;
        if (row.pipe) {
            char piece[4096];
            ssize_t n;
            while ((n = read(ends[0], piece, sizeof piece)) > 0)
                got.append(piece, static_cast<std::size_t>(n));
            close(ends[0]);
        } else {
            got = read_whole_file(out_file);
        }
        // Whole lines, and some of them out before the stop.
        EXPECT_GT(got.size(), 512u);
        EXPECT_TRUE(got.empty() || got.back() == '\n') << got;
    }
}

TEST(StoppedOutput, ATerminalShowsEachLineAsItComes)
{
    temp_folder files;
    files.write("a.txt", "abc");
    files.write("b.txt", "abc");
    temp_folder gate;
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    termios mode{};
    tcgetattr(slave, &mode);
    cfmakeraw(&mode);
    tcsetattr(slave, TCSANOW, &mode);

    // The run waits before its second open, with the first file's line
    // written: the terminal must show it then.
    const pid_t pid = start_faulty(gate_at(gate, 2), {"-n", "a.txt", "b.txt"}, files.path(), slave);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(wait_for_file(gate.path() + "/reached"));
    const std::string first = md5_line(abc_md5, "a.txt");
    std::string shown;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (shown.size() < first.size() && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{master, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0)
            continue;
        char piece[4096];
        const ssize_t n = read(master, piece, sizeof piece);
        if (n > 0)
            shown.append(piece, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(shown, first) << "before the run went on";
    const int opened = open((gate.path() + "/opened").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    close(opened);
    const int status = wait_for_child(pid, 0);
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    close(slave);
    close(master);
}

}  // namespace
