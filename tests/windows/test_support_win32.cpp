// The helpers of test_support.h on Windows: temporary folders below the
// system's temporary folder, programs run through CreateProcess with
// their streams captured, and the byte helpers the engine tests share.
#include "test_support.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;


namespace {

// A cross build names its files with Unix paths; run under wine they lie
// on drive Z:, which wine maps to the Unix root. Windows paths pass as
// they are.
std::string windows_path(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return path;
    // Built by appending: g++ 12 warns wrongly on "Z:" + path.
    std::string converted = "Z:";
    converted.append(path);
    for (char& c : converted)
        if (c == '/')
            c = '\\';
    return converted;
}

// One argument as the C run-time's start-up code splits a command line:
// quoted when it holds a blank or a quote, or is empty; backslashes are
// doubled only where a quote follows them.
std::string quoted(const std::string& argument)
{
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos)
        return argument;
    std::string text = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            backslashes++;
            continue;
        }
        text.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        text += c;
    }
    text.append(2 * backslashes, '\\');
    return text + "\"";
}

void drain(HANDLE pipe, std::string* sink)
{
    char chunk[65536];
    DWORD got;
    while (ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) && got > 0)
        sink->append(chunk, got);
}

}  // namespace

run_result run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& cwd, int timeout_seconds)
{
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE out_read, out_write, err_read, err_write;
    if (!CreatePipe(&out_read, &out_write, &inherited, 0) ||
        !CreatePipe(&err_read, &err_write, &inherited, 0))
        throw std::runtime_error("CreatePipe failed");
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
    const HANDLE input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inherited, OPEN_EXISTING, 0, nullptr);

    const std::string executable = windows_path(program);
    std::string command_line = quoted(executable);
    for (const auto& a : args)
        command_line.append(" ").append(quoted(a));

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = out_write;
    startup.hStdError = err_write;
    PROCESS_INFORMATION process{};
    const std::string folder = windows_path(cwd);
    const BOOL started = CreateProcessA(executable.c_str(), command_line.data(), nullptr, nullptr,
                                        TRUE, 0, nullptr, folder.c_str(), &startup, &process);
    CloseHandle(out_write);
    CloseHandle(err_write);
    if (input != INVALID_HANDLE_VALUE)
        CloseHandle(input);

    run_result result;
    if (!started) {
        CloseHandle(out_read);
        CloseHandle(err_read);
        result.status = 127;
        return result;
    }
    CloseHandle(process.hThread);

    // Two readers, so that neither stream fills its pipe while the other
    // is waited on.
    std::thread out_reader(drain, out_read, &result.out);
    std::thread err_reader(drain, err_read, &result.err);
    const DWORD waited =
        WaitForSingleObject(process.hProcess, static_cast<DWORD>(timeout_seconds) * 1000);
    bool killed = false;
    if (waited != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 128 + 9);
        WaitForSingleObject(process.hProcess, INFINITE);
        killed = true;
    }
    out_reader.join();
    err_reader.join();
    CloseHandle(out_read);
    CloseHandle(err_read);

    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    result.status = killed ? 128 + 9 : static_cast<int>(code & 0xFF);
    return result;
}

// quex on Windows writes CR LF for every newline: that is checked, and the
// streams folded to LF, so the expectations read as on other systems.
run_result run_quex(const std::vector<std::string>& args, const std::string& cwd)
{
    const char* binary = std::getenv("QUEX_TEST_BINARY");
    run_result result = run_program(binary && *binary ? binary : QUEX_BINARY, args, cwd);
    const bool out_ok = fold_line_ends(&result.out);
    const bool err_ok = fold_line_ends(&result.err);
    if (!out_ok || !err_ok)
        result.err += "[test harness: a newline without CR]\n";
    return result;
}

temp_folder::temp_folder()
{
    char base[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof base, base);
    if (length == 0 || length >= sizeof base)
        throw std::runtime_error("GetTempPathA failed");
    static unsigned serial = 0;
    for (int attempt = 0; attempt < 1000; attempt++) {
        const std::string candidate = std::string(base) + "quex-test-" +
                                      std::to_string(GetCurrentProcessId()) + "-" +
                                      std::to_string(serial++);
        if (CreateDirectoryA(candidate.c_str(), nullptr)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

temp_folder::~temp_folder()
{
    // Read-only files refuse to be deleted; fixtures may leave some.
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(path_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored))
        SetFileAttributesA(it->path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(path_, ignored);
}

std::string temp_folder::write(const std::string& relative, const std::string& content) const
{
    const fs::path full = (fs::path(path_) / relative).make_preferred();
    fs::create_directories(full.parent_path());
    std::ofstream file(full, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!file)
        throw std::runtime_error("cannot write " + full.string());
    return full.string();
}

std::string temp_folder::make_folder(const std::string& relative) const
{
    const fs::path full = (fs::path(path_) / relative).make_preferred();
    fs::create_directories(full);
    return full.string();
}

std::string read_whole_file(const std::string& path)
{
    std::ifstream file(windows_path(path), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool program_exists(const std::string& name)
{
    char found[MAX_PATH + 1];
    return SearchPathA(nullptr, name.c_str(), ".exe", sizeof found, found, nullptr) != 0;
}

std::string oracle_digest(const std::string& command, const std::string& file)
{
    const std::string line = command + " \"" + file + "\"";
    FILE* pipe = _popen(line.c_str(), "r");
    if (pipe == nullptr)
        return "";
    char word[256] = {0};
    const int got = std::fscanf(pipe, "%255s", word);
    if (_pclose(pipe) != 0 || got != 1)
        return "";
    return word;
}
