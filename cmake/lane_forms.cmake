# Which vector lane forms of the engines this build compiles, the same
# answer for MD5 and MD4:
#   x86   the AVX-512 (48 lanes) and AVX2 (24 lanes) forms, on x86-64;
#   neon  the NEON form (8 lanes), on 64-bit ARM;
#   ""    the portable form only.
# The AVX forms are left out of 32-bit x86, where eight vector registers
# would spill most of the state, and every form out of the MS-DOS build.
#
# quex_lane_form_flags(FILE FLAGS...) gives one file its instruction set;
# the rest of the program stays at the baseline of its processor.
set(quex_lane_forms "")
# The chains (two or three files through the scalar steps side by side)
# want sixteen general registers: 64-bit processors only.
set(quex_lane_chains OFF)
if(NOT QUEX_MSDOS AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(quex_lane_chains ON)
endif()
if(NOT QUEX_MSDOS AND (CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
  if(CMAKE_SIZEOF_VOID_P EQUAL 8 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(quex_lane_forms x86)
  elseif(CMAKE_SIZEOF_VOID_P EQUAL 8 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
    set(quex_lane_forms neon)
  endif()
endif()

# mingw-w64's GCC cannot align the stack beyond 16 bytes (GCC bug 54412),
# so a spill of a 32- or 64-byte register with an aligned move would fault
# on Windows. The assembler of binutils 2.38 and later turns every such
# move into its unaligned twin; with an older one the AVX forms stay out of
# a Windows build.
if(WIN32 AND quex_lane_forms STREQUAL "x86")
  include(CheckCXXCompilerFlag)
  check_cxx_compiler_flag(-Wa,-muse-unaligned-vector-move QUEX_HAVE_UNALIGNED_VECTOR_MOVE)
  if(NOT QUEX_HAVE_UNALIGNED_VECTOR_MOVE)
    message(STATUS "The assembler cannot make vector moves unaligned: no AVX lane forms on Windows")
    set(quex_lane_forms "")
  endif()
endif()

function(quex_lane_form_flags file)
  set(flags ${ARGN})
  if(WIN32 AND quex_lane_forms STREQUAL "x86")
    list(APPEND flags -Wa,-muse-unaligned-vector-move)
  endif()
  set_source_files_properties(${file} PROPERTIES COMPILE_OPTIONS "${flags}")
endfunction()
