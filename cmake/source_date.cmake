# The time that the build's dated outputs carry, in seconds since 1970:
# SOURCE_DATE_EPOCH when it is set, else the time of the last commit, so
# that one commit gives one date. Empty outside a git checkout, where the
# time of configuring serves.
function(quex_source_date_epoch out_var)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(${out_var} "$ENV{SOURCE_DATE_EPOCH}" PARENT_SCOPE)
    return()
  endif()
  set(commit_time "")
  find_package(Git QUIET)
  if(GIT_FOUND AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
      OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT commit_time MATCHES "^[0-9]+$")
    set(commit_time "")
  endif()
  set(${out_var} "${commit_time}" PARENT_SCOPE)
endfunction()
