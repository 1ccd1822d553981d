# SPDX-License-Identifier: MIT
# Clang source-based coverage of every target (SM2_COVERAGE, the coverage
# preset). Each process writes its counters to a file of its own, named by
# LLVM_PROFILE_FILE with %p (the test preset sets it to profiles/ of the
# build tree); tools/coverage/report.py merges them and reports per folder.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "SM2_COVERAGE needs clang's source-based coverage: configure with clang++")
endif()
add_compile_options(-fprofile-instr-generate -fcoverage-mapping)
add_link_options(-fprofile-instr-generate)

# Children that drop to an unprivileged user write their counters too.
set(SM2_PROFILE_DIR ${PROJECT_BINARY_DIR}/profiles)
file(MAKE_DIRECTORY ${SM2_PROFILE_DIR})
file(CHMOD ${SM2_PROFILE_DIR} DIRECTORY_PERMISSIONS
     OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_WRITE GROUP_EXECUTE
     WORLD_READ WORLD_WRITE WORLD_EXECUTE)

add_library(sm2_coverage_exit OBJECT ${CMAKE_CURRENT_LIST_DIR}/exit_profile.cpp)

# Links each executable of `directory` and below it with the wrap of _exit
# and _Exit, which writes the counters before the process ends.
function(sm2_coverage_wrap_exits directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_link_libraries(${target} PRIVATE sm2_coverage_exit)
      target_link_options(${target} PRIVATE -Wl,--wrap=_exit -Wl,--wrap=_Exit)
    endif()
  endforeach()
  get_property(children DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    sm2_coverage_wrap_exits(${child})
  endforeach()
endfunction()
