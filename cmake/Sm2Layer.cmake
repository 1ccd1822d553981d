# SPDX-License-Identifier: MIT
# One static library per folder of src/, each a layer of the program.
#
#   sm2_add_layer(<folder> [SOURCES <files...>] [LAYERS <lower folders...>] [LIBRARIES <targets...>])
#
# makes sm2_<folder> from the folder's sources, linked to the lower layers
# it names; a folder of headers alone (no SOURCES) is an interface library.
# Headers are included as "<folder>/<file>.h". Each layer exposes its
# headers through an include root of its own in the build tree, which holds
# only a link named <folder> to its folder; a library sees the roots of the
# layers it links and no others, so an include of a layer above (or of a
# sibling) fails to compile.
#
# The library is built hardened (cmake/hardening.cmake).
#
# With SM2_BUILD_FUZZ each layer gets a twin, sm2_<folder>-fuzz, built from
# the same sources with coverage and sanitizers for the fuzz targets; the
# plain libraries (and the program built from them) stay as they are.
# Likewise SM2_BUILD_CTGRIND makes sm2_<folder>-ctgrind, the same code with
# SM2_CTGRIND defined, whose hooks in base/ct.h speak to valgrind, for the
# constant-time check of tests/ctgrind; built only when that check is.
function(sm2_add_layer folder)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "SOURCES;LAYERS;LIBRARIES")
  set(root ${PROJECT_BINARY_DIR}/layers/${folder})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)

  set(lower)
  set(lower_fuzz)
  set(lower_ctgrind)
  foreach(layer IN LISTS ARG_LAYERS)
    list(APPEND lower sm2_${layer})
    list(APPEND lower_fuzz sm2_${layer}-fuzz)
    list(APPEND lower_ctgrind sm2_${layer}-ctgrind)
  endforeach()

  if(NOT ARG_SOURCES)
    # Headers alone: the layer is their include root and what they need.
    add_library(sm2_${folder} INTERFACE)
    target_include_directories(sm2_${folder} INTERFACE ${root})
    target_link_libraries(sm2_${folder} INTERFACE ${lower} ${ARG_LIBRARIES})
    if(SM2_BUILD_FUZZ)
      add_library(sm2_${folder}-fuzz ALIAS sm2_${folder})
    endif()
    if(SM2_BUILD_CTGRIND)
      add_library(sm2_${folder}-ctgrind INTERFACE)
      target_include_directories(sm2_${folder}-ctgrind INTERFACE ${root} ${SM2_VALGRIND_INCLUDE_DIR})
      target_link_libraries(sm2_${folder}-ctgrind INTERFACE ${lower_ctgrind} ${ARG_LIBRARIES})
      target_compile_definitions(sm2_${folder}-ctgrind INTERFACE SM2_CTGRIND)
    endif()
    return()
  endif()

  add_library(sm2_${folder} STATIC ${ARG_SOURCES})
  target_include_directories(sm2_${folder} PUBLIC ${root})
  target_link_libraries(sm2_${folder} PUBLIC ${lower} ${ARG_LIBRARIES})
  sm2_harden(sm2_${folder})

  if(SM2_BUILD_FUZZ)
    add_library(sm2_${folder}-fuzz STATIC ${ARG_SOURCES})
    target_include_directories(sm2_${folder}-fuzz PUBLIC ${root})
    target_link_libraries(sm2_${folder}-fuzz PUBLIC ${lower_fuzz} ${ARG_LIBRARIES})
    target_compile_options(sm2_${folder}-fuzz PUBLIC -fsanitize=fuzzer-no-link ${SM2_FUZZ_SANITIZERS})
    target_link_options(sm2_${folder}-fuzz PUBLIC ${SM2_FUZZ_SANITIZERS})
  endif()

  if(SM2_BUILD_CTGRIND)
    add_library(sm2_${folder}-ctgrind STATIC EXCLUDE_FROM_ALL ${ARG_SOURCES})
    target_include_directories(sm2_${folder}-ctgrind PUBLIC ${root})
    target_link_libraries(sm2_${folder}-ctgrind PUBLIC ${lower_ctgrind} ${ARG_LIBRARIES})
    sm2_harden(sm2_${folder}-ctgrind)
  endif()
endfunction()
