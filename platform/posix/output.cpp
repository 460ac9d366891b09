// The output streams on POSIX systems, and the signals that end a run
// while its report is written.
//
// A report held back in blocks (a file, a pipe) leaves through
// write_output_block, with write(2). The signals that would end the run
// keep their default actions, so that a run ends with the signal's own
// status, but write_output_block holds them back while it writes, so that
// none ends the run in the middle of a line that its sink takes:
//
// - a regular file is always ready: each block (or line longer than a
//   block) goes out in one write, with the signals held for its length;
// - any other sink (a pipe, a socket) is waited for before each piece of
//   at most piece_max bytes. Between two lines the wait lets the signals
//   in, so that a reader that has stopped reading cannot keep the run
//   from being stopped. In the middle of a line it does not: it looks for
//   a signal that came every stop_tick, and one that came lets the line
//   be finished, as long as the sink takes it within stop_grace; then the
//   signal ends the run, with the line cut where the sink took no more.
//
// So no signal is held longer than the write of a piece that a ready sink
// takes, or the grace of a line. SIGTSTP, SIGSTOP and SIGCONT are never
// held here: Ctrl+Z stops a run as it stops any program, also while it
// waits. A signal that the run was started with ignored (nohup) is let
// go of as it comes, and the run goes on.
//
// The layer's other threads keep these signals blocked (threads.cpp), so
// they reach the main thread, which writes the report.
//
// Calls: fstat, setvbuf, pthread_sigmask, sigpending, ppoll, write,
// clock_gettime.
#include "platform/platform.h"
#include "platform/posix/layer.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The signals that end a program by default and that may come from
// outside (not those that a fault of the program itself raises). SIGKILL
// cannot be held; it ends a run anywhere.
const int ending_signals[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ,
    SIGVTALRM, SIGPROF,
#if defined(SIGPOLL)
    SIGPOLL,
#endif
#if defined(SIGPWR)
    SIGPWR,
#endif
#if defined(SIGSTKFLT)
    SIGSTKFLT,
#endif
};

// How long a line begun before a stopping signal may take to reach a sink
// that does not take it at once, and how often a wait in the middle of a
// line looks for such a signal.
constexpr long long stop_grace_ns = 250 * 1000 * 1000LL;
constexpr long stop_tick_ns = 50 * 1000 * 1000L;
// The most that one write hands a sink other than a regular file: a pipe
// that polls ready has room for at least a page, so such a write never
// waits with the signals held.
constexpr std::size_t piece_max = 512;

sigset_t ending;
bool sink_is_regular_file = false;
// The last byte written was a line end (or nothing has been written).
bool at_line_start = true;

long long now_ns()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

bool ending_signal_pending()
{
    sigset_t pending;
    if (sigpending(&pending) != 0)
        return false;
    for (const int number : ending_signals)
        if (sigismember(&pending, number))
            return true;
    return false;
}

// Waits until standard output can take a write: between two lines with
// the mask the run had (open), in which a signal that came ends the run;
// in the middle of one, with the signals held, until the sink is ready or
// the signal that came has had its grace, which *stop_at marks (0 until a
// signal comes). Then the signals are let in for a moment: one that the
// run ignores is let go of, and the wait begins anew.
void wait_for_sink(bool line_begun, const sigset_t* open, long long* stop_at)
{
    pollfd sink{STDOUT_FILENO, POLLOUT, 0};
    if (!line_begun) {
        ppoll(&sink, 1, nullptr, open);
        return;
    }
    const timespec tick{0, stop_tick_ns};
    for (;;) {
        if (ppoll(&sink, 1, &tick, nullptr) != 0)
            return;  // ready, failed (the write tells), or a signal of another kind
        if (*stop_at == 0) {
            if (ending_signal_pending())
                *stop_at = now_ns() + stop_grace_ns;
        } else if (now_ns() >= *stop_at) {
            pthread_sigmask(SIG_SETMASK, open, nullptr);
            pthread_sigmask(SIG_BLOCK, &ending, nullptr);
            *stop_at = 0;
        }
    }
}

}  // namespace

void stopping_signals(sigset_t* set)
{
    static const int raised_by_faults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT};
    sigfillset(set);
    for (const int raised : raised_by_faults)
        sigdelset(set, raised);
}

int prepare_output_streams()
{
    static char output_buffer[512];
    struct stat st;
    const bool known = fstat(STDOUT_FILENO, &st) == 0;
    const bool device = known && S_ISCHR(st.st_mode);
    if (device)
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    else
        std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    if (device)
        return 0;
    sink_is_regular_file = known && S_ISREG(st.st_mode);
    sigemptyset(&ending);
    for (const int number : ending_signals)
        sigaddset(&ending, number);
    return 1;
}

int write_output_block(const char* bytes, std::size_t count)
{
    sigset_t open;
    pthread_sigmask(SIG_BLOCK, &ending, &open);
    std::size_t done = 0;
    int result = 0;
    long long stop_at = 0;
    while (done < count) {
        std::size_t piece = count - done;
        if (!sink_is_regular_file) {
            const bool line_begun = done > 0 ? bytes[done - 1] != '\n' : !at_line_start;
            wait_for_sink(line_begun, &open, &stop_at);
            if (piece > piece_max)
                piece = piece_max;
        }
        const ssize_t wrote = write(STDOUT_FILENO, bytes + done, piece);
        if (wrote > 0) {
            done += static_cast<std::size_t>(wrote);
            continue;
        }
        // A sink opened not to wait (O_NONBLOCK, which another program may
        // have set on a shared pipe) waits in wait_for_sink instead.
        if (wrote < 0 && (errno == EINTR || (errno == EAGAIN && !sink_is_regular_file)))
            continue;
        result = -1;
        break;
    }
    if (done > 0)
        at_line_start = bytes[done - 1] == '\n';
    // A signal that came during the writes ends the run here, with every
    // line written whole.
    pthread_sigmask(SIG_SETMASK, &open, nullptr);
    return result;
}
