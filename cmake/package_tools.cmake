# SPDX-License-Identifier: MIT
# The tools CPack's Debian generator needs, looked for before anything is
# built: without dpkg-shlibdeps it makes a package with no Depends at all,
# and without file it fails only after the build.
#
# sm2_check_package_tools() stops with the Debian packages that bring the
# missing ones; they are the list of the package job, tools/packages/package.
function(sm2_check_package_tools)
  set(missing_programs)
  set(missing_packages)
  foreach(pair IN ITEMS "file:file" "dpkg-shlibdeps:dpkg-dev")
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 program)
    list(GET pair 1 package)
    # A variable of its own each: find_program skips the search when its
    # variable already holds a path.
    find_program(sm2_tool_${program} ${program} NO_CACHE)
    if(NOT sm2_tool_${program})
      list(APPEND missing_programs ${program})
      list(APPEND missing_packages ${package})
    endif()
  endforeach()
  if(missing_programs)
    list(JOIN missing_programs " and " programs)
    list(JOIN missing_packages " " packages)
    message(FATAL_ERROR "The Debian package needs ${programs}: install ${packages} "
                        "(bash tools/ensure-packages.sh package installs the package job's list)")
  endif()
endfunction()
