// The "\\?\" form of a path, which no path rule rewrites and no length
// limit stops, and the room that the layer builds such paths in.
#include "platform/win32/layer.h"

#include <windows.h>

#include <cstdlib>
#include <cwchar>

bool is_separator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

bool is_extended_form(const wchar_t* path, std::size_t size)
{
    return size >= extended_form_size && path[0] == L'\\' && path[1] == L'\\' && path[2] == L'?' &&
           path[3] == L'\\';
}

long extended_form(const wchar_t* full, std::size_t size, wchar_t* extended, std::size_t room)
{
    const wchar_t* rest = full;
    const wchar_t* form = L"\\\\?\\";
    if (size >= 4 && is_separator(full[0]) && is_separator(full[1]) && (full[2] == L'?' || full[2] == L'.') &&
        is_separator(full[3])) {
        rest = full + 4;
    } else if (size >= 2 && is_separator(full[0]) && is_separator(full[1])) {
        rest = full + 2;
        form = L"\\\\?\\UNC\\";
    }
    const std::size_t form_size = std::wcslen(form);
    const std::size_t rest_size = size - static_cast<std::size_t>(rest - full);
    if (form_size + rest_size + 1 > room)
        return -1;
    std::wmemcpy(extended, form, form_size);
    std::wmemcpy(extended + form_size, rest, rest_size);
    extended[form_size + rest_size] = L'\0';
    return static_cast<long>(form_size + rest_size);
}

namespace {

// From the C heap at a thread's first call, not operator new (quex needs
// nothing of the C++ run-time's library), and not a static array, which
// would make the executable that every run reads whole larger by its size.
// Each thread's is found through a slot of the system's thread-local
// storage, taken once for the process.
INIT_ONCE scratch_slot_once = INIT_ONCE_STATIC_INIT;
DWORD scratch_slot = TLS_OUT_OF_INDEXES;

BOOL CALLBACK take_scratch_slot(INIT_ONCE*, void*, void**)
{
    scratch_slot = TlsAlloc();
    return TRUE;
}

}  // namespace

scratch_paths* scratch()
{
    InitOnceExecuteOnce(&scratch_slot_once, take_scratch_slot, nullptr, nullptr);
    if (scratch_slot == TLS_OUT_OF_INDEXES)
        return nullptr;
    auto* paths = static_cast<scratch_paths*>(TlsGetValue(scratch_slot));
    if (paths == nullptr) {
        paths = static_cast<scratch_paths*>(std::malloc(sizeof(scratch_paths)));
        if (paths == nullptr || !TlsSetValue(scratch_slot, paths)) {
            std::free(paths);
            return nullptr;
        }
        paths->lacked_descriptors = false;
    }
    return paths;
}

void release_scratch()
{
    InitOnceExecuteOnce(&scratch_slot_once, take_scratch_slot, nullptr, nullptr);
    if (scratch_slot == TLS_OUT_OF_INDEXES)
        return;
    std::free(TlsGetValue(scratch_slot));
    TlsSetValue(scratch_slot, nullptr);
}
