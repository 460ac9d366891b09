// Large and many files, for real: a sparse file past 4 GiB, whose bit count
// needs its high word and whose size needs more than 32 bits, a folder of
// 20,000 files in one pattern, and the blocks in which a redirected report
// of many lines leaves. md5sum and OpenSSL's MD4 are the oracles.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// The whole output of a shell command; empty when it fails.
std::string command_output(const std::string& command)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return "";
    std::string text;
    char piece[65536];
    std::size_t n;
    while ((n = fread(piece, 1, sizeof piece, pipe)) > 0)
        text.append(piece, n);
    return pclose(pipe) == 0 ? text : "";
}

bool openssl_has_md4()
{
    return !command_output("printf abc | openssl dgst -provider legacy -provider default -md4 "
                           "2>/dev/null")
                .empty();
}

// 5 GiB of holes and then a few bytes: 2^32 bytes pass early, and the bit
// count passes 2^32 at 512 MiB and ends with 10 in its high word. Under an
// emulator, which digests some times slower, 4 GiB of holes keep both
// points: the size still needs 33 bits, and the count ends with 8 in its
// high word.
TEST(LargeFile, SparseFivePlusGibibytes)
{
    temp_folder folder;
    const std::string path = folder.path() + "/SPARSE.BIN";
    const std::string tail = "end of a sparse file";
    const off_t holes = off_t{under_emulator() ? 4 : 5} << 30;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), holes), static_cast<ssize_t>(tail.size()));
    close(fd);

    const bool with_md4 = openssl_has_md4();
    std::vector<std::string> args{"-nn", "-e", "sparse.bin"};
    if (with_md4)
        args.insert(args.end(), {"-4", "sparse.bin"});
    // Twice the whole file through the engines, perhaps under sanitizers.
    const run_result r = run_target(QUEX_BINARY, args, folder.path(), 900);
    EXPECT_EQ(r.err, quiet_start);
    EXPECT_EQ(r.status, 0);

    // The extended line shows the size whole; its time and date are the
    // file's, taken from the first one.
    const std::string md5_report = md5_line(oracle_digest("md5sum", path), "SPARSE.BIN");
    const std::string size_field = under_emulator() ? "  4,294,967,316  " : "  5,368,709,140  ";
    ASSERT_EQ(r.out.compare(0, md5_report.size() + size_field.size(), md5_report + size_field), 0)
        << r.out;
    const std::size_t extended_end = r.out.find("\n\n", md5_report.size());
    ASSERT_NE(extended_end, std::string::npos) << r.out;
    const std::string extended = r.out.substr(md5_report.size(), extended_end + 2 - md5_report.size());
    std::string expected = md5_report + extended;
    if (with_md4) {
        const std::string md4 =
            oracle_digest("openssl dgst -provider legacy -provider default -md4 -r", path);
        expected += md4_line(md4, "SPARSE.BIN");
        expected += extended;
    }
    EXPECT_EQ(r.out, expected);
}

// One pattern over 20,000 files: every one reported once, in byte order of
// the names, each with md5sum's digest.
TEST(ManyFiles, TwentyThousandInOnePattern)
{
    temp_folder folder;
    const std::string many = folder.make_folder("Many");
    const int count = 20000;
    for (int i = 0; i < count; i++) {
        char name[32];
        // Mixed case and lengths, so that byte order is not number order.
        std::snprintf(name, sizeof name, i % 3 ? "file-%d.dat" : "FILE-%d.DAT", i);
        const std::string content = std::to_string(i * 7919) + "\n";
        const int fd = open((many + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
        close(fd);
    }

    const std::string sums = command_output(
        "cd '" + many + "' && LC_ALL=C ls -1 | LC_ALL=C sort | tr '\\n' '\\0' | xargs -0 md5sum");
    ASSERT_FALSE(sums.empty());
    std::string expected;
    int lines = 0;
    for (std::size_t at = 0; at < sums.size(); lines++) {
        const std::size_t end = sums.find('\n', at);
        const std::string line = sums.substr(at, end - at);
        // md5sum: the digest, two blanks, the name.
        expected += md5_line(line.substr(0, 32), "MANY/" + line.substr(34));
        at = end + 1;
    }
    ASSERT_EQ(lines, count);

    const run_result r = run_target(QUEX_BINARY, {"-nn", "many/*"}, folder.path(), 300);
    EXPECT_RUN(r, expected, quiet_start, 0);
}

// Runs quex with its standard output on a pipe in packet mode, where each
// write stays a piece of its own (up to 4096 bytes) and each read gives one
// piece: the writes that quex made, in order. Standard error goes nowhere.
std::vector<std::string> writes_to_redirected_output(const std::vector<std::string>& args,
                                                     const std::string& cwd)
{
    int ends[2];
    if (pipe2(ends, O_DIRECT | O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe in packet mode";
        return {};
    }
    std::vector<std::string> words = target_command(QUEX_BINARY);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(ends[1], 1);
        dup2(null_fd, 2);
        if (chdir(cwd.c_str()) != 0)
            _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(ends[1]);
    std::vector<std::string> writes;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(under_emulator() ? 300 : 60);
    for (;;) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            ADD_FAILURE() << "the run did not end";
            break;
        }
        pollfd ready{ends[0], POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0)
            continue;
        char piece[65536];
        const ssize_t n = read(ends[0], piece, sizeof piece);
        if (n <= 0)
            break;
        writes.emplace_back(piece, static_cast<std::size_t>(n));
    }
    close(ends[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return writes;
}

// Redirected, the report leaves in blocks of 512 bytes, the last one
// holding what is left, rather than a write per line.
// Each block holds as many whole lines as 512 bytes take, and ends at a
// line end: a run stopped between two writes leaves no line cut.
TEST(ManyFiles, RedirectedReportLeavesInBlocksOfWholeLines)
{
    temp_folder folder;
    std::string expected;
    for (int i = 100; i < 300; i++) {
        const std::string name = std::string("f").append(std::to_string(i)).append(".dat");
        folder.write(name, "");
        expected += md5_line("d41d8cd98f00b204e9800998ecf8427e", name);
    }
    const std::vector<std::string> writes =
        writes_to_redirected_output({"-nn", "*.dat"}, folder.path());
    std::string joined;
    for (const std::string& piece : writes)
        joined += piece;
    EXPECT_EQ(joined, expected);
    // Lines of 49 bytes: ten to a block of 490, twenty blocks.
    const std::size_t line_size = expected.find('\n') + 1;
    ASSERT_EQ(line_size, 49u);
    ASSERT_EQ(writes.size(), 20u);
    for (std::size_t i = 0; i < writes.size(); i++) {
        EXPECT_EQ(writes[i].size(), 512 / line_size * line_size) << "write " << i;
        EXPECT_EQ(writes[i].back(), '\n') << "write " << i;
    }
}

// A line longer than two blocks (a path of 1,000 bytes) goes out in the fewest
// writes its length takes, from its start; the lines around it in blocks
// of whole lines.
TEST(ManyFiles, ALinePastTheBlockLeavesInTheFewestWrites)
{
    temp_folder folder;
    // Folder names upper-case, as the report prints them.
    std::string deep;
    for (char c = 'A'; c <= 'E'; c++)
        deep += std::string(200, c) + "/";
    deep.pop_back();
    std::string expected;
    for (int i = 10; i < 40; i++) {
        const std::string name = "D/f" + std::to_string(i) + ".dat";
        folder.write(name, "");
        expected += md5_line("d41d8cd98f00b204e9800998ecf8427e", name);
        if (i == 20) {
            folder.write("D/" + deep + "/x.dat", "");
            expected += md5_line("d41d8cd98f00b204e9800998ecf8427e", "D/" + deep + "/x.dat");
        }
    }
    std::vector<std::string> args = {"-nn"};
    for (int i = 10; i < 40; i++) {
        args.push_back("D/f" + std::to_string(i) + ".dat");
        if (i == 20)
            args.push_back("D/" + deep + "/x.dat");
    }
    const std::vector<std::string> writes = writes_to_redirected_output(args, folder.path());
    std::string joined;
    std::size_t cut_writes = 0;
    for (const std::string& piece : writes) {
        joined += piece;
        EXPECT_LE(piece.size(), 512u);
        if (piece.back() != '\n') {
            cut_writes++;
            EXPECT_EQ(piece.find('\n'), std::string::npos) << "a write ends inside a line after a whole one";
        }
    }
    EXPECT_EQ(joined, expected);
    const std::size_t long_line = md5_line("d41d8cd98f00b204e9800998ecf8427e", "D/" + deep + "/x.dat").size();
    ASSERT_GT(long_line, 1024u);
    EXPECT_EQ(cut_writes, long_line / 512);
}

}  // namespace
