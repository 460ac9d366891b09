// Helpers shared by the test programs: temporary folders, running a
// program with its streams captured, the texts of a run and the check of a
// whole run, byte patterns and hex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct run_result {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or 128 + signal number
};

// Runs program with args (argv[0] is program itself) in folder cwd, with
// standard input from /dev/null, and captures both output streams.
// A run that outlives timeout_seconds is killed and reported as signal 9.
run_result run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& cwd, int timeout_seconds = 60);

// POSIX: waits for the child process pid to end or, with WUNTRACED in
// options, to stop; a child that does neither within 20 seconds has not
// taken what it was sent, and is killed. Its status, or -1.
int wait_for_child(int pid, int options);

// The words that start a program built for the target, followed by its
// arguments: the emulator first in a cross build that has one (qemu-user),
// otherwise the program itself.
std::vector<std::string> target_command(const std::string& program);
// The shell text that runs a program built for the target: the text before
// it (such as "ulimit -n 6 &&"), then exec, the wrapper (such as
// "taskset -c 0"), the environment words through env where there are any,
// the target command and the arguments, each word quoted.
std::string shell_command(const std::string& before, const std::vector<std::string>& env,
                          const std::string& program, const std::vector<std::string>& args,
                          const std::string& wrapper = "");
// Whether the target's programs run under an emulator.
bool under_emulator();
// run_program for a program built for the target, through the emulator
// where there is one.
run_result run_target(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd, int timeout_seconds = 60);

// Runs the built quex.
run_result run_quex(const std::vector<std::string>& args, const std::string& cwd);

// What every run writes first to standard error.
extern const char* const startup_text;
// The processor lines of a run without "-n" or "-nn" on this host.
extern const char* const processor_text;
// What a run with "-nn" writes first to standard error: the start-up text
// and the processor line of a run that does not ask.
inline const std::string quiet_start = std::string(startup_text) + "Not checking processor type.\n\n";
// The last line of a run in which no pattern matched a file.
inline const std::string none_found = "quex: no files found to process\n";

// A report line: the digest in hex, the algorithm ("MD5" or "MD4") and the
// path as printed.
std::string report_line(const std::string& algorithm, const std::string& hex, const std::string& path);
std::string md5_line(const std::string& hex, const std::string& path);
std::string md4_line(const std::string& hex, const std::string& path);

// Checks a whole run byte for byte: its standard output, its standard
// error and its exit status, each reported on its own where it differs.
#define EXPECT_RUN(run, expected_out, expected_err, expected_status)      \
    do {                                                                  \
        const run_result& checked_run_ = (run);                           \
        EXPECT_EQ(checked_run_.out, expected_out) << "(standard output)"; \
        EXPECT_EQ(checked_run_.err, expected_err) << "(standard error)";  \
        EXPECT_EQ(checked_run_.status, expected_status) << "(status)";    \
    } while (0)

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes.
class temp_folder {
public:
    temp_folder();
    ~temp_folder();
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;

    const std::string& path() const { return path_; }
    // Writes a file (and the folders on its way) below the folder; returns
    // its full path.
    std::string write(const std::string& relative, const std::string& content) const;
    std::string make_folder(const std::string& relative) const;

private:
    std::string path_;
};

// Runs the built quex in folder as a user who is not root sees it: as
// nobody when the tests run as root, from a copy in folder/bin that nobody
// may start; as the user itself otherwise. POSIX only.
run_result quex_as_user(const temp_folder& folder, const std::vector<std::string>& args);

// n bytes of i mod 251: a period that no power-of-two block can hide in.
std::string pattern_bytes(std::size_t n);
std::string to_hex(const std::uint8_t* bytes, std::size_t n);
std::string read_whole_file(const std::string& path);
bool program_exists(const std::string& name);
// Makes every CR LF of text an LF; false when some LF came without its CR.
bool fold_line_ends(std::string* text);
// The first word that an oracle command prints for a file, such as
// "md5sum" or "openssl dgst -md4 -r"; empty when the command fails.
std::string oracle_digest(const std::string& command, const std::string& file);
