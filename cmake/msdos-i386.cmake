# Build for MS-DOS on the 80386 and later: a real-mode MZ executable,
# quex.exe, made by GCC's 16-bit code generation (g++ -m16) of Debian's
# g++-i686-linux-gnu and a linker script that writes the MZ header:
#   cmake -S . -B build-dos -DCMAKE_TOOLCHAIN_FILE=cmake/msdos-i386.cmake \
#         -DQUEX_HOST_SEAL=<a native build>/driver/quex_seal
# The tests and the benchmark run it in DOSBox (Debian's dosbox).
#
# There is no C library and no C++ run-time: the start-up code and the few
# library routines that the program needs are in platform/dos/.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(QUEX_MSDOS ON)

set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_ASM_COMPILER i686-linux-gnu-gcc)

# The compiler cannot link a program without the linker script of
# platform/dos, so CMake's checks of it stop at a library.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# The real-mode flags, for every source of this build: 80386 code for
# 16-bit segments, nothing taken from a system library, and nothing that
# needs a run-time (exceptions, type information, unwind tables, a stack
# protector). QUEX_REAL_MODE tells the sources that shape their code by
# system, since -m16 defines nothing that tells it from -m32.
set(quex_real_mode_flags "-m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pic -fno-asynchronous-unwind-tables -fno-stack-protector -fno-threadsafe-statics -DQUEX_REAL_MODE=1")
set(CMAKE_CXX_FLAGS_INIT "${quex_real_mode_flags}")
set(CMAKE_C_FLAGS_INIT "${quex_real_mode_flags}")
set(CMAKE_ASM_FLAGS_INIT "-m16 -DQUEX_REAL_MODE=1")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m16 -nostdlib -static")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
