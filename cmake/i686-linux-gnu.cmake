# Build for 32-bit x86 Linux with Debian's g++-i686-linux-gnu. The x86-64
# kernel runs the result natively: no emulator.
#   cmake -S . -B build-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake \
#         -DQUEX_HOST_SEAL=<a native build>/driver/quex_seal
#
# Debian's g++-multilib (g++ -m32) would do as well, but it cannot be
# installed beside any cross compiler, so the other processors' builds
# would have to go.
#
# The executables link dynamically: they run with the i386 libraries of
# Debian's multiarch (libc6:i386 and libstdc++6:i386, which come with
# libbenchmark-dev:i386, the Google Benchmark of the benchmarks).
set(quex_cross_triplet i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

# The i386 packages of multiarch (Google Benchmark) are found in
# /usr/lib/i386-linux-gnu, beside the cross compiler's own libraries.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
list(APPEND CMAKE_FIND_ROOT_PATH /)
