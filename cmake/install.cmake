# SPDX-License-Identifier: MIT
# What `cmake --install` puts where, and the checks of the installed tree
# and the manual page. The Debian package is made from the same tree
# (cmake/package.cmake).
include(GNUInstallDirs)

set(SM2_PACKAGE_MAINTAINER "sm2-selftest maintainers <maintainers@sm2-selftest.org>"
  CACHE STRING "Maintainer of the Debian package, and signer of its changelog")

# The changelog's first entry is the version being packaged: a new version
# needs an entry of its own.
file(STRINGS packaging/changelog SM2_CHANGELOG_HEAD LIMIT_COUNT 1)
if(NOT SM2_CHANGELOG_HEAD MATCHES "^${PROJECT_NAME} \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog begins \"${SM2_CHANGELOG_HEAD}\": "
                      "add an entry for version ${PROJECT_VERSION}")
endif()

# The page carries the program's version in its footer; the changelog is
# signed by the maintainer. Both are installed compressed, without a name
# or a time in the gzip header, so the same sources give the same files.
# The page and the installed README name the sample picture's path; in
# roff a hyphen that is to copy as one is written \-.
string(REPLACE "-" "\\-" SM2_SAMPLE_PICTURE_ROFF "${SM2_SAMPLE_PICTURE}")
set(SM2_MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/man/sm2-selftest.1)
configure_file(man/sm2-selftest.1.in ${SM2_MAN_PAGE} @ONLY)
set(SM2_README ${CMAKE_CURRENT_BINARY_DIR}/packaging/README)
configure_file(packaging/README ${SM2_README} @ONLY)
set(SM2_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog)
configure_file(packaging/changelog ${SM2_CHANGELOG} @ONLY)
find_program(SM2_GZIP gzip REQUIRED)
foreach(file IN ITEMS ${SM2_MAN_PAGE} ${SM2_CHANGELOG})
  add_custom_command(OUTPUT ${file}.gz
    COMMAND ${SM2_GZIP} -9 --no-name --keep --force ${file}
    DEPENDS ${file}
    VERBATIM)
endforeach()
add_custom_target(sm2-compressed-docs ALL DEPENDS ${SM2_MAN_PAGE}.gz ${SM2_CHANGELOG}.gz)
# The demo preset builds the demo target alone: what an install of its
# tree needs comes with it.
add_dependencies(demo sm2-compressed-docs)

# A plain install leaves the program as it was built, as CMake does, so
# that a packager's tools strip it (debhelper's dh_strip, which keeps what
# it removes in a -dbgsym package, or not at all under
# DEB_BUILD_OPTIONS=nostrip). `cmake --install --strip` and CPack's
# CPACK_STRIP_FILES strip it with CMake's rule; the rule below, run after
# it, also drops .comment and the plain .note section, keeping the dynamic
# symbols and the .note.gnu.* sections its hardening lives in.
install(TARGETS sm2-selftest RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(CMAKE_STRIP)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
                              --remove-section=.comment --remove-section=.note
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:sm2-selftest>\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endif()
install(FILES ${SM2_MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${SM2_README} packaging/copyright ${SM2_CHANGELOG}.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Not with the documentation: minimal systems drop /usr/share/doc.
install(FILES examples/superman.jpg DESTINATION ${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME})

include(cmake/package.cmake)

if(BUILD_TESTING)
  find_program(SM2_MANDOC mandoc)
  find_program(SM2_MAN man)
  if(SM2_MANDOC OR SM2_MAN)
    add_test(NAME ManPage.LintsClean
      COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/man/lint.sh ${SM2_MAN_PAGE})
    add_test(NAME ManPage.RendersNamesAndMessagesWhole
      COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/man/renders-whole.sh ${SM2_MAN_PAGE}
              ${CMAKE_CURRENT_SOURCE_DIR}/src/steps/settings.h)
    add_test(NAME ManPage.ExamplesRunAsWritten
      COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/man/examples-run.sh ${SM2_MAN_PAGE}
              $<TARGET_FILE:sm2-selftest> ${SM2_SAMPLE_PICTURE}
              ${CMAKE_CURRENT_SOURCE_DIR}/examples/superman.jpg)
  endif()
  add_test(NAME ManPage.ListsTheStepsAsHelpDoes
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/man/steps-agree.sh ${SM2_MAN_PAGE}
            $<TARGET_FILE:sm2-selftest>)
  add_test(NAME Install.PutsTheProgramThePageAndTheSamplesInPlace
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/install/check-install.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
  set_tests_properties(Install.PutsTheProgramThePageAndTheSamplesInPlace
    PROPERTIES ENVIRONMENT CMAKE=${CMAKE_COMMAND})
  add_test(NAME Licence.OneHolderAndOneText
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/install/licence_test.sh
            ${CMAKE_CURRENT_SOURCE_DIR} $<TARGET_FILE:sm2-selftest>)
  add_test(NAME Package.StampsItsMembersWithTheCommitOrTheChangelog
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/install/source_date_epoch_test.sh
            ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(Package.StampsItsMembersWithTheCommitOrTheChangelog
    PROPERTIES ENVIRONMENT CMAKE=${CMAKE_COMMAND})
  add_test(NAME Package.StopsBeforeTheBuildWithoutItsTools
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/install/package_tools_test.sh
            ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(Package.StopsBeforeTheBuildWithoutItsTools
    PROPERTIES ENVIRONMENT CMAKE=${CMAKE_COMMAND})
endif()
