# The rest of the MS-DOS build (cmake/msdos-i386.cmake), after the
# program's own parts: quex.exe linked as an MZ executable, its tests in
# DOSBox, its benchmark and the FreeDOS package.
quex_dos_program(quex)

if(BUILD_TESTING)
  add_subdirectory(tests/dos)
endif()

# The FreeDOS package, QUEX.ZIP (target freedos_package): the folders of
# the install target, with 8.3 names only:
#   APPINFO\QUEX.LSM   the package's description
#   BIN\QUEX.EXE       quex.exe as built and sealed
#   DOC\QUEX\README.TXT, DOC\QUEX\LICENSE.TXT   CR LF text
# Its date is SOURCE_DATE_EPOCH when set, else the last commit's.
set(quex_freedos ${PROJECT_BINARY_DIR}/freedos)
include(${CMAKE_CURRENT_LIST_DIR}/source_date.cmake)
quex_source_date_epoch(quex_source_date)
if(quex_source_date)
  set(ENV{SOURCE_DATE_EPOCH} ${quex_source_date})
endif()
string(TIMESTAMP quex_freedos_date "%Y-%m-%d" UTC)
string(TIMESTAMP quex_freedos_mtime "%Y-%m-%d %H:%M:%S UTC" UTC)

function(quex_freedos_text from to)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${from})
  file(READ ${from} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${to}.in "${text}")
  configure_file(${to}.in ${to} COPYONLY)
endfunction()

file(MAKE_DIRECTORY ${quex_freedos}/APPINFO ${quex_freedos}/BIN ${quex_freedos}/DOC/QUEX)
file(WRITE ${quex_freedos}/QUEX.LSM.txt
  "Begin3\n"
  "Title:          Quex\n"
  "Version:        ${QUEX_VERSION_TEXT}\n"
  "Entered-date:   ${quex_freedos_date}\n"
  "Description:    MD5 and MD4 digests of the files that wildcard patterns match\n"
  "Keywords:       md5, md4, digest, checksum\n"
  "Author:         The Quex authors\n"
  "Maintained-by:  The Quex authors\n"
  "Platforms:      DOS 3 or later, 80386 or later\n"
  "Copying-policy: MIT\n"
  "End\n")
quex_freedos_text(${quex_freedos}/QUEX.LSM.txt ${quex_freedos}/APPINFO/QUEX.LSM)
quex_freedos_text(${PROJECT_SOURCE_DIR}/README.md ${quex_freedos}/DOC/QUEX/README.TXT)
quex_freedos_text(${PROJECT_SOURCE_DIR}/LICENSE ${quex_freedos}/DOC/QUEX/LICENSE.TXT)

add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/QUEX.ZIP
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:quex> ${quex_freedos}/BIN/QUEX.EXE
  COMMAND ${CMAKE_COMMAND} -E rm -f ${PROJECT_BINARY_DIR}/QUEX.ZIP
  COMMAND ${CMAKE_COMMAND} -E tar cf ${PROJECT_BINARY_DIR}/QUEX.ZIP --format=zip
          --mtime=${quex_freedos_mtime}
          APPINFO/QUEX.LSM BIN/QUEX.EXE DOC/QUEX/README.TXT DOC/QUEX/LICENSE.TXT
  WORKING_DIRECTORY ${quex_freedos}
  DEPENDS quex ${quex_freedos}/APPINFO/QUEX.LSM ${quex_freedos}/DOC/QUEX/README.TXT
          ${quex_freedos}/DOC/QUEX/LICENSE.TXT
  COMMENT "Packing QUEX.ZIP for FreeDOS"
  VERBATIM)
add_custom_target(freedos_package DEPENDS ${PROJECT_BINARY_DIR}/QUEX.ZIP)

add_subdirectory(bench/dos)
