# The processor names that toolchain files and hosts give, each with the
# Debian architecture its package must carry.
#   cmake -P debian_architecture_test.cmake
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/debian_architecture.cmake)

set(cases
  "x86_64|8|amd64"
  "AMD64|8|amd64"
  "x86_64|4|i386"
  "i686|4|i386"
  "i386|4|i386"
  "aarch64|8|arm64"
  "arm64|8|arm64"
  "s390x|8|s390x"
  "armv7l|4|"
  "riscv64|8|"
  "aarch64|4|"
  "|8|")
set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 processor)
  list(GET fields 1 pointer_size)
  list(GET fields 2 expected)
  quex_debian_architecture(got "${processor}" "${pointer_size}")
  if(NOT got STREQUAL expected)
    string(APPEND failures "\n  '${processor}', ${pointer_size}-byte pointers: '${got}', expected '${expected}'")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "wrong Debian architecture:${failures}")
endif()
