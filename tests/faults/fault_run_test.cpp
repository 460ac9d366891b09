// Every failure of the file services, injected into quex_faulty, end to
// end: both streams byte for byte, the exit status, and the order of
// reports and messages as they interleave on a terminal. Digests of files
// that were read only in part are checked by md5sum (or OpenSSL's MD4) over
// a file that holds exactly the bytes read.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

constexpr std::size_t chunk = 57344;
// Four reads: three whole chunks and a tail that ends off a block edge.
constexpr std::size_t big_size = 3 * chunk + 100;

const std::string md4_oracle = "openssl dgst -provider legacy -provider default -md4 -r";

std::vector<std::string> with_env(const std::vector<std::string>& env,
                                  const std::vector<std::string>& args)
{
    std::vector<std::string> all = env;
    const std::vector<std::string> faulty = target_command(QUEX_FAULTY);
    all.insert(all.end(), faulty.begin(), faulty.end());
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

run_result run_faulty(const std::vector<std::string>& env, const std::vector<std::string>& args,
                      const std::string& cwd)
{
    return run_program("/usr/bin/env", with_env(env, args), cwd, 60);
}

// Runs quex_faulty with both of its streams on one terminal in raw mode.
// There quex writes unbuffered, so the text shows reports and messages in
// the order in which they were written. A shell prints a marker with the
// exit status after quex has ended; since a terminal keeps the order of
// what is written to it, the marker says that all of quex's text is in.
struct terminal_result {
    std::string text;
    int status = -1;
};

terminal_result run_on_terminal(const std::vector<std::string>& env,
                                const std::vector<std::string>& args, const std::string& cwd)
{
    terminal_result result;
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        ADD_FAILURE() << "no terminal: " << std::strerror(errno);
        return result;
    }
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode{};
    tcgetattr(slave, &mode);
    cfmakeraw(&mode);
    tcsetattr(slave, TCSANOW, &mode);

    std::vector<std::string> all{"/bin/sh", "-c", "\"$@\"; printf '\\n@@end %d@@' $?", "sh",
                                 "/usr/bin/env"};
    const std::vector<std::string> rest = with_env(env, args);
    all.insert(all.end(), rest.begin(), rest.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        const int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        if (chdir(cwd.c_str()) != 0)
            _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The slave stays open here too, so that the text is not lost when the
    // child's side closes before everything has been read.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const std::string marker = "\n@@end ";
    std::size_t at;
    while ((at = result.text.find(marker)) == std::string::npos ||
           result.text.find("@@", at + marker.size()) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            ADD_FAILURE() << "the run did not end: " << result.text;
            break;
        }
        pollfd ready{master, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0)
            continue;
        char piece[4096];
        const ssize_t n = read(master, piece, sizeof piece);
        if (n > 0)
            result.text.append(piece, static_cast<std::size_t>(n));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(slave);
    close(master);
    if (at != std::string::npos) {
        result.status = std::atoi(result.text.c_str() + at + marker.size());
        result.text.resize(at);
    }
    return result;
}

// One event of a run, in the order in which it is written.
enum event_kind {
    report_line,
    extended_lines,
    read_error,
    open_error,
    close_error,
    none_found,
    no_memory,  // file: the pattern whose search found no memory
};

struct event {
    event_kind kind;
    const char* file;
    long bytes_read;  // for report_line: -1 for the whole file
};

struct fault_case {
    const char* name;
    std::vector<std::string> env;
    std::vector<std::string> args;
    int algorithm;
    std::vector<event> events;
};

class fixture_folder {
public:
    fixture_folder()
    {
        contents_["A.DAT"] = pattern_bytes(big_size);
        contents_["B.DAT"] = std::string(1000, 'b');
        contents_["C.DAT"] = pattern_bytes(chunk + 1).substr(1);
        // One fixed time for every fixture: the extended lines of two
        // folders written a second apart must still be the same.
        const timespec times[2] = {{800000000, 0}, {800000000, 0}};
        for (const auto& [name, bytes] : contents_)
            utimensat(AT_FDCWD, files_.write(name, bytes).c_str(), times, 0);
    }
    const std::string& path() const { return files_.path(); }

    // The oracle's digest of the first bytes_read bytes of the file.
    std::string digest(const char* file, long bytes_read, int algorithm) const
    {
        std::string bytes = contents_.at(file);
        if (bytes_read >= 0)
            bytes.resize(static_cast<std::size_t>(bytes_read));
        const std::string held = oracle_.write("held", bytes);
        const std::string hex = oracle_digest(algorithm == 4 ? md4_oracle : "md5sum", held);
        EXPECT_EQ(hex.size(), 32u) << "no oracle digest for " << file;
        return hex;
    }

private:
    temp_folder files_;
    temp_folder oracle_;  // outside the folder that the patterns search
    std::map<std::string, std::string> contents_;
};

// The extended lines that a run without faults writes after the report
// line of the file: they are not under test here, only where they stand.
std::string extended_text(const fixture_folder& folder, const char* file)
{
    const run_result clean = run_faulty({}, {"-nn", "-e", file}, folder.path());
    const std::size_t line_end = clean.out.find('\n');
    return line_end == std::string::npos ? "" : clean.out.substr(line_end + 1);
}

// The start of a run without "-nn" on this machine: the start-up texts and
// the processor lines, as a run that finds nothing writes them.
std::string machine_start()
{
    temp_folder empty;
    const run_result r = run_faulty({}, {"nothing.dat"}, empty.path());
    const std::string none = "quex: no files found to process\n";
    EXPECT_GE(r.err.size(), none.size());
    return r.err.substr(0, r.err.size() - none.size());
}

// The rows run with "-nn", the path that takes one file at a time. The
// same row runs without it through the pipeline, and must give the same
// texts in the same order: with one worker of one lane, which reads the
// files one after another, so that every fault falls on the call it falls
// on one at a time; and where a row fails every call of its kind, so that
// the order of the calls does not matter, with one worker of sixteen
// lanes, files side by side.
enum run_path { one_at_a_time, one_lane, sixteen_lanes };

void check_case(const fault_case& c, run_path path)
{
    SCOPED_TRACE(c.name);
    const bool lanes = path != one_at_a_time;
    fixture_folder folder;
    std::string out;
    // "-nn", so that no processor line depends on the machine.
    std::string err = lanes ? machine_start() : quiet_start;
    std::vector<std::string> args;
    for (const std::string& a : c.args)
        if (!lanes || a != "-nn")
            args.push_back(a);
    std::vector<std::string> env = c.env;
    if (path == sixteen_lanes) {
        // One worker, so that the three files share its lanes.
        env.push_back("QUEX_LANES=16");
        env.push_back("QUEX_WORKERS=1");
    }
    std::string merged = err;
    int status = 0;
    for (const event& e : c.events) {
        const std::string file = e.file ? e.file : "";
        std::string text;
        bool on_err = true;
        switch (e.kind) {
        case report_line:
            text = ::report_line("MD" + std::to_string(c.algorithm),
                                 folder.digest(e.file, e.bytes_read, c.algorithm), file);
            on_err = false;
            break;
        case extended_lines:
            text = extended_text(folder, e.file);
            on_err = false;
            break;
        case read_error:
        case close_error:
            text = "quex: error reading file " + file + "\n";
            break;
        case open_error:
            text = "quex: error opening file " + file + "\n";
            break;
        case none_found:
            text = "quex: no files found to process\n";
            break;
        case no_memory:
            text = "quex: out of memory searching " + file + "\n";
            status = 2;
            break;
        }
        (on_err ? err : out) += text;
        merged += text;
    }

    // Each run gets fresh files: a fault may leave a fixture changed.
    const fixture_folder apart_folder;
    const run_result apart = run_faulty(env, args, apart_folder.path());
    EXPECT_RUN(apart, out, err, status);

    const fixture_folder together_folder;
    const terminal_result together = run_on_terminal(env, args, together_folder.path());
    EXPECT_EQ(together.text, merged);
    EXPECT_EQ(together.status, status);
}

const long whole = -1;

const fault_case fault_cases[] = {
    {"read fails on the first chunk", {"QUEX_FAIL_READ=1"}, {"-nn", "*.dat"}, 5,
     {{read_error, "A.DAT", 0}, {report_line, "A.DAT", 0}, {report_line, "B.DAT", whole},
      {report_line, "C.DAT", whole}}},
    {"read fails on a middle chunk", {"QUEX_FAIL_READ=2"}, {"-nn", "*.dat"}, 5,
     {{read_error, "A.DAT", 0}, {report_line, "A.DAT", chunk}, {report_line, "B.DAT", whole},
      {report_line, "C.DAT", whole}}},
    {"read fails on the last chunk", {"QUEX_FAIL_READ=4"}, {"-nn", "*.dat"}, 5,
     {{read_error, "A.DAT", 0}, {report_line, "A.DAT", 3 * chunk}, {report_line, "B.DAT", whole},
      {report_line, "C.DAT", whole}}},
    {"read fails on the only chunk of the next file", {"QUEX_FAIL_READ=5"}, {"-nn", "*.dat"}, 5,
     {{report_line, "A.DAT", whole}, {read_error, "B.DAT", 0}, {report_line, "B.DAT", 0},
      {report_line, "C.DAT", whole}}},
    {"MD4 read fails on a middle chunk", {"QUEX_FAIL_READ=3"}, {"-nn", "-4", "*.dat"}, 4,
     {{read_error, "A.DAT", 0}, {report_line, "A.DAT", 2 * chunk}, {report_line, "B.DAT", whole},
      {report_line, "C.DAT", whole}}},
    {"end test fails before any read", {"QUEX_FAIL_AT_EOF=1"}, {"-nn", "*.dat"}, 5,
     {{read_error, "A.DAT", 0}, {report_line, "A.DAT", 0}, {report_line, "B.DAT", whole},
      {report_line, "C.DAT", whole}}},
    {"end test fails after some reads", {"QUEX_FAIL_AT_EOF=3"}, {"-nn", "*.dat"}, 5,
     {{read_error, "A.DAT", 0}, {report_line, "A.DAT", 2 * chunk}, {report_line, "B.DAT", whole},
      {report_line, "C.DAT", whole}}},
    // All bytes were read, but the end was never confirmed.
    {"end test fails after the last read", {"QUEX_FAIL_AT_EOF=5"}, {"-nn", "*.dat"}, 5,
     {{read_error, "A.DAT", 0}, {report_line, "A.DAT", whole}, {report_line, "B.DAT", whole},
      {report_line, "C.DAT", whole}}},
    {"MD4 end test fails before any read", {"QUEX_FAIL_AT_EOF=1"}, {"-nn", "-4", "b.dat"}, 4,
     {{read_error, "B.DAT", 0}, {report_line, "B.DAT", 0}}},
    {"close fails", {"QUEX_FAIL_CLOSE=1"}, {"-nn", "*.dat"}, 5,
     {{report_line, "A.DAT", whole}, {close_error, "A.DAT", 0}, {report_line, "B.DAT", whole},
      {report_line, "C.DAT", whole}}},
    {"close fails with extended lines", {"QUEX_FAIL_CLOSE=2"}, {"-nn", "-e", "*.dat"}, 5,
     {{report_line, "A.DAT", whole}, {extended_lines, "A.DAT", 0}, {report_line, "B.DAT", whole},
      {extended_lines, "B.DAT", 0}, {close_error, "B.DAT", 0}, {report_line, "C.DAT", whole},
      {extended_lines, "C.DAT", 0}}},
    // The only file opened fails to close: it still counts, so the run does
    // not end with the no-files message.
    {"close fails on the only file", {"QUEX_FAIL_CLOSE=*"}, {"-nn", "b.dat"}, 5,
     {{report_line, "B.DAT", whole}, {close_error, "B.DAT", 0}}},
    {"read and close fail on one file", {"QUEX_FAIL_READ=1", "QUEX_FAIL_CLOSE=1"},
     {"-nn", "-e", "a.dat"}, 5,
     {{read_error, "A.DAT", 0}, {report_line, "A.DAT", 0}, {extended_lines, "A.DAT", 0},
      {close_error, "A.DAT", 0}}},
    {"open fails for every match", {"QUEX_FAIL_OPEN=*"}, {"-nn", "*.dat", "b.dat"}, 5,
     {{open_error, "A.DAT", 0}, {open_error, "B.DAT", 0}, {open_error, "C.DAT", 0},
      {open_error, "B.DAT", 0}, {none_found, nullptr, 0}}},
    {"open fails for one match", {"QUEX_FAIL_OPEN=2"}, {"-nn", "-e", "*.dat"}, 5,
     {{report_line, "A.DAT", whole}, {extended_lines, "A.DAT", 0}, {open_error, "B.DAT", 0},
      {report_line, "C.DAT", whole}, {extended_lines, "C.DAT", 0}}},
    {"find_first fails", {"QUEX_FAIL_FIND_FIRST=1"}, {"-nn", "*.dat", "c.dat"}, 5,
     {{report_line, "C.DAT", whole}}},
    {"find_first fails for every pattern", {"QUEX_FAIL_FIND_FIRST=*"}, {"-nn", "*.dat", "b.dat"}, 5,
     {{none_found, nullptr, 0}}},
    // A search that could not be made is not a pattern that matched
    // nothing: the run says so, goes on, and ends with status 2.
    {"a search finds no memory", {"QUEX_NO_MEMORY_FOR_FIND=1"}, {"-nn", "*.dat", "c.dat"}, 5,
     {{no_memory, "*.dat", 0}, {report_line, "C.DAT", whole}}},
    {"every search finds no memory", {"QUEX_NO_MEMORY_FOR_FIND=*"}, {"-nn", "a.dat", "b.dat"}, 5,
     {{no_memory, "a.dat", 0}, {no_memory, "b.dat", 0}, {none_found, nullptr, 0}}},
    // After the files of the patterns before it, which may still be read
    // when the search fails.
    {"a search after files finds no memory", {"QUEX_NO_MEMORY_FOR_FIND=2"},
     {"-nn", "*.dat", "b.dat", "c.dat"}, 5,
     {{report_line, "A.DAT", whole}, {report_line, "B.DAT", whole}, {report_line, "C.DAT", whole},
      {no_memory, "b.dat", 0}, {report_line, "C.DAT", whole}}},
    {"find_next fails in the middle of a folder", {"QUEX_FAIL_FIND_NEXT=1"},
     {"-nn", "*.dat", "c.dat"}, 5,
     {{report_line, "A.DAT", whole}, {report_line, "C.DAT", whole}}},
    {"find_next fails after the second entry", {"QUEX_FAIL_FIND_NEXT=2"},
     {"-nn", "*.dat", "c.dat"}, 5,
     {{report_line, "A.DAT", whole}, {report_line, "B.DAT", whole},
      {report_line, "C.DAT", whole}}},
    {"a short read in the middle", {"QUEX_SHORT_READ=2"}, {"-nn", "*.dat"}, 5,
     {{report_line, "A.DAT", whole}, {report_line, "B.DAT", whole}, {report_line, "C.DAT", whole}}},
    {"every read short", {"QUEX_SHORT_READ=*", "QUEX_SHORT_READ_BYTES=4099"}, {"-nn", "*.dat"}, 5,
     {{report_line, "A.DAT", whole}, {report_line, "B.DAT", whole}, {report_line, "C.DAT", whole}}},
    {"MD4 with every read short", {"QUEX_SHORT_READ=*", "QUEX_SHORT_READ_BYTES=1"},
     {"-nn", "-4", "b.dat", "c.dat"}, 4,
     {{report_line, "B.DAT", whole}, {report_line, "C.DAT", whole}}},
    // A read after a short one still fails where it is told to: the bytes
    // of the short read are in the digest.
    {"a short read then a failed one", {"QUEX_SHORT_READ=1", "QUEX_FAIL_READ=2"},
     {"-nn", "a.dat"}, 5,
     {{read_error, "A.DAT", 0}, {report_line, "A.DAT", 1000}}},
    // Another program cuts the file between the end test and the read, so
    // that the read gives nothing: the end test that follows finds the end,
    // and the file was read to it. At the reader's position, behind it, and
    // ahead of it (where the read gives the rest up to the cut).
    {"cut to the reader's position before a read",
     {"QUEX_TRUNCATE_BEFORE_READ=2", "QUEX_TRUNCATE_TO=57344"}, {"-nn", "*.dat"}, 5,
     {{report_line, "A.DAT", chunk}, {report_line, "B.DAT", whole}, {report_line, "C.DAT", whole}}},
    {"cut behind the reader before a read",
     {"QUEX_TRUNCATE_BEFORE_READ=3", "QUEX_TRUNCATE_TO=1000"}, {"-nn", "*.dat"}, 5,
     {{report_line, "A.DAT", 2 * chunk}, {report_line, "B.DAT", whole}, {report_line, "C.DAT", whole}}},
    {"MD4 cut to nothing before the first read",
     {"QUEX_TRUNCATE_BEFORE_READ=1"}, {"-nn", "-4", "a.dat", "b.dat"}, 4,
     {{report_line, "A.DAT", 0}, {report_line, "B.DAT", whole}}},
    {"cut ahead of the reader before a read",
     {"QUEX_TRUNCATE_BEFORE_READ=2", "QUEX_TRUNCATE_TO=58344"}, {"-nn", "a.dat"}, 5,
     {{report_line, "A.DAT", chunk + 1000}}},
    // A read that gives nothing where the size says more is left: the file
    // did not give what it holds.
    {"an empty read short of the size", {"QUEX_EMPTY_READ=2"}, {"-nn", "*.dat"}, 5,
     {{read_error, "A.DAT", 0}, {report_line, "A.DAT", chunk}, {report_line, "B.DAT", whole},
      {report_line, "C.DAT", whole}}},
    // C.DAT is one chunk long: after its one read the end test finds the
    // end, and no second read is made that could fail.
    {"a file of one chunk is read once", {"QUEX_FAIL_READ=2"}, {"-nn", "c.dat"}, 5,
     {{report_line, "C.DAT", whole}}},
    // Another program puts a FIFO where the search found a file: the file
    // that the search found, and opened as it found it, is the one read,
    // and nothing waits for a writer.
    {"a FIFO put in place of the file before the open", {"QUEX_FIFO_BEFORE_OPEN=2"},
     {"-nn", "*.dat"}, 5,
     {{report_line, "A.DAT", whole}, {report_line, "B.DAT", whole}, {report_line, "C.DAT", whole}}},
};

void PrintTo(const fault_case& c, std::ostream* os)
{
    *os << c.name;
}

class FaultRun : public testing::TestWithParam<fault_case> {};

TEST_P(FaultRun, WritesTheRightTextsInTheRightOrder)
{
    check_case(GetParam(), one_at_a_time);
}

TEST_P(FaultRun, ThroughThePipelineWritesWhatOneAtATimeWrites)
{
    check_case(GetParam(), one_lane);
}

class FaultRunSideBySide : public testing::TestWithParam<fault_case> {};

TEST_P(FaultRunSideBySide, InSixteenLanesWritesWhatOneAtATimeWrites)
{
    check_case(GetParam(), sixteen_lanes);
}

// The rows whose faults fall on every call of their kind ("*"), besides
// the values that say how.
std::vector<fault_case> order_free_cases()
{
    std::vector<fault_case> rows;
    for (const fault_case& c : fault_cases) {
        bool every = true;
        for (const std::string& e : c.env) {
            const bool value = e.rfind("QUEX_SHORT_READ_BYTES=", 0) == 0;
            every = every && (value || e.substr(e.size() - 2) == "=*");
        }
        if (every)
            rows.push_back(c);
    }
    return rows;
}

std::string case_name(const testing::TestParamInfo<fault_case>& info)
{
    std::string name;
    bool upper = true;
    for (const char* p = info.param.name; *p; p++) {
        if (!std::isalnum(static_cast<unsigned char>(*p))) {
            upper = true;
            continue;
        }
        name += upper && *p >= 'a' && *p <= 'z' ? static_cast<char>(*p - 'a' + 'A') : *p;
        upper = false;
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultRun, testing::ValuesIn(fault_cases), case_name);
INSTANTIATE_TEST_SUITE_P(Faults, FaultRunSideBySide, testing::ValuesIn(order_free_cases()), case_name);

// The double must not change a run that it is not told to fail: the same
// streams as the shipped quex.
TEST(FaultDouble, WithoutFaultsRunsLikeQuex)
{
    fixture_folder folder;
    const std::vector<std::string> args{"-nn", "-e", "*.dat", "-4", "nothing.*", "A.DAT"};
    const run_result faulty = run_faulty({}, args, folder.path());
    const run_result shipped = run_target(QUEX_BINARY, args, folder.path(), 60);
    EXPECT_EQ(faulty.out, shipped.out);
    EXPECT_EQ(faulty.err, shipped.err);
    EXPECT_EQ(faulty.status, shipped.status);
}

// Another program appends to the file between an end test and the read
// that follows it: the end tests after that read see the new size, so the
// file is read to its new end. Before the first read of a file shorter
// than a chunk, and before a middle read.
TEST(FaultDouble, AFileThatGrowsWhileReadIsReadToItsNewEnd)
{
    const struct {
        const char* env;
        std::size_t size;
    } rows[] = {
        {"QUEX_GROW_BEFORE_READ=1", 1000},
        {"QUEX_GROW_BEFORE_READ=2", big_size},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.env);
        temp_folder folder;
        temp_folder oracle;
        const std::string original = pattern_bytes(row.size);
        folder.write("GROWS.DAT", original);
        const std::string grown = original + std::string(100000, 'g');
        const std::string hex = oracle_digest("md5sum", oracle.write("grown", grown));
        ASSERT_EQ(hex.size(), 32u);
        const run_result r = run_faulty({row.env, "QUEX_GROW_BY=100000"}, {"-nn", "grows.dat"},
                                        folder.path());
        EXPECT_EQ(read_whole_file(folder.path() + "/GROWS.DAT"), grown);
        EXPECT_RUN(r, md5_line(hex, "GROWS.DAT"), quiet_start, 0);
    }
}

// An empty file is never read: every read failing changes nothing. (Files
// of /proc that say they are empty are read; an ordinary one is not.)
TEST(FaultDouble, AnEmptyFileIsNeverRead)
{
    temp_folder folder;
    folder.write("EMPTY.DAT", "");
    const run_result r = run_faulty({"QUEX_FAIL_READ=*"}, {"-nn", "empty.dat", "-4", "empty.dat"},
                                    folder.path());
    EXPECT_RUN(r,
               " d41d8cd98f00b204e9800998ecf8427e  MD5  EMPTY.DAT\n"
               " 31d6cfe0d16ae931b73c59d7e0c089c0  MD4  EMPTY.DAT\n",
               quiet_start, 0);
}

}  // namespace

// A folder that changes between two patterns of one run is listed again:
// a file added is found by the next pattern that names it, and a file
// removed is not found. The folder is first left alone for longer than the
// step of any file system's clock, so that its listing is one that the run
// keeps and takes again while the folder stays as it was.
TEST(BetweenPatterns, AChangedFolderIsListedAgain)
{
    temp_folder folder;
    folder.write("a.dat", "abc");
    folder.write("gone.dat", "abc");
    sleep(4);
    const run_result r = run_faulty(
        {"QUEX_ADD_BEFORE_FIND=3", "QUEX_ADD_PATH=" + folder.path() + "/New.dat",
         "QUEX_REMOVE_BEFORE_FIND=5", "QUEX_REMOVE_PATH=" + folder.path() + "/gone.dat"},
        {"-nn", "a.dat", "new.dat", "new.dat", "gone.dat", "gone.dat", "a.dat"}, folder.path());
    const std::string abc = "900150983cd24fb0d6963f7d28e17f72";
    EXPECT_RUN(r,
               md5_line(abc, "a.dat") + md5_line(abc, "New.dat") + md5_line(abc, "gone.dat") +
                   md5_line(abc, "a.dat"),
               quiet_start, 0);
}
