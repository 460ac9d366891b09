# Reads the link map of quex and fails when the linker took in any of the
# C++ run-time's exception machinery: the unwinder (libgcc_eh), the
# personality routine and the rest of eh_*, the verbose terminate handler
# or the demangler. quex throws and catches nothing, and each of these
# costs start-up time, since every run digests the whole executable.
#   cmake -DMAP=<build>/quex.map -P check_link_map.cmake

if(NOT EXISTS "${MAP}")
  message(FATAL_ERROR "no link map at ${MAP}")
endif()
file(READ "${MAP}" map)

# The map's first part lists each archive member that went in, then the
# file and symbol that asked for it, on the same line or on the next.
set(heading "Archive member included to satisfy reference by file (symbol)")
string(FIND "${map}" "${heading}" start)
if(start EQUAL -1)
  # Another linker's map: nothing to say either way. CI links with GNU ld
  # and must not pass by skipping. The test is reported as skipped on the
  # words "link map check skipped", which only the skip below prints: a
  # failure that printed them would be reported as a skip.
  if("$ENV{CI}" STREQUAL "true")
    message(FATAL_ERROR "CI=true: ${MAP} is not GNU ld's map of quex (it lists no archive members), "
                        "and CI links with GNU ld")
  endif()
  message("link map check skipped: ${MAP} is not in the form of GNU ld's maps")
  return()
endif()
string(LENGTH "${heading}\n\n" skip)
math(EXPR start "${start} + ${skip}")
string(SUBSTRING "${map}" ${start} -1 members)
# The list ends at the first empty line after the one below its heading.
string(FIND "${members}" "\n\n" end)
if(NOT end EQUAL -1)
  string(SUBSTRING "${members}" 0 ${end} members)
endif()
string(APPEND members "\n")

set(member_line "[^\n]*(libgcc_eh\\.a\\([^)\n]*\\)|libstdc\\+\\+\\.a\\((cp-demangle|vterminate|eh_[a-z_]+)\\.o\\))[^\n]*\n")
string(REGEX MATCHALL "${member_line}([ \t][^\n]*\n)?" found "${members}")
if(found)
  # Where the chain starts: the run-time members that quex's own objects
  # asked for.
  string(REGEX MATCHALL "[^\n]*lib(stdc\\+\\+|supc\\+\\+|gcc_eh)\\.a\\([^)\n]*\\)[^\n]*\n([ \t][^\n]*\n)?"
    taken "${members}")
  set(roots "")
  foreach(entry IN LISTS taken)
    if(entry MATCHES "libquex_|CMakeFiles/")
      string(APPEND roots "${entry}")
    endif()
  endforeach()
  string(REPLACE ";" "" found "${found}")
  message(FATAL_ERROR
    "quex takes in the C++ run-time's exception machinery. What quex's own "
    "objects ask of the run-time (member, then the object and symbol that "
    "asked for it):\n${roots}\nThe machinery that this brought in:\n${found}")
endif()
message(STATUS "quex takes in no unwinder, no demangler and no exception machinery")
