// A run stopped by a signal while its report goes to a file leaves whole
// lines only: standard output leaves in blocks that end at line ends, so
// the file holds the first lines of the full run's report, each with its
// line end. The moments are random (a fixed seed) over the length of a
// full run of many small files; whatever the moment, the file must be
// such a prefix, which is what makes the test independent of the
// machine's speed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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

// Starts quex with args in folder, standard output into the file out and
// standard error into /dev/null, with SIGINT and SIGTERM at their default
// actions (a test run in the background may have them ignored). Its pid.
pid_t start_quex(const std::string& folder, const std::vector<std::string>& args, const std::string& out)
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
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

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

TEST(StoppedRun, ASignalAtAnyMomentLeavesTheFirstLinesWhole)
{
    temp_folder folder;
    // 3,000 files with names of many lengths, so that lines of many sizes
    // meet the blocks' edges.
    for (int i = 0; i < 3000; i++) {
        std::string name = "f";
        name += std::to_string(i);
        name.append(static_cast<std::size_t>(i * 7 % 61), 'n');
        folder.write("data/" + name, std::to_string(i));
    }

    const struct {
        const char* name;
        std::vector<std::string> args;
    } modes[] = {
        {"pipeline", {"data/*"}},
        {"-n", {"-n", "data/*"}},
    };
    std::mt19937 random(30);
    for (const auto& mode : modes) {
        const std::string full_file = folder.path() + "/full.txt";
        const auto started = std::chrono::steady_clock::now();
        const pid_t full = start_quex(folder.path(), mode.args, full_file);
        ASSERT_GT(full, 0);
        int status = 0;
        ASSERT_EQ(waitpid(full, &status, 0), full);
        const auto length = std::chrono::steady_clock::now() - started;
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << mode.name;
        const std::string report = read_whole_file(full_file);
        ASSERT_GT(report.size(), 3000u * 40);

        const auto span = std::chrono::duration_cast<std::chrono::microseconds>(length).count();
        std::uniform_int_distribution<long long> moment(0, span);
        int cut_short = 0;
        for (int trial = 0; trial < 16; trial++) {
            const int signal_number = trial % 2 == 0 ? SIGTERM : SIGINT;
            const std::string out = folder.path() + "/stopped.txt";
            const pid_t pid = start_quex(folder.path(), mode.args, out);
            ASSERT_GT(pid, 0);
            std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
            kill(pid, signal_number);
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            const std::string got = read_whole_file(out);
            const std::string where = std::string(mode.name) + ", trial " + std::to_string(trial) +
                                      ", signal " + std::to_string(signal_number);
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
        RecordProperty(std::string(mode.name) + "_stopped_inside", cut_short);
    }
}

}  // namespace
