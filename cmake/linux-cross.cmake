# What the Linux cross builds share; included by the toolchain file of each
# processor after it has set quex_cross_triplet and CMAKE_SYSTEM_PROCESSOR.
# The compilers are Debian's g++-<triplet>, whose libraries live in
# /usr/<triplet>.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${quex_cross_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${quex_cross_triplet}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${quex_cross_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# GoogleTest is built for the target from Debian's sources (googletest).
set(QUEX_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to build for the target")
