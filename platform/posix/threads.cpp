// Threads on POSIX systems: the C library's pthreads, a lock and a
// condition, and the count of processors that the process may run on.
#include "platform/platform.h"
#include "platform/posix/layer.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>

// Puts POSIX threads, mutexes and condition variables behind heap blocks that callers hold by
// pointer, and counts the usable processors. Each start or create call allocates a block and gives
// null when memory or the pthread call fails; the matching join or destroy call frees it, so the
// pointer is dead afterwards. A thread's block also carries its body and argument across to the
// new thread.
struct platform_thread {
    pthread_t id;
    void (*body)(void*);
    void* argument;
};

struct platform_mutex {
    pthread_mutex_t lock;
};

struct platform_condition {
    pthread_cond_t wake;
};

namespace {

// A worker's stack: its deepest calls take some tens of kilobytes. The
// system's default of megabytes costs each thread's start and end more.
constexpr std::size_t thread_stack_size = 256 * 1024;

// The most descriptors that the table is grown to hold before the first
// thread starts.
constexpr int table_room = 1024;

// Linux grows a table of descriptors that threads share only once every
// processor has passed a grace period, tens of milliseconds on a busy
// virtual machine, and the open that needed the room waits that long; a
// table of one thread grows at once. So before the first thread starts,
// the table is grown to hold as many descriptors as the run may take (its
// limit's, up to table_room), by a descriptor made at the top and closed
// again: a table never shrinks. A thread that takes a table of its own
// copies only the room for the descriptors open.
void grow_descriptor_table()
{
    static bool grown = false;
    if (grown)
        return;
    grown = true;
    int room = table_room;
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < static_cast<rlim_t>(room))
        room = static_cast<int>(limit.rlim_cur);
    for (int fd = 0; fd <= 2; fd++) {
        const int top = fcntl(fd, F_DUPFD_CLOEXEC, room - 1);
        if (top >= 0) {
            close(top);
            return;
        }
    }
}

void* run_body(void* thread)
{
    auto* self = static_cast<platform_thread*>(thread);
    self->body(self->argument);
    thread_give_up_own_descriptors();
    return nullptr;
}

}  // namespace

int processor_count()
{
#if defined(__linux__)
    // The processors of the affinity mask, as taskset or a container's
    // limits leave them, not all that the machine has.
    cpu_set_t set;
    CPU_ZERO(&set);
    // Fails when the kernel's mask is wider than cpu_set_t; the count of online processors below
    // then serves instead.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return count;
    }
#endif
    // sysconf gives -1 when it cannot tell, so the result is never below 1.
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

platform_thread* thread_start(void (*body)(void*), void* argument)
{
    auto* thread = static_cast<platform_thread*>(std::malloc(sizeof(platform_thread)));
    if (thread == nullptr)
        return nullptr;
    thread->body = body;
    thread->argument = argument;
    // The thread starts with the stopping signals blocked (it inherits the
    // mask), so that they reach the main thread alone, which lets none end
    // the run in the middle of a line of the report (output.cpp).
    grow_descriptor_table();
    sigset_t stopping;
    sigset_t before;
    stopping_signals(&stopping);
    pthread_sigmask(SIG_BLOCK, &stopping, &before);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, thread_stack_size);
    const int started = pthread_create(&thread->id, &attributes, run_body, thread);
    pthread_attr_destroy(&attributes);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (started != 0) {
        std::free(thread);
        return nullptr;
    }
    return thread;
}

void thread_join(platform_thread* thread)
{
    // The block must outlive the join: run_body may not have read it yet.
    pthread_join(thread->id, nullptr);
    std::free(thread);
}

platform_mutex* mutex_create()
{
    auto* mutex = static_cast<platform_mutex*>(std::malloc(sizeof(platform_mutex)));
    // After a failed malloc the init is skipped and the null falls through to the last return.
    if (mutex != nullptr && pthread_mutex_init(&mutex->lock, nullptr) != 0) {
        std::free(mutex);
        return nullptr;
    }
    return mutex;
}

void mutex_destroy(platform_mutex* mutex)
{
    pthread_mutex_destroy(&mutex->lock);
    std::free(mutex);
}

void mutex_lock(platform_mutex* mutex)
{
    pthread_mutex_lock(&mutex->lock);
}

void mutex_unlock(platform_mutex* mutex)
{
    pthread_mutex_unlock(&mutex->lock);
}

platform_condition* condition_create()
{
    auto* condition = static_cast<platform_condition*>(std::malloc(sizeof(platform_condition)));
    if (condition != nullptr && pthread_cond_init(&condition->wake, nullptr) != 0) {
        std::free(condition);
        return nullptr;
    }
    return condition;
}

void condition_destroy(platform_condition* condition)
{
    pthread_cond_destroy(&condition->wake);
    std::free(condition);
}

void condition_wait(platform_condition* condition, platform_mutex* mutex)
{
    // The caller must hold the mutex; it is released during the sleep and held again on return.
    // Wakeups can be spurious, so callers retest their condition in a loop.
    pthread_cond_wait(&condition->wake, &mutex->lock);
}

void condition_wake_one(platform_condition* condition)
{
    pthread_cond_signal(&condition->wake);
}

void condition_wake_all(platform_condition* condition)
{
    pthread_cond_broadcast(&condition->wake);
}
