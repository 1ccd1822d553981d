# SPDX-License-Identifier: MIT
# The time that every member of the Debian package is stamped with, so that
# the same tree gives the same .deb: SOURCE_DATE_EPOCH as the caller set it,
# else the time of the last commit where the tree is a git checkout of its
# own, else the date of packaging/changelog's first entry (a tree unpacked
# from a tarball).
#
# sm2_source_date_epoch(SOURCE_DIR OUT_VAR) sets OUT_VAR to the seconds
# since the epoch; it runs in cpack (cmake/cpack_project_config.cmake) as
# well as in a configure.
function(sm2_source_date_epoch source_dir out)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(${out} $ENV{SOURCE_DATE_EPOCH} PARENT_SCOPE)
    return()
  endif()
  find_program(sm2_git git NO_CACHE)
  if(sm2_git)
    # Not the commit of a repository the tree merely sits in.
    execute_process(COMMAND ${sm2_git} -C ${source_dir} rev-parse --show-toplevel
                    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE status ERROR_QUIET)
    file(REAL_PATH ${source_dir} source_dir)
    if(status EQUAL 0 AND top STREQUAL source_dir)
      execute_process(COMMAND ${sm2_git} -C ${source_dir} log -1 --format=%ct
                      OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                      RESULT_VARIABLE status ERROR_QUIET)
      if(status EQUAL 0 AND epoch MATCHES "^[0-9]+$")
        set(${out} ${epoch} PARENT_SCOPE)
        return()
      endif()
    endif()
  endif()
  # The first trailer line: " -- Maintainer  Sun, 20 Dec 2026 12:00:00 +0000".
  file(STRINGS ${source_dir}/packaging/changelog trailer REGEX "^ -- " LIMIT_COUNT 1)
  if(NOT trailer MATCHES "  ([A-Z][a-z][a-z], [0-9]+ [A-Z][a-z][a-z] [0-9]+ [0-9:]+ [-+][0-9]+)$")
    message(FATAL_ERROR "packaging/changelog: no date in its first entry's trailer \"${trailer}\"")
  endif()
  execute_process(COMMAND date -u -d ${CMAKE_MATCH_1} +%s
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "packaging/changelog: date cannot read \"${CMAKE_MATCH_1}\"")
  endif()
  set(${out} ${epoch} PARENT_SCOPE)
endfunction()
