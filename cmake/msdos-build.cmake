# The rest of the MS-DOS build (cmake/msdos-i386.cmake), after the
# program's own parts: quex.exe linked as an MZ executable, its tests in
# DOSBox, its benchmark and the FreeDOS package.
quex_dos_program(quex)

if(BUILD_TESTING)
  add_subdirectory(tests/dos)
endif()
