# Lint of the manual page: groff -man -Tutf8 -ww (all warnings on), and
# mandoc -Tlint where mandoc is installed. Any message fails the test, so a
# page that `man` would render with a complaint never ships.
#   cmake -DPAGE=quex.1 -DGROFF=... [-DMANDOC=...] -P lint_man_page.cmake

if(NOT GROFF AND NOT MANDOC)
  message(FATAL_ERROR "neither groff nor mandoc found: install the Debian package groff-base")
endif()

function(lint_with)
  execute_process(COMMAND ${ARGN}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT err STREQUAL "" OR NOT out STREQUAL "")
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command}: status ${status}\n${out}${err}")
  endif()
endfunction()

if(GROFF)
  # -z: format the whole page but write nothing, so only warnings show.
  lint_with(${GROFF} -man -Tutf8 -ww -z ${PAGE})
endif()
if(MANDOC)
  lint_with(${MANDOC} -Tlint ${PAGE})
endif()
