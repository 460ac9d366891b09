/*
 * Runs programs and gathers their output, keeps fixture folders on disk, and asks shell tools for
 * digests to compare with. The helpers that run quex build a list of words and end in run_program,
 * which forks, reads both output pipes under a deadline and turns the wait status into one number.
 * The emulator that the build may name goes in front of the program through target_command, which
 * shell_command shares. Variables in the environment can replace the binary that run_quex starts.
 */
#include "test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;


run_result run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& cwd, int timeout_seconds)
{
    // Close-on-exec keeps the original pipe ends out of the started program; the copies that dup2
    // makes on 1 and 2 stay open there.
    int out_pipe[2];
    int err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");

    // The pointers borrow from program and args, so both must stay unchanged until the child has
    // called execv.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // The folder changes before execv, so a relative program path is looked up from cwd. _exit
        // leaves alone the stdio buffers copied from the parent, which exit would write a second
        // time.
        if (chdir(cwd.c_str()) != 0)
            _exit(126);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // While the parent holds a write end, read never reports the end of the stream and the loop
    // would run into its deadline.
    close(out_pipe[1]);
    close(err_pipe[1]);

    run_result result;
    // Both pipes are polled together: reading one to its end first could block for ever on a child
    // that has filled the other.
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_streams = 2;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    bool killed = false;
    while (open_streams > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        const int ready = poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char chunk[65536];
            const ssize_t n = read(fds[i].fd, chunk, sizeof chunk);
            if (n > 0) {
                sinks[i]->append(chunk, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // End of stream and a real read error both retire the stream. poll skips an entry
                // whose descriptor is -1, and the loop ends when both are retired.
                close(fds[i].fd);
                fds[i].fd = -1;
                open_streams--;
            }
        }
    }
    // Only a timeout leaves descriptors open here.
    for (auto& f : fds)
        if (f.fd >= 0)
            close(f.fd);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The timeout decides before the wait status does, so a killed run always reports 128 + 9 =
    // 137.
    if (killed)
        result.status = 128 + SIGKILL;
    else if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.status = 128 + WTERMSIG(status);
    return result;
}

#ifndef QUEX_EMULATOR
#define QUEX_EMULATOR ""
#endif

bool under_emulator()
{
    return *QUEX_EMULATOR != '\0';
}

std::vector<std::string> target_command(const std::string& program)
{
    if (under_emulator())
        return {QUEX_EMULATOR, program};
    return {program};
}

// before and wrapper go in unquoted, for the shell to interpret; the other words stand in single
// quotes and so must contain none themselves. exec makes the command take over the shell's
// process, so its process id stays the same. With before "ulimit -n 6 &&", program /b/quex and
// argument -n, the text ends in '/b/quex' '-n'.
std::string shell_command(const std::string& before, const std::vector<std::string>& env,
                          const std::string& program, const std::vector<std::string>& args,
                          const std::string& wrapper)
{
    std::string command = before + " exec " + wrapper;
    if (!env.empty())
        command += " /usr/bin/env";
    for (const std::string& word : env)
        command += " '" + word + "'";
    for (const std::string& word : target_command(program))
        command += " '" + word + "'";
    for (const std::string& a : args)
        command += " '" + a + "'";
    return command;
}

// The time limit guards against a run that hangs; an emulated run is
// slower, so its limit is larger.
run_result run_target(const std::string& program, const std::vector<std::string>& args,
                      const std::string& cwd, int timeout_seconds)
{
    // The default of 60 seconds becomes 300.
    if (under_emulator())
        timeout_seconds *= 5;
    std::vector<std::string> words = target_command(program);
    words.insert(words.end(), args.begin(), args.end());
    // run_program adds argv[0] itself, so the first word must leave the list or the program would
    // see it twice.
    const std::string first = words.front();
    words.erase(words.begin());
    return run_program(first, words, cwd, timeout_seconds);
}

// QUEX_TEST_BINARY names another quex to test (such as a Windows build),
// QUEX_TEST_EMULATOR a program to run it with (such as wine), and
// QUEX_TEST_CRLF=1 says that its newlines are CR LF: they are checked and
// folded to LF, so the same expectations hold on both systems.
run_result run_quex(const std::vector<std::string>& args, const std::string& cwd)
{
    const char* binary = std::getenv("QUEX_TEST_BINARY");
    const char* emulator = std::getenv("QUEX_TEST_EMULATOR");
    const char* crlf = std::getenv("QUEX_TEST_CRLF");
    const std::string quex = binary && *binary ? binary : QUEX_BINARY;
    run_result result;
    // This path calls run_program directly: the emulator must be a path, as execv does not search
    // PATH, and the limit stays at 60 seconds.
    if (emulator && *emulator) {
        std::vector<std::string> with_binary{quex};
        with_binary.insert(with_binary.end(), args.begin(), args.end());
        result = run_program(emulator, with_binary, cwd);
    } else {
        result = run_target(quex, args, cwd);
    }
    if (crlf && std::string(crlf) == "1") {
        // Both calls come before the test, so that a failure in the first cannot leave the second
        // stream unfolded.
        const bool out_ok = fold_line_ends(&result.out);
        const bool err_ok = fold_line_ends(&result.err);
        if (!out_ok || !err_ok)
            result.err += "[test harness: a newline without CR]\n";
    }
    return result;
}

temp_folder::temp_folder()
{
    const char* base = std::getenv("TMPDIR");
    // mkdtemp overwrites the six X in place, hence the mutable string. An empty TMPDIR counts as
    // unset.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/quex-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    // Tests may run quex as another user, who must reach the fixtures.
    chmod(path_.c_str(), 0755);
}

// Every call takes an error code, so cleaning up does not throw out of the destructor.
temp_folder::~temp_folder()
{
    std::error_code ignored;
    // Fixtures may have taken away permissions; give them back first.
    for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // is_directory follows links, so links are left out; otherwise the change could reach a
        // folder outside this one. The rights come back before the iterator steps into the folder.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path_, ignored);
}

// relative must not be absolute, since joining an absolute path would drop the temporary folder.
// An existing file is replaced.
std::string temp_folder::write(const std::string& relative, const std::string& content) const
{
    const fs::path full = fs::path(path_) / relative;
    fs::create_directories(full.parent_path());
    std::ofstream file(full, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!file)
        throw std::runtime_error("cannot write " + full.string());
    return full.string();
}

std::string temp_folder::make_folder(const std::string& relative) const
{
    const fs::path full = fs::path(path_) / relative;
    fs::create_directories(full);
    return full.string();
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_whole_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool program_exists(const std::string& name)
{
    const std::string command = "command -v " + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// command is unquoted so that it can carry options; file is quoted and must hold no single quote.
std::string oracle_digest(const std::string& command, const std::string& file)
{
    const std::string line = command + " '" + file + "' 2>/dev/null";
    FILE* pipe = popen(line.c_str(), "r");
    if (pipe == nullptr)
        return "";
    char word[256] = {0};
    const int got = std::fscanf(pipe, "%255s", word);
    // pclose stands first so that it runs whatever fscanf read. A command that prints a word and
    // then fails still gives an empty result.
    if (pclose(pipe) != 0 || got != 1)
        return "";
    return word;
}

run_result quex_as_user(const temp_folder& folder, const std::vector<std::string>& args)
{
    if (geteuid() != 0)
        return run_quex(args, folder.path());
    // The copy lies where the other user can reach it. chmod sets the exact modes, which the umask
    // would otherwise narrow, and adds the execute right that a written file lacks.
    const std::string copy = folder.write("bin/quex", read_whole_file(QUEX_BINARY));
    chmod(copy.c_str(), 0755);
    chmod((folder.path() + "/bin").c_str(), 0755);
    // Root's supplementary groups must go too, or they could still grant access that the test
    // expects to be refused.
    std::vector<std::string> all = {"--reuid=65534", "--regid=65534", "--clear-groups"};
    for (const std::string& word : target_command(copy))
        all.push_back(word);
    all.insert(all.end(), args.begin(), args.end());
    return run_program("/usr/bin/setpriv", all, folder.path());
}

// Asks every 10 milliseconds without blocking, so the deadline holds. The result is the raw wait
// status, to be read with WIFEXITED, WIFSTOPPED and the like.
int wait_for_child(int pid, int options)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t got = waitpid(pid, &status, WNOHANG | options);
        if (got == pid)
            return status;
        if (got < 0)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // SIGKILL ends a stopped child as well, and the blocking wait then reaps it so that no zombie
    // stays.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}
