# Release packages, made in a Release build:
#
#   cpack -G DEB     in a Linux build:         quex_<version>_<arch>.deb
#   cpack -G ZIP     in the Windows cross build: quex-<version>-win64.zip
#   cmake --build <build> --target dist:       quex-<version>.tar.gz, the
#                                              sources of the last commit
#
# CPack also adds a `package_source` target: it is not used, and is left
# as CPack sets it up.
#
# A package holds its own copy of quex, stripped of its symbols (Debian asks
# for that) and then sealed again: the strip drops the seal that the build
# appended, and a strip after a seal would leave a quex that reports that it
# cannot be verified. So CPack itself never strips (CPACK_STRIP_FILES off).
#
# What the packages hold is installed in the component `package`, which a
# plain `cmake --install` passes over, and nothing else goes into them: the
# install rules of doc/ stay as they are for installs from a build. Those
# files are made only for a package: their target is not part of a plain
# build, and installing the component builds it first.

include(${CMAKE_CURRENT_LIST_DIR}/debian_architecture.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/source_date.cmake)

set(QUEX_PACKAGE_MAINTAINER "The Quex authors <quex-authors@example.org>" CACHE STRING
    "Name and address in the Maintainer field of the Debian package and in its changelog")

set(quex_package_files ${PROJECT_BINARY_DIR}/package-files)
file(MAKE_DIRECTORY ${quex_package_files})
set(quex_packaged ${quex_package_files}/quex${CMAKE_EXECUTABLE_SUFFIX})

# The flags with which Debian's own packaging strips an executable.
if(CMAKE_STRIP)
  set(quex_strip ${CMAKE_STRIP} --remove-section=.comment --remove-section=.note
      -o ${quex_packaged} $<TARGET_FILE:quex>)
else()
  message(WARNING "No strip program found: the packaged quex keeps its symbols.")
  set(quex_strip ${CMAKE_COMMAND} -E copy $<TARGET_FILE:quex> ${quex_packaged})
endif()
# The seal tool of a cross build is imported in driver/ from a native
# build, and seen here only by its path.
if(TARGET quex_seal)
  set(quex_seal_tool $<TARGET_FILE:quex_seal>)
else()
  set(quex_seal_tool ${QUEX_HOST_SEAL})
endif()
add_custom_command(OUTPUT ${quex_packaged}
  COMMAND ${quex_strip}
  COMMAND ${quex_seal_tool} ${quex_packaged}
  DEPENDS quex ${quex_seal_tool}
  COMMENT "Stripping and sealing the packaged quex"
  VERBATIM)
set(quex_package_outputs ${quex_packaged})

set(CPACK_PACKAGE_NAME quex)
set(CPACK_PACKAGE_VENDOR "the Quex authors")
set(CPACK_PACKAGE_VERSION ${QUEX_VERSION_TEXT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "MD5 and MD4 digests of the files that wildcard patterns match")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES OFF)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};package;/")

# cpack installs the component into its staging folder with the install
# rules alone, which build nothing: the first rule builds the package's
# files, so that `cpack` works after a plain build.
install(CODE "set(quex_cmake \"${CMAKE_COMMAND}\")
  set(quex_binary_dir \"${PROJECT_BINARY_DIR}\")"
  COMPONENT package EXCLUDE_FROM_ALL)
install(CODE [[
  set(config)
  if(CMAKE_INSTALL_CONFIG_NAME)
    set(config --config ${CMAKE_INSTALL_CONFIG_NAME})
  endif()
  execute_process(COMMAND ${quex_cmake} --build ${quex_binary_dir} --target quex_package_files ${config}
    RESULT_VARIABLE built)
  if(NOT built EQUAL 0)
    message(FATAL_ERROR "Building the files of the package failed")
  endif()
]] COMPONENT package EXCLUDE_FROM_ALL)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  # A native Debian package: its version is the upstream version alone.
  if(NOT QUEX_VERSION_TEXT MATCHES "^[0-9][A-Za-z0-9.+~]*$")
    message(FATAL_ERROR "Version '${QUEX_VERSION_TEXT}' is not a valid native Debian version.")
  endif()
  quex_debian_architecture(quex_deb_arch "${CMAKE_SYSTEM_PROCESSOR}" "${CMAKE_SIZEOF_VOID_P}")
  if(NOT quex_deb_arch AND NOT CMAKE_CROSSCOMPILING)
    find_program(QUEX_DPKG dpkg)
    if(QUEX_DPKG)
      execute_process(COMMAND ${QUEX_DPKG} --print-architecture
        OUTPUT_VARIABLE quex_deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
  endif()

  # Manual page and changelog compressed as Debian policy asks: gzip -9n,
  # no name and no time in the header, so the bytes follow from the text.
  find_program(QUEX_GZIP gzip REQUIRED)
  set(page ${quex_package_files}/quex.1)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_BINARY_DIR}/doc/quex.1 ${page}
    COMMAND ${QUEX_GZIP} -9nf ${page}
    DEPENDS ${PROJECT_BINARY_DIR}/doc/quex.1
    COMMENT "Compressing the manual page for the package"
    VERBATIM)

  # The changelog of a native package. Its date is SOURCE_DATE_EPOCH when
  # set, else the time of the last commit, so that one commit gives one
  # changelog; outside a git checkout, the time of configuring.
  quex_source_date_epoch(quex_source_date)
  if(quex_source_date AND NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    set(ENV{SOURCE_DATE_EPOCH} ${quex_source_date})
    string(TIMESTAMP quex_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
    unset(ENV{SOURCE_DATE_EPOCH})
  else()
    string(TIMESTAMP quex_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  endif()
  set(changelog ${quex_package_files}/changelog)
  file(WRITE ${changelog}.in
    "quex (${QUEX_VERSION_TEXT}) unstable; urgency=medium\n\n"
    "  * Release ${QUEX_VERSION_TEXT}.\n\n"
    " -- ${QUEX_PACKAGE_MAINTAINER}  ${quex_changelog_date}\n")
  configure_file(${changelog}.in ${changelog} COPYONLY)
  add_custom_command(OUTPUT ${changelog}.gz
    COMMAND ${QUEX_GZIP} -9nkf ${changelog}
    DEPENDS ${changelog}
    COMMENT "Compressing the changelog for the package"
    VERBATIM)

  # The copyright file in Debian's machine-readable format, with the text
  # of LICENSE (Debian calls the MIT license "Expat").
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
  if(NOT license MATCHES "Copyright \\(c\\) ([^\n]+)\n+(.*[^\n])\n*$")
    message(FATAL_ERROR "LICENSE has no line 'Copyright (c) ...' followed by the license text.")
  endif()
  set(holder "${CMAKE_MATCH_1}")
  set(terms "${CMAKE_MATCH_2}")
  string(REGEX REPLACE "\n\n" "\n.\n" terms "${terms}")
  string(REGEX REPLACE "\n" "\n " terms "${terms}")
  file(WRITE ${quex_package_files}/copyright.in
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: quex\n"
    "Upstream-Contact: ${QUEX_PACKAGE_MAINTAINER}\n\n"
    "Files: *\n"
    "Copyright: ${holder}\n"
    "License: Expat\n"
    " ${terms}\n")
  configure_file(${quex_package_files}/copyright.in ${quex_package_files}/copyright COPYONLY)

  list(APPEND quex_package_outputs ${page}.gz ${changelog}.gz)
  install(PROGRAMS ${quex_packaged} DESTINATION bin
          COMPONENT package EXCLUDE_FROM_ALL)
  install(FILES ${page}.gz DESTINATION share/man/man1
          COMPONENT package EXCLUDE_FROM_ALL)
  install(FILES ${quex_package_files}/copyright ${changelog}.gz DESTINATION share/doc/quex
          COMPONENT package EXCLUDE_FROM_ALL)
  # lintian takes a fully static executable for a mistake. A build that
  # links quex fully static does so on purpose (it then needs no C library
  # of the target at all), so its package says so to lintian.
  install(CODE "set(quex_readelf \"${CMAKE_READELF}\")" COMPONENT package EXCLUDE_FROM_ALL)
  install(CODE [[
    set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
    if(quex_readelf)
      execute_process(COMMAND ${quex_readelf} -h -d "${root}/bin/quex"
        OUTPUT_VARIABLE elf ERROR_QUIET)
      if(NOT elf MATCHES "\\(NEEDED\\)" AND NOT elf MATCHES "Type: +DYN")
        file(WRITE "${root}/share/lintian/overrides/quex"
          "# Linked fully static on purpose: it depends on no library.\n"
          "quex: statically-linked-binary [usr/bin/quex]\n")
      endif()
    endif()
  ]] COMPONENT package EXCLUDE_FROM_ALL)

  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_PACKAGE_NAME quex)
  set(CPACK_DEBIAN_PACKAGE_VERSION ${QUEX_VERSION_TEXT})
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${quex_deb_arch}")
  set(CPACK_DEBIAN_FILE_NAME quex_${QUEX_VERSION_TEXT}_${quex_deb_arch}.deb)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUEX_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Depends comes from dpkg-shlibdeps; a fully static quex gets none.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The C library of a cross build lies where the cross compiler finds it,
  # which dpkg-shlibdeps does not search unless told; the cross packages of
  # Debian record the target's own package there (libc6:arm64).
  if(CMAKE_CROSSCOMPILING)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libc.so.6
      OUTPUT_VARIABLE quex_target_libc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(IS_ABSOLUTE "${quex_target_libc}" AND EXISTS "${quex_target_libc}")
      get_filename_component(quex_target_libc "${quex_target_libc}" REALPATH)
      get_filename_component(quex_target_libdir "${quex_target_libc}" DIRECTORY)
      set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${quex_target_libdir})
    endif()
  endif()
  string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Quex writes one report line per file that its patterns match: the MD5\n"
    "or MD4 message digest (RFC 1321, RFC 1320), the algorithm and the path.\n"
    "It finds the files itself, matching the wildcards * and ? without\n"
    "regard to case, and keeps the behaviour of the MS-DOS program that it\n"
    "comes from. Only the report lines go to standard output. At start-up\n"
    "it checks that its own executable is the one that was built.")
elseif(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  # The README for Windows users (its version from the build) and the
  # license as text files with CR LF line ends, which every Windows editor
  # shows, as quex.exe itself writes its lines.
  foreach(pair IN ITEMS "doc/README-windows.txt|README.txt" "LICENSE|LICENSE.txt")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 from)
    list(GET pair 1 to)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${from})
    file(READ ${PROJECT_SOURCE_DIR}/${from} text)
    string(REPLACE "@QUEX_VERSION_TEXT@" "${QUEX_VERSION_TEXT}" text "${text}")
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${quex_package_files}/${to}.in "${text}")
    configure_file(${quex_package_files}/${to}.in ${quex_package_files}/${to} COPYONLY)
    install(FILES ${quex_package_files}/${to} DESTINATION .
            COMPONENT package EXCLUDE_FROM_ALL)
  endforeach()
  install(PROGRAMS ${quex_packaged} DESTINATION .
          COMPONENT package EXCLUDE_FROM_ALL)

  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(CPACK_PACKAGE_FILE_NAME quex-${QUEX_VERSION_TEXT}-win64)
  else()
    set(CPACK_PACKAGE_FILE_NAME quex-${QUEX_VERSION_TEXT}-win32)
  endif()
endif()

add_custom_target(quex_package_files DEPENDS ${quex_package_outputs})

# Checks when cpack runs, for what CMake cannot know at configure time.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackQuexChecks.cmake)
file(CONFIGURE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} @ONLY CONTENT [[
if(CPACK_GENERATOR STREQUAL "DEB")
  if(NOT "@CMAKE_SYSTEM_NAME@" STREQUAL "Linux")
    message(FATAL_ERROR "A Debian package comes from a Linux build, not from a @CMAKE_SYSTEM_NAME@ build.")
  endif()
  if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
    message(FATAL_ERROR "No Debian architecture known for processor '@CMAKE_SYSTEM_PROCESSOR@'.")
  endif()
  # Without these, CPack would quietly make a package without Depends.
  foreach(tool IN ITEMS dpkg-shlibdeps file)
    string(MAKE_C_IDENTIFIER "QUEX_${tool}" found)
    find_program(${found} ${tool})
    if(NOT ${found})
      message(FATAL_ERROR "A Debian package needs ${tool}: apt-get install dpkg-dev file")
    endif()
  endforeach()
endif()
]])

find_package(Git QUIET)
if(GIT_FOUND AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
  add_custom_target(dist
    COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} archive -9 --format=tar.gz
            --prefix=quex-${QUEX_VERSION_TEXT}/
            -o ${PROJECT_BINARY_DIR}/quex-${QUEX_VERSION_TEXT}.tar.gz HEAD
    COMMENT "Writing quex-${QUEX_VERSION_TEXT}.tar.gz from the last commit"
    VERBATIM)
endif()

if(BUILD_TESTING)
  add_test(NAME quex_debian_architecture
    COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_LIST_DIR}/debian_architecture_test.cmake)
endif()

include(CPack)
