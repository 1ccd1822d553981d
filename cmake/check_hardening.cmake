# SPDX-License-Identifier: MIT
# cmake -DREADELF=... -DBINARY=... -P check_hardening.cmake
# Fails unless the binary is a PIE, bound at start-up, with read-only
# relocations, a stack protector and at least one fortified libc call.
function(readelf out)
  execute_process(COMMAND ${READELF} -W ${ARGN} ${BINARY} OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "readelf ${ARGN} ${BINARY} failed")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

readelf(header -h)
readelf(dynamic -d)
readelf(segments -l)
readelf(symbols --dyn-syms)

set(failures)
function(expect text regex what)
  if(NOT text MATCHES "${regex}")
    set(failures ${failures} "${what}" PARENT_SCOPE)
  endif()
endfunction()
expect("${header}" "Type:[ ]+DYN" "PIE (ELF type DYN)")
expect("${dynamic}" "FLAGS_1\\)[^\n]*PIE" "PIE (FLAGS_1 PIE)")
expect("${dynamic}" "BIND_NOW|FLAGS\\)[^\n]*NOW" "immediate binding (BIND_NOW)")
expect("${segments}" "GNU_RELRO" "read-only relocations (GNU_RELRO)")
expect("${symbols}" "__stack_chk_fail" "stack protector (__stack_chk_fail)")
expect("${symbols}" "__[a-z0-9_]+_chk" "fortified libc calls (a _chk function)")
if(failures)
  string(REPLACE ";" ", " failures "${failures}")
  message(FATAL_ERROR "${BINARY} lacks: ${failures}")
endif()
message(STATUS "${BINARY}: PIE, BIND_NOW, GNU_RELRO, stack protector, fortified calls")
