// quex.exe's pipeline against the path that takes one file at a time
// ("-nn"), under wine: many files of sizes at the edges of a block (64
// bytes) and of a chunk (57,344 bytes), files whose sizes are made up
// (Linux's /proc and /sys through drive Z:) opened while many others are
// open, messages between the report lines, and both algorithms. Each
// stream apart and both in one file must be byte for byte those of "-nn",
// after the start-up texts, which differ.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

constexpr std::size_t chunk = 57344;

// Bytes of a file of its own: the pattern shifts with the file's number,
// so that a digest given to the wrong file shows.
std::string file_bytes(std::size_t size, unsigned number)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; i++)
        bytes[i] = static_cast<char>((i + 41 * number) % 251);
    return bytes;
}

// Every edge of a block and of a chunk, then sizes from a fixed seed.
std::vector<std::size_t> edge_sizes()
{
    std::vector<std::size_t> sizes{0, 1, 55, 56, 63, 64, 65, 119, 120, 127, 128, 16384, 16385,
                                   chunk - 1, chunk, chunk + 1, 2 * chunk - 1, 2 * chunk, 2 * chunk + 1,
                                   7 * chunk + 63};
    std::uint32_t state = 2027;
    for (int i = 0; i < 40; i++) {
        state = state * 1103515245u + 12345u;
        sizes.push_back((state >> 8) % 400000);
    }
    return sizes;
}

// A cross build names quex.exe by its Unix path; under wine that lies on
// drive Z:.
std::string windows_path(std::string path)
{
    if (!path.empty() && path[0] == '/')
        path = "Z:" + path;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// Runs quex.exe in cwd with both streams into the file log, as
// "> log 2>&1" does; what the file holds, with CR LF folded.
std::string run_into_one_file(const std::vector<std::string>& args, const std::string& cwd,
                              const std::string& log)
{
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    const HANDLE sink = CreateFileA(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    const HANDLE input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                     OPEN_EXISTING, 0, nullptr);
    if (sink == INVALID_HANDLE_VALUE || input == INVALID_HANDLE_VALUE)
        return "[test harness: cannot make " + log + "]";
    const char* binary = std::getenv("QUEX_TEST_BINARY");
    const std::string program = windows_path(binary != nullptr && *binary != '\0' ? binary : QUEX_BINARY);
    std::string command_line = "\"" + program + "\"";
    for (const std::string& a : args)
        command_line += a.find(' ') == std::string::npos ? " " + a : " \"" + a + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = sink;
    startup.hStdError = sink;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessA(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, cwd.c_str(), &startup, &process);
    CloseHandle(sink);
    CloseHandle(input);
    if (!started)
        return "[test harness: quex.exe did not start]";
    WaitForSingleObject(process.hProcess, 120000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    std::string text = read_whole_file(log);
    if (!fold_line_ends(&text))
        text += "[test harness: a newline without CR]\n";
    return text;
}

struct run_texts {
    std::string out;
    std::string err;
    std::string both;
    int status = -1;
};

std::string cut_start(const std::string& text, const std::string& start)
{
    EXPECT_EQ(text.substr(0, start.size()), start);
    return text.substr(0, start.size()) == start ? text.substr(start.size()) : text;
}

run_texts run_both_ways(const std::vector<std::string>& args, const std::string& cwd, const std::string& log,
                        const std::string& start)
{
    const run_result apart = run_quex(args, cwd);
    run_texts texts;
    texts.out = apart.out;
    texts.err = cut_start(apart.err, start);
    texts.status = apart.status;
    texts.both = cut_start(run_into_one_file(args, cwd, log), start);
    return texts;
}

void expect_same(const run_texts& lanes, const run_texts& serial)
{
    EXPECT_EQ(lanes.out, serial.out) << "(standard output)";
    EXPECT_EQ(lanes.err, serial.err) << "(standard error)";
    EXPECT_EQ(lanes.both, serial.both) << "(both streams in one file)";
    EXPECT_EQ(lanes.status, serial.status) << "(status)";
}

TEST(PipelineOnWindows, ManyFilesGiveWhatOneAtATimeGives)
{
    // The files of /proc and /sys say they hold 0 bytes or a page. Each
    // comes after large files that are still open, so that it is opened
    // while many files are, and again among the small files.
    if (GetFileAttributesA("Z:\\proc\\version") == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "no Linux /proc on drive Z: (not under wine)";
    std::vector<std::string> made_up;
    for (const char* path : {"Z:\\proc\\version", "Z:\\proc\\self\\mem",
                             "Z:\\sys\\devices\\system\\cpu\\online",
                             "Z:\\proc\\sys\\kernel\\ostype"})
        if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES)
            made_up.push_back(path);

    temp_folder tree;
    unsigned number = 0;
    for (; number < 8; number++)
        tree.write("BIG" + std::to_string(number) + ".DAT",
                   file_bytes(3 * 1024 * 1024 + 17 * number, number));
    for (std::size_t size : edge_sizes()) {
        char name[32];
        std::snprintf(name, sizeof name, number % 3 == 2 ? "sub\\F%03u.B" : "F%03u.DAT", number);
        tree.write(name, file_bytes(size, number));
        number++;
    }
    // A file held open for writing is refused: messages stand between
    // the report lines.
    const std::string held_path = tree.write("F025.DAT", file_bytes(3000, 999));
    const HANDLE held = CreateFileA(held_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    std::vector<std::string> args{"BIG*.DAT"};
    args.insert(args.end(), made_up.begin(), made_up.end());
    for (const char* a : {"*.DAT", "-4", "sub\\*", "BIG*.DAT"})
        args.push_back(a);
    args.insert(args.end(), made_up.begin(), made_up.end());
    for (const char* a : {"*.dat", "-5", "sub\\F00*", "nothing.*", "F02?.DAT"})
        args.push_back(a);
    args.insert(args.end(), made_up.begin(), made_up.end());

    // The extended lines too, over the ordinary files alone: a file of
    // /proc/self is as old as the process that reads it.
    const std::vector<std::string> extended_args{"-e", "BIG*.DAT", "*.DAT", "-4", "sub\\*", "F02?.DAT"};

    const temp_folder logs;
    const std::vector<std::string>* const runs[] = {&args, &extended_args};
    for (const std::vector<std::string>* run : runs) {
        SCOPED_TRACE(run == &args ? "files of made-up sizes among the others" : "with -e");
        std::vector<std::string> serial_args = *run;
        serial_args.insert(serial_args.begin(), "-nn");
        const run_texts serial =
            run_both_ways(serial_args, tree.path(), logs.path() + "\\serial.log", quiet_start);
        EXPECT_NE(serial.err.find("quex: error opening file F025.DAT\n"), std::string::npos);
        const run_texts lanes = run_both_ways(*run, tree.path(), logs.path() + "\\lanes.log",
                                              std::string(startup_text) + processor_text);
        expect_same(lanes, serial);
    }
    CloseHandle(held);
}

}  // namespace
