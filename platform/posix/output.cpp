// The output streams on POSIX systems, and the signals that end a run
// while its report is written.
//
// A report held back in blocks (a file, a pipe) leaves through
// write_output_block, with write(2), so that no signal can end the run in
// the middle of a line that its sink takes. The signals that would end the
// run are caught for the run (where the run did not find them ignored):
//
// - outside write_output_block, their handler ends the run at once, with
//   the signal's own status, as the default action would: nothing is
//   half written then;
// - inside it, they are blocked while a piece is written, and let in only
//   while the write waits for its sink to take more. A signal that comes
//   then lets the line in hand be finished, as long as the sink takes it
//   within stop_grace; then the run ends with that signal's status.
//
// So a write to a sink that is ready holds the signals only for itself,
// and a run whose reader stops reading can still be stopped. A regular
// file is always ready: its lines go out in one write each, with the
// signals held for its length. SIGTSTP, SIGSTOP and SIGCONT are never held
// here: Ctrl+Z stops a run as it stops any program, also while it waits.
//
// The layer's other threads keep these signals blocked (threads.cpp), so
// they reach the main thread, which writes the report.
//
// Calls: fstat, setvbuf, sigaction, pthread_sigmask, raise, ppoll, write,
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
// cannot be caught; it ends a run anywhere.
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
// that does not take it at once; then the run ends with the line cut.
constexpr long stop_grace_ns = 250 * 1000 * 1000;
// The most that one write hands a sink other than a regular file: a pipe
// that polls ready has room for at least a page, so such a write never
// waits with the signals held.
constexpr std::size_t piece_max = 512;

// The signals caught for this run, and the main thread's mask without
// them, which the wait for the sink puts in place.
sigset_t caught;
sigset_t mask_for_wait;
bool sink_is_regular_file = false;
// Set while write_output_block runs: a caught signal then waits for the
// line in hand. The signal that came, or 0.
volatile sig_atomic_t writing_block = 0;
volatile sig_atomic_t stop_signal = 0;
// The last byte written was a line end (or nothing has been written).
bool at_line_start = true;

[[noreturn]] void end_run_by(int number)
{
    struct sigaction plain;
    std::memset(&plain, 0, sizeof plain);
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(number, &plain, nullptr);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, number);
    pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
    raise(number);
    // Not reached: the signal's default action ends the process.
    _exit(128 + number);
}

void on_ending_signal(int number)
{
    if (writing_block == 0)
        end_run_by(number);
    if (stop_signal == 0)
        stop_signal = number;
}

void catch_ending_signals()
{
    sigemptyset(&caught);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = on_ending_signal;
    // Every caught signal waits while the handler runs, so that two that
    // come together are taken one after the other.
    sigemptyset(&action.sa_mask);
    for (const int number : ending_signals)
        sigaddset(&action.sa_mask, number);
    // No SA_RESTART: a wait for the sink returns when a signal came.
    action.sa_flags = 0;
    for (const int number : ending_signals) {
        struct sigaction found;
        // One that the run was started with ignored (nohup, a shell's
        // background job) stays ignored.
        if (sigaction(number, nullptr, &found) != 0 || found.sa_handler == SIG_IGN)
            continue;
        if (sigaction(number, &action, nullptr) == 0)
            sigaddset(&caught, number);
    }
    pthread_sigmask(SIG_SETMASK, nullptr, &mask_for_wait);
    for (const int number : ending_signals)
        if (sigismember(&caught, number))
            sigdelset(&mask_for_wait, number);
}

timespec now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

// Waits until standard output can take a write, with the caught signals
// let in; at most until deadline where one is given. 1 when it can (or
// has failed, which the write then tells), 0 when the deadline passed, -1
// when a signal came.
int wait_for_sink(const timespec* deadline)
{
    pollfd sink{STDOUT_FILENO, POLLOUT, 0};
    timespec left;
    if (deadline != nullptr) {
        const timespec at = now();
        long long ns = (deadline->tv_sec - at.tv_sec) * 1000000000LL + (deadline->tv_nsec - at.tv_nsec);
        if (ns < 0)
            ns = 0;
        left.tv_sec = static_cast<time_t>(ns / 1000000000LL);
        left.tv_nsec = static_cast<long>(ns % 1000000000LL);
    }
    const int ready = ppoll(&sink, 1, deadline != nullptr ? &left : nullptr, &mask_for_wait);
    if (ready > 0)
        return 1;
    if (ready == 0)
        return 0;
    return errno == EINTR ? -1 : 1;
}

// Where the line in hand ends: the offset after the first line end at or
// after done, count where there is none, or done itself where no line is
// begun.
std::size_t end_of_line_in_hand(const char* bytes, std::size_t done, std::size_t count)
{
    const bool begun = done > 0 ? bytes[done - 1] != '\n' : !at_line_start;
    if (!begun)
        return done;
    const void* line_end = std::memchr(bytes + done, '\n', count - done);
    return line_end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(line_end) - bytes) + 1 : count;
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
    catch_ending_signals();
    return 1;
}

int write_output_block(const char* bytes, std::size_t count)
{
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &caught, &before);
    writing_block = 1;
    std::size_t done = 0;
    std::size_t end = count;
    int result = 0;
    bool finishing = false;
    timespec deadline{};
    while (done < end) {
        if (!sink_is_regular_file) {
            const int ready = wait_for_sink(finishing ? &deadline : nullptr);
            if (stop_signal != 0 && !finishing) {
                finishing = true;
                deadline = now();
                deadline.tv_nsec += stop_grace_ns;
                if (deadline.tv_nsec >= 1000000000L) {
                    deadline.tv_sec++;
                    deadline.tv_nsec -= 1000000000L;
                }
                end = end_of_line_in_hand(bytes, done, count);
                continue;
            }
            if (ready == 0)
                break;  // the sink took nothing within the grace
            if (ready < 0)
                continue;  // another signal's handler ran (one of the system's)
        }
        std::size_t piece = end - done;
        if (!sink_is_regular_file && piece > piece_max)
            piece = piece_max;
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
    writing_block = 0;
    if (stop_signal != 0)
        end_run_by(stop_signal);
    // A signal that came during a write ends the run here, through its
    // handler, with every line written whole.
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return result;
}
