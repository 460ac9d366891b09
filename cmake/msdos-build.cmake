# The rest of the MS-DOS build (cmake/msdos-i386.cmake), after the
# program's own parts: quex.exe linked as an MZ executable, its tests in
# DOSBox, its benchmark and the FreeDOS package.
quex_dos_program(quex)

if(BUILD_TESTING)
  add_subdirectory(tests/dos)
endif()

# The FreeDOS package, QUEX.ZIP (target freedos_package): the folders of
# the install target, with 8.3 names only, as FreeDOS packages are made:
#   APPINFO\QUEX.LSM        the package's description, every field of the
#                           FreeDOS LSM form
#   BIN\QUEX.EXE            quex.exe as built and sealed
#   DOC\QUEX\README.TXT     the text for DOS users (doc/README-dos.txt)
#   DOC\QUEX\LICENSE.TXT    the license
#   SOURCE\QUEX\SOURCES.ZIP the sources: the files of the source tarball
# The texts have CR LF line ends. The package's date (the LSM's
# Entered-date and the time of every entry) is the build's one date:
# SOURCE_DATE_EPOCH when set, else the last commit's.
set(QUEX_PROJECT_SITE "https://example.org/quex/" CACHE STRING
    "Where the project publishes its releases: the Primary-site of the FreeDOS package's LSM")
set(quex_freedos ${PROJECT_BINARY_DIR}/freedos)
include(${CMAKE_CURRENT_LIST_DIR}/source_date.cmake)
quex_source_date_epoch(quex_source_date)
if(quex_source_date)
  set(ENV{SOURCE_DATE_EPOCH} ${quex_source_date})
endif()
string(TIMESTAMP quex_freedos_date "%Y-%m-%d" UTC)
string(TIMESTAMP quex_freedos_mtime "%Y-%m-%d %H:%M:%S UTC" UTC)

# Writes the text `text` to `to` with CR LF line ends; the file is
# rewritten only when its bytes change.
function(quex_freedos_write_text text to)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${to}.in "${text}")
  configure_file(${to}.in ${to} COPYONLY)
endfunction()

# The text of the file `from`, with @QUEX_VERSION_TEXT@ filled in, as CR LF
# text in `to`.
function(quex_freedos_text from to)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${from})
  file(READ ${from} text)
  string(REPLACE "@QUEX_VERSION_TEXT@" "${QUEX_VERSION_TEXT}" text "${text}")
  quex_freedos_write_text("${text}" ${to})
endfunction()

file(MAKE_DIRECTORY ${quex_freedos}/APPINFO ${quex_freedos}/BIN ${quex_freedos}/DOC/QUEX
     ${quex_freedos}/SOURCE/QUEX)
# Quex is its own original: its Original-site is its Primary-site.
string(CONCAT quex_lsm
  "Begin3\n"
  "Title:          Quex\n"
  "Version:        ${QUEX_VERSION_TEXT}\n"
  "Entered-date:   ${quex_freedos_date}\n"
  "Description:    MD5 and MD4 digests of the files that wildcard patterns match\n"
  "Keywords:       md5, md4, digest, checksum, hash\n"
  "Author:         The Quex authors\n"
  "Maintained-by:  The Quex authors\n"
  "Primary-site:   ${QUEX_PROJECT_SITE}\n"
  "Original-site:  ${QUEX_PROJECT_SITE}\n"
  "Platforms:      DOS 3 or later, on an 80386 or later processor\n"
  "Copying-policy: MIT\n"
  "End\n")
quex_freedos_write_text("${quex_lsm}" ${quex_freedos}/APPINFO/QUEX.LSM)
quex_freedos_text(${PROJECT_SOURCE_DIR}/doc/README-dos.txt ${quex_freedos}/DOC/QUEX/README.TXT)
quex_freedos_text(${PROJECT_SOURCE_DIR}/LICENSE ${quex_freedos}/DOC/QUEX/LICENSE.TXT)

# The sources: in a git checkout the files of the last commit, as the
# source tarball holds them (target dist); outside one, the files of the
# source folder but for build folders. Long names stay inside the inner
# zip, so that the package itself holds 8.3 names only.
set(quex_sources_zip ${quex_freedos}/SOURCE/QUEX/SOURCES.ZIP)
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
  set(quex_pack_sources
    COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} archive --format=zip -9
            --prefix=quex-${QUEX_VERSION_TEXT}/ -o ${quex_sources_zip} HEAD)
else()
  file(GLOB_RECURSE quex_source_files RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/*)
  list(FILTER quex_source_files EXCLUDE REGEX "^(build[^/]*|\\.git)/")
  set(quex_pack_sources
    COMMAND ${CMAKE_COMMAND} -E chdir ${PROJECT_SOURCE_DIR}
            ${CMAKE_COMMAND} -E tar cf ${quex_sources_zip} --format=zip --mtime=${quex_freedos_mtime}
            ${quex_source_files})
endif()

# Made afresh each time, since the last commit is not a file that the
# build can depend on.
add_custom_target(freedos_package
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:quex> ${quex_freedos}/BIN/QUEX.EXE
  COMMAND ${CMAKE_COMMAND} -E rm -f ${quex_sources_zip} ${PROJECT_BINARY_DIR}/QUEX.ZIP
  ${quex_pack_sources}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${PROJECT_BINARY_DIR}/QUEX.ZIP --format=zip
          --mtime=${quex_freedos_mtime}
          APPINFO/QUEX.LSM BIN/QUEX.EXE DOC/QUEX/README.TXT DOC/QUEX/LICENSE.TXT
          SOURCE/QUEX/SOURCES.ZIP
  WORKING_DIRECTORY ${quex_freedos}
  DEPENDS quex
  BYPRODUCTS ${PROJECT_BINARY_DIR}/QUEX.ZIP
  COMMENT "Packing QUEX.ZIP for FreeDOS"
  VERBATIM)

add_subdirectory(bench/dos)
