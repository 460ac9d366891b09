// The two output streams: text mode and the 512-byte blocks of a
// redirected report, and on a console the UTF-8 output code page for the
// run, given back when it ends.
#include "platform/win32/layer.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The console's output code page as the run found it, given back when the
// run ends; 0 when it was left alone.
UINT console_code_page_found = 0;

// The streams that go to a UTF-8 console are buffered, so that a character
// never leaves in two writes: a console decodes each write alone, and a
// run-time may write one formatted text in pieces.
//
// The order of the two streams is the driver's: each message first writes
// out what standard output holds, and standard error is written out after
// each message. So standard error holds nothing between two of the
// driver's calls, and what standard output holds leaves after every
// message before it. The write-out here is this layer's need, not the
// driver's: a console should show a line once the driver has moved on from
// it. Only the thread that set the streams up writes them out (it is the
// one that writes the lines), when it searches for the next entry or
// waits: the pipeline writes several files' lines with no call between
// them, and its workers read on other threads, which never touch a stream.
bool console_buffered = false;
DWORD console_thread = 0;

// At the end of the run, before the run-time writes out its streams:
// what standard error holds must reach the console while its code page is
// still UTF-8. Standard output is not touched: the driver has written it
// out and closed it by then, or never wrote to it.
void give_back_at_exit()
{
    if (console_buffered)
        std::fflush(stderr);
    SetConsoleOutputCP(console_code_page_found);
}

// Ctrl+C or Ctrl+Break in the middle of the run: what both streams hold
// goes out first.
BOOL WINAPI give_back_on_break(DWORD)
{
    // On a thread of the system's: the run-time's lock on each stream lets
    // a write in progress on the main thread end first.
    if (console_buffered) {
        std::fflush(stderr);
        std::fflush(stdout);
    }
    SetConsoleOutputCP(console_code_page_found);
    return FALSE;  // the system's own handler then ends the run
}

bool is_console(DWORD which)
{
    DWORD mode;
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

// No signals to hold: Ctrl+C and Ctrl+Break run a handler on a thread of
// the system's own (give_back_on_break), and the run ends from there.
int write_output_block(const char* bytes, std::size_t count)
{
    if (std::fwrite(bytes, 1, count, stdout) != count || std::fflush(stdout) != 0)
        return -1;
    return 0;
}

void flush_console_streams()
{
    if (console_buffered && GetCurrentThreadId() == console_thread) {
        std::fflush(stderr);
        std::fflush(stdout);
    }
}

int prepare_output_streams()
{
    // Names leave in UTF-8, whatever stream they go to. A console shows
    // them as they are stored when its output code page is UTF-8 for the
    // run; the one it had is given back at the end, also after Ctrl+C.
    const bool console_out = is_console(STD_OUTPUT_HANDLE);
    const bool console_err = is_console(STD_ERROR_HANDLE);
    bool console_utf8 = false;
    if (console_out || console_err) {
        const UINT found = GetConsoleOutputCP();
        console_utf8 = found == CP_UTF8;
        if (found != 0 && !console_utf8 && SetConsoleOutputCP(CP_UTF8)) {
            console_code_page_found = found;
            console_utf8 = true;
            std::atexit(give_back_at_exit);
            SetConsoleCtrlHandler(give_back_on_break, TRUE);
        }
    }
    // Text mode makes each newline CR LF, as every Windows reader of a
    // redirected report expects. On a UTF-8 console the bytes go out as
    // they are: a run-time may pass text-mode writes to a console through
    // its locale's code page, which would undo the UTF-8; the console
    // itself starts a new line at each line feed.
    const bool utf8_out = console_out && console_utf8;
    const bool utf8_err = console_err && console_utf8;
    _setmode(_fileno(stdout), utf8_out ? _O_BINARY : _O_TEXT);
    _setmode(_fileno(stderr), utf8_err ? _O_BINARY : _O_TEXT);
    // Room for the longest line the driver writes, path and all.
    constexpr std::size_t console_buffer_size = 2 * (platform_pattern_max + platform_name_max) + 256;
    char* console_buffers =
        utf8_out || utf8_err ? static_cast<char*>(std::malloc(2 * console_buffer_size)) : nullptr;
    console_buffered = console_buffers != nullptr;
    console_thread = GetCurrentThreadId();
    static char output_buffer[512];
    int held_in_blocks = 0;
    if (console_buffered && utf8_out)
        std::setvbuf(stdout, console_buffers, _IOFBF, console_buffer_size);
    else if (_isatty(_fileno(stdout)))
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    else {
        std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
        held_in_blocks = 1;
    }
    if (console_buffered && utf8_err)
        std::setvbuf(stderr, console_buffers + console_buffer_size, _IOFBF, console_buffer_size);
    else
        std::setvbuf(stderr, nullptr, _IONBF, 0);
    return held_in_blocks;
}
