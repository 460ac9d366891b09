# quex_debian_architecture(OUT PROCESSOR POINTER_SIZE): the Debian
# architecture name of a build for PROCESSOR (CMAKE_SYSTEM_PROCESSOR of the
# target, as a toolchain file sets it) with POINTER_SIZE-byte pointers
# (CMAKE_SIZEOF_VOID_P). Empty when the processor has no mapping here.
#
# The host's `dpkg --print-architecture` is the wrong answer for a cross
# build, so the name comes from the target alone. The pointer size tells a
# 32-bit x86 build apart on a host that calls itself x86_64.
function(quex_debian_architecture out processor pointer_size)
  string(TOLOWER "${processor}" processor)
  set(arch "")
  if(processor MATCHES "^(x86_64|amd64|x64)$")
    if(pointer_size EQUAL 8)
      set(arch amd64)
    elseif(pointer_size EQUAL 4)
      set(arch i386)
    endif()
  elseif(processor MATCHES "^(i[3-6]86|x86)$" AND pointer_size EQUAL 4)
    set(arch i386)
  elseif(processor MATCHES "^(aarch64|arm64)$" AND pointer_size EQUAL 8)
    set(arch arm64)
  elseif(processor STREQUAL "s390x" AND pointer_size EQUAL 8)
    set(arch s390x)
  endif()
  set(${out} "${arch}" PARENT_SCOPE)
endfunction()
