// Threads on Windows: the system's threads, a slim reader/writer lock
// taken exclusively and a condition variable, and the count of
// processors that the process may run on.
#include "platform/platform.h"
#include "platform/win32/layer.h"

#include <windows.h>

#include <cstdlib>

struct platform_thread {
    HANDLE handle;
    void (*body)(void*);
    void* argument;
};

struct platform_mutex {
    SRWLOCK lock;
};

struct platform_condition {
    CONDITION_VARIABLE wake;
};

namespace {

DWORD WINAPI run_body(void* thread)
{
    auto* self = static_cast<platform_thread*>(thread);
    self->body(self->argument);
    release_scratch();
    return 0;
}

}  // namespace

// Handles are the process's on Windows: every thread reaches every one.
int threads_may_own_descriptors()
{
    return 0;
}

int thread_own_descriptors()
{
    return 0;
}

int adopt_handle(int handle)
{
    return handle;
}

int processor_count()
{
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) && process_mask != 0) {
        int count = 0;
        for (; process_mask != 0; process_mask &= process_mask - 1)
            count++;
        return count;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

platform_thread* thread_start(void (*body)(void*), void* argument)
{
    auto* thread = static_cast<platform_thread*>(std::malloc(sizeof(platform_thread)));
    if (thread == nullptr)
        return nullptr;
    thread->body = body;
    thread->argument = argument;
    thread->handle = CreateThread(nullptr, 0, run_body, thread, 0, nullptr);
    if (thread->handle == nullptr) {
        std::free(thread);
        return nullptr;
    }
    return thread;
}

void thread_join(platform_thread* thread)
{
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    std::free(thread);
}

platform_mutex* mutex_create()
{
    auto* mutex = static_cast<platform_mutex*>(std::malloc(sizeof(platform_mutex)));
    if (mutex != nullptr)
        InitializeSRWLock(&mutex->lock);
    return mutex;
}

void mutex_destroy(platform_mutex* mutex)
{
    std::free(mutex);
}

void mutex_lock(platform_mutex* mutex)
{
    AcquireSRWLockExclusive(&mutex->lock);
}

void mutex_unlock(platform_mutex* mutex)
{
    ReleaseSRWLockExclusive(&mutex->lock);
}

platform_condition* condition_create()
{
    auto* condition = static_cast<platform_condition*>(std::malloc(sizeof(platform_condition)));
    if (condition != nullptr)
        InitializeConditionVariable(&condition->wake);
    return condition;
}

void condition_destroy(platform_condition* condition)
{
    std::free(condition);
}

void condition_wait(platform_condition* condition, platform_mutex* mutex)
{
    // The thread that writes the lines shows them on a console before it
    // sleeps; on any other thread this does nothing.
    flush_console_streams();
    SleepConditionVariableSRW(&condition->wake, &mutex->lock, INFINITE, 0);
}

void condition_wake_one(platform_condition* condition)
{
    WakeConditionVariable(&condition->wake);
}

void condition_wake_all(platform_condition* condition)
{
    WakeAllConditionVariable(&condition->wake);
}
