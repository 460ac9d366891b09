# Runs check_link_map.cmake on a map that is junk, once as a CI run does
# (CI=true) and once as any other run, and fails unless the CI run fails
# without the words that make ctest report the check as skipped, and the
# other run passes with them.
#   cmake -DCHECK=<check_link_map.cmake> -DJUNK=<file to write> -DSKIP_TEXT=<words> -P check_link_map_on_junk.cmake

file(WRITE "${JUNK}" "junk: no linker wrote this\n")
foreach(ci IN ITEMS true false)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env CI=${ci} ${CMAKE_COMMAND} -DMAP=${JUNK} -P ${CHECK}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  string(FIND "${output}" "${SKIP_TEXT}" skip_at)
  if(ci STREQUAL "true" AND (result EQUAL 0 OR NOT skip_at EQUAL -1))
    message(FATAL_ERROR "with CI=true a junk map must fail the check, not pass it or skip it "
                        "(status ${result}):\n${output}")
  elseif(ci STREQUAL "false" AND (NOT result EQUAL 0 OR skip_at EQUAL -1))
    message(FATAL_ERROR "without CI a junk map must skip the check (status ${result}):\n${output}")
  endif()
endforeach()
file(REMOVE "${JUNK}")
message(STATUS "a junk map fails the check under CI and skips it elsewhere")
