# SPDX-License-Identifier: MIT
# The product built as distributions build their packages: a stack
# protector, fortified libc calls (optimised builds only: the checks need
# the optimiser), stack clash and control-flow protection, a position-
# independent executable, and relocations made read-only and all bound at
# start-up (no lazy binding, whose resolver leaves register contents on the
# stack).
include(CheckCXXCompilerFlag)
include(CheckPIESupported)
check_pie_supported()

set(SM2_HARDENING_FLAGS)
foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "SM2_HAS${flag}" has_flag)
  check_cxx_compiler_flag(${flag} ${has_flag})
  if(${has_flag})
    list(APPEND SM2_HARDENING_FLAGS ${flag})
  endif()
endforeach()

set(SM2_OPTIMISED_CONFIGS Release RelWithDebInfo MinSizeRel)
if(NOT SM2_SANITIZE AND CMAKE_BUILD_TYPE IN_LIST SM2_OPTIMISED_CONFIGS)
  set(SM2_FORTIFIED ON)
  list(APPEND SM2_HARDENING_FLAGS -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2)
else()
  set(SM2_FORTIFIED OFF)
endif()

function(sm2_harden target)
  target_compile_options(${target} PRIVATE ${SM2_HARDENING_FLAGS})
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_link_options(${target} PRIVATE -Wl,-z,relro,-z,now)
  endif()
endfunction()

# A test that reads the built binary back with readelf. Fortified calls
# only exist in optimised builds, so only those are checked.
function(sm2_check_hardening target)
  find_program(SM2_READELF readelf)
  if(NOT SM2_READELF OR NOT SM2_FORTIFIED)
    return()
  endif()
  add_test(NAME HardenedBuild.${target}
           COMMAND ${CMAKE_COMMAND} -DREADELF=${SM2_READELF} -DBINARY=$<TARGET_FILE:${target}>
                   -P ${PROJECT_SOURCE_DIR}/cmake/check_hardening.cmake)
endfunction()
