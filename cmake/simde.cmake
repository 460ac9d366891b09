# The AVX-512F lane forms of both engines compiled a second time, for the
# tests alone, over SIMDe (Debian's libsimde-dev): portable code behind the
# same intrinsics, so that a machine without AVX-512F runs these forms too.
# Their names take a suffix, md5_lanes_avx512_simde and
# md4_lanes_avx512_simde, and so do their rows (tests/lanes_simde.h), so
# that a program may link them beside the engines' own; so does the record of the shared
# operations, whose members differ between the two builds.
#
# quex_simde_lane_forms() makes the library quex_lanes_simde where the build
# has the x86 lane forms and SIMDe is installed, and sets QUEX_HAVE_SIMDE
# in the caller's scope.
include(${CMAKE_CURRENT_LIST_DIR}/lane_forms.cmake)
function(quex_simde_lane_forms)
  set(QUEX_HAVE_SIMDE OFF PARENT_SCOPE)
  if(NOT quex_lane_forms STREQUAL "x86")
    return()
  endif()
  find_path(QUEX_SIMDE_INCLUDE_DIR simde/x86/avx512.h)
  if(NOT QUEX_SIMDE_INCLUDE_DIR)
    if("$ENV{CI}" STREQUAL "true")
      # CI must not pass by leaving the AVX-512F forms untested.
      message(FATAL_ERROR "CI=true: SIMDe (libsimde-dev) is missing, which the tests of the AVX-512F lane forms need")
    endif()
    message(STATUS "SIMDe not found: the AVX-512F lane forms are tested only where the processor has AVX-512F")
    return()
  endif()
  # The source files carry no instruction-set flags in this folder: SIMDe
  # gives its portable code, as for any processor of the baseline.
  add_library(quex_lanes_simde STATIC
    ${PROJECT_SOURCE_DIR}/md5/md5_lanes_avx512.cpp
    ${PROJECT_SOURCE_DIR}/md4/md4_lanes_avx512.cpp)
  target_include_directories(quex_lanes_simde SYSTEM PRIVATE ${QUEX_SIMDE_INCLUDE_DIR})
  target_link_libraries(quex_lanes_simde PUBLIC quex_md4 quex_md5 quex_lanes)
  # SIMDe's 512-bit type is a vector of GCC's own, which GCC warns passes
  # otherwise than AVX-512F code would pass it. It never leaves these two
  # files: their entry points take pointers and integers only.
  target_compile_options(quex_lanes_simde PRIVATE -Wno-psabi)
  target_compile_definitions(quex_lanes_simde PRIVATE
    QUEX_LANES_SIMDE=1 SIMDE_ENABLE_NATIVE_ALIASES
    md5_lanes_avx512=md5_lanes_avx512_simde
    md4_lanes_avx512=md4_lanes_avx512_simde
    md5_lanes_avx512_rows=md5_lanes_avx512_rows_simde
    md4_lanes_avx512_rows=md4_lanes_avx512_rows_simde
    lanes_avx512=lanes_avx512_simde)
  set(QUEX_HAVE_SIMDE ON PARENT_SCOPE)
endfunction()
