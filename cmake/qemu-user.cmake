# Running the executables of a cross build under qemu-user, given
# quex_qemu (qemu-aarch64 and the like).
#
# Linked statically: "qemu -L <sysroot>", which a dynamic executable
# needs, redirects every absolute path that also exists below the sysroot
# ("/" included), so a pattern such as /tmp/x/* would search the sysroot.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest and the tests start every target program through the emulator,
# named by its absolute path (execv searches no PATH), so that no
# binfmt_misc registration is needed.
find_program(QUEX_QEMU ${quex_qemu} NO_CACHE)
if(QUEX_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUEX_QEMU})
endif()
