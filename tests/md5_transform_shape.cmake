# Holds a 32-bit x86 block transform to its shape, from its disassembly:
#   cmake -DOBJDUMP=... -DEXECUTABLE=... -DSYMBOL=... -P md5_transform_shape.cmake
#
# - straight-line code of a few 80386 instructions: no call, no jump, no loop;
# - the stack holds the saved registers and the two arguments, nothing else:
#   every access to (%esp) or (%ebp) besides push and pop is a load of an
#   argument into a register;
# - 64 steps, each one rotation by a constant count;
# - the message is read in place, from one base register: each of the 16
#   words exactly four times, and nothing else is read through that register;
# - the chaining words are read once each at the start and added into once
#   each at the end, and no other memory is touched.
# The script ends with an error that lists every finding, each with its
# line.

function(fail what)
  message(FATAL_ERROR "${SYMBOL}: ${what}")
endfunction()

set(findings)
macro(finding what)
  list(APPEND findings "${what}")
endmacro()

execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn --disassemble=${SYMBOL} ${EXECUTABLE}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  fail("${OBJDUMP} failed (${status}): ${errors}")
endif()

string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

set(allowed_mnemonics push pop mov add and or xor not rol ret)
set(saved_registers %ebx %esi %edi %ebp)
# The arguments lie above the return address and the four saved registers.
set(argument_offsets 0x14 0x18)

set(instructions 0)
set(pushes 0)
set(pops 0)
set(argument_loads 0)
set(rotations 0)
set(message_base "")
set(message_reads)
set(word_accesses)
set(stack_accesses 0)

foreach(line IN LISTS lines)
  if(NOT line MATCHES "^ *[0-9a-f]+:\t([a-z0-9]+) *(.*)$")
    continue()
  endif()
  set(mnemonic ${CMAKE_MATCH_1})
  string(STRIP "${CMAKE_MATCH_2}" operands)
  math(EXPR instructions "${instructions} + 1")

  list(FIND allowed_mnemonics ${mnemonic} known)
  if(known LESS 0)
    finding("an instruction other than push, pop, mov, add, and, or, xor, not, rol, ret: ${line}")
    continue()
  endif()

  if(mnemonic STREQUAL "push" OR mnemonic STREQUAL "pop")
    list(FIND saved_registers "${operands}" saved)
    if(saved LESS 0)
      finding("pushes or pops something other than a saved register: ${line}")
    endif()
    if(mnemonic STREQUAL "push")
      math(EXPR pushes "${pushes} + 1")
    else()
      math(EXPR pops "${pops} + 1")
    endif()
    continue()
  endif()

  if(operands MATCHES "\\((%esp|%ebp)")
    if(mnemonic STREQUAL "mov" AND operands MATCHES "^(0x[0-9a-f]+)\\(%esp\\),(%e[a-z][a-z])$")
      list(FIND argument_offsets ${CMAKE_MATCH_1} argument)
      if(argument GREATER_EQUAL 0)
        math(EXPR argument_loads "${argument_loads} + 1")
        continue()
      endif()
    endif()
    math(EXPR stack_accesses "${stack_accesses} + 1")
    finding("accesses the stack beyond saving registers and loading arguments: ${line}")
    continue()
  endif()

  if(mnemonic STREQUAL "rol")
    if(NOT operands MATCHES "^\\$0x[0-9a-f]+,%e[a-z][a-z]$")
      finding("a rotation that is not by a constant count: ${line}")
    endif()
    math(EXPR rotations "${rotations} + 1")
    continue()
  endif()

  if(NOT operands MATCHES "\\(")
    continue()
  endif()
  # A memory operand: the message (read into a register) or a chaining word.
  if(NOT operands MATCHES "^((0x[0-9a-f]+)?\\((%e[a-z][a-z])\\),(%e[a-z][a-z])|(%e[a-z][a-z]),(0x[0-9a-f]+)?\\((%e[a-z][a-z])\\))$")
    finding("a memory operand of another form: ${line}")
    continue()
  endif()
  if(CMAKE_MATCH_3)
    set(displacement "${CMAKE_MATCH_2}")
    set(base ${CMAKE_MATCH_3})
    set(direction read)
  else()
    set(displacement "${CMAKE_MATCH_6}")
    set(base ${CMAKE_MATCH_7})
    set(direction write)
  endif()
  if(displacement STREQUAL "")
    set(displacement 0x0)
  endif()
  math(EXPR offset "${displacement}")

  if(mnemonic STREQUAL "add" AND direction STREQUAL "read"
     AND (message_base STREQUAL "" OR message_base STREQUAL base))
    set(message_base ${base})
    list(APPEND message_reads ${offset})
  else()
    list(APPEND word_accesses "${mnemonic}-${direction}-${offset}")
  endif()
endforeach()

if(instructions EQUAL 0)
  fail("no such routine in ${EXECUTABLE}")
endif()
if(stack_accesses GREATER 0)
  finding("${stack_accesses} accesses to the stack beyond saving registers and loading arguments")
endif()
if(NOT pushes EQUAL 4 OR NOT pops EQUAL 4)
  finding("${pushes} pushes and ${pops} pops, not the four saved registers")
endif()
if(argument_loads GREATER 3)
  finding("the arguments are loaded ${argument_loads} times")
endif()
if(NOT rotations EQUAL 64)
  finding("${rotations} rotations, not one in each of 64 steps")
endif()

list(LENGTH message_reads reads)
if(NOT reads EQUAL 64)
  finding("${reads} reads of message words, not 64")
endif()
foreach(k RANGE 15)
  math(EXPR offset "4 * ${k}")
  set(times 0)
  foreach(read IN LISTS message_reads)
    if(read EQUAL offset)
      math(EXPR times "${times} + 1")
    endif()
  endforeach()
  if(NOT times EQUAL 4)
    finding("message word ${k} is read ${times} times, not four")
  endif()
endforeach()

set(expected_word_accesses
  mov-read-0 mov-read-4 mov-read-8 mov-read-12
  add-write-0 add-write-4 add-write-8 add-write-12)
if(NOT word_accesses STREQUAL expected_word_accesses)
  finding("memory besides the message: ${word_accesses}; expected the chaining words "
          "loaded and added into once each: ${expected_word_accesses}")
endif()

if(findings)
  list(JOIN findings "\n  " text)
  fail("not in the shape of a transform in registers:\n  ${text}")
endif()

message(STATUS "${SYMBOL}: ${instructions} instructions, 64 steps in registers, "
               "the stack for saved registers and arguments only")
