# What `cmake --install` puts where, the Debian package made from it
# (`cpack -G DEB`), and the checks of the installed tree and the manual page.
include(GNUInstallDirs)

# The page carries the program's version in its footer.
set(SM2_MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/man/sm2-selftest.1)
configure_file(man/sm2-selftest.1.in ${SM2_MAN_PAGE} @ONLY)

install(TARGETS sm2-selftest RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${SM2_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES examples/superman.jpg README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(SM2_PACKAGE_MAINTAINER "sm2-selftest maintainers <maintainers@users.noreply.c-seed-e7830112.example>"
  CACHE STRING "Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "sm2-selftest maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "self-test of SM2 public-key encryption")
set(CPACK_PACKAGE_DESCRIPTION [[
sm2-selftest checks SM2 public-key encryption (GB/T 32918) end to end in the
current directory: it generates a key pair into two PEM files, seals and opens
a text, seals the head of a picture into an encrypted file, restores the
picture from it and compares the MD5 digests of the two pictures. The key
files and the cipher records are those that openssl reads. The package holds
the program, its manual page and a sample picture.]])
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${SM2_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)

if(BUILD_TESTING)
  find_program(SM2_MANDOC mandoc)
  find_program(SM2_MAN man)
  if(SM2_MANDOC OR SM2_MAN)
    add_test(NAME ManPage.LintsClean
      COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/man/lint.sh ${SM2_MAN_PAGE})
    add_test(NAME ManPage.RendersNamesAndMessagesWhole
      COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/man/renders-whole.sh ${SM2_MAN_PAGE}
              ${CMAKE_CURRENT_SOURCE_DIR}/src/steps/settings.h)
  endif()
  add_test(NAME Install.PutsTheProgramThePageAndTheSamplesInPlace
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/install/check-install.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
  set_tests_properties(Install.PutsTheProgramThePageAndTheSamplesInPlace
    PROPERTIES ENVIRONMENT CMAKE=${CMAKE_COMMAND})
endif()
