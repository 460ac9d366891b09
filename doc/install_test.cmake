# Installs the build into a fresh prefix and runs the installed quex: it
# must be the sealed executable as built, verify itself without a word, and
# find its manual page where man looks for it.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DBUILT_QUEX=... -DBUILT_PAGE=...
#         -DVERSION=... [-DCONFIG=...] -P install_test.cmake

function(fail what)
  message(FATAL_ERROR "${what}")
endfunction()

file(REMOVE_RECURSE ${PREFIX})
set(config_args)
if(CONFIG)
  set(config_args --config ${CONFIG})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} ${config_args}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  fail("cmake --install failed (${status}):\n${out}${err}")
endif()

set(installed_quex ${PREFIX}/bin/quex)
set(installed_page ${PREFIX}/share/man/man1/quex.1)
foreach(file IN ITEMS ${installed_quex} ${installed_page})
  if(NOT EXISTS ${file})
    fail("not installed: ${file}")
  endif()
endforeach()

# Byte for byte as built: the seal covers every byte.
foreach(pair IN ITEMS "${BUILT_QUEX}|${installed_quex}" "${BUILT_PAGE}|${installed_page}")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 built)
  list(GET pair 1 installed)
  file(SHA256 ${built} built_hash)
  file(SHA256 ${installed} installed_hash)
  if(NOT built_hash STREQUAL installed_hash)
    fail("${installed} differs from ${built}")
  endif()
endforeach()

# The page carries the version that the banner prints.
file(STRINGS ${installed_page} title REGEX "^\\.TH ")
if(NOT title MATCHES "\"Quex ${VERSION}\"")
  fail("manual page title without version ${VERSION}: ${title}")
endif()

set(work ${PREFIX}/work)
file(MAKE_DIRECTORY ${work})
file(WRITE ${work}/abc.txt "abc")

# The installed quex must run exactly as the built one, which the test
# suite holds to its texts: both streams and the status, with the digest
# of "abc" on standard output and no message on standard error.
execute_process(COMMAND ${BUILT_QUEX} -nn ABC.TXT
  WORKING_DIRECTORY ${work}
  RESULT_VARIABLE expected_status
  OUTPUT_VARIABLE expected_out
  ERROR_VARIABLE expected_err)
if(NOT expected_status EQUAL 0 OR
   NOT expected_out STREQUAL " 900150983cd24fb0d6963f7d28e17f72  MD5  abc.txt\n" OR
   expected_err MATCHES "quex:")
  fail("built quex: status ${expected_status}\n"
       "standard output:\n${expected_out}\nstandard error:\n${expected_err}")
endif()

function(expect_clean_run how)
  execute_process(COMMAND ${ARGN} -nn ABC.TXT
    WORKING_DIRECTORY ${work}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err)
  if(NOT status EQUAL expected_status OR NOT out STREQUAL expected_out OR
     NOT err STREQUAL expected_err)
    fail("installed quex, ${how}: status ${status}\n"
         "standard output:\n${out}\nstandard error:\n${err}")
  endif()
endfunction()

expect_clean_run("by its full path" ${installed_quex})
# By a bare name found on PATH, as a user runs it: the self-check then
# cannot rely on argv[0] naming the file.
set(ENV{PATH} "${PREFIX}/bin:$ENV{PATH}")
expect_clean_run("by its name on PATH" quex)
