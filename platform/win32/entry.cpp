// quex.exe starts here (linked with -municode): the C run-time splits the
// command line as it always does, but hands over the arguments as the
// system keeps them, in UTF-16. The driver takes them in UTF-8.
#include "platform/win32/layer.h"

#include <cstdlib>
#include <cwchar>

// The driver's main is reached under its link name: C++ lets no function
// call main by its own name.
extern "C" int quex_driver_main(int argc, char** argv) __asm__("main");

extern "C" int wmain(int argc, wchar_t** wide_argv)
{
    auto** argv = static_cast<char**>(std::calloc(static_cast<std::size_t>(argc) + 1, sizeof(char*)));
    if (argv == nullptr)
        return 1;
    for (int i = 0; i < argc; i++) {
        const std::size_t size = std::wcslen(wide_argv[i]);
        // At most three bytes for each unit.
        const std::size_t room = 3 * size + 1;
        argv[i] = static_cast<char*>(std::malloc(room));
        if (argv[i] == nullptr || utf8_from_wide(wide_argv[i], size, argv[i], room) < 0)
            return 1;
    }
    return quex_driver_main(argc, argv);
}
