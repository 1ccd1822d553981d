# SPDX-License-Identifier: MIT
# The Debian package (`cpack -G DEB`, the `package` preset), made from the
# tree `cmake --install` puts in place; .ci/check-package.sh checks it.
option(SM2_CHECK_PACKAGE_TOOLS
  "Stop the configure when a tool of the Debian package (file, dpkg-shlibdeps) is missing" OFF)
if(SM2_CHECK_PACKAGE_TOOLS)
  include(cmake/package_tools.cmake)
  sm2_check_package_tools()
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "sm2-selftest maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "self-test of SM2 public-key encryption")
# The steps themselves are listed by --help and the manual alone.
set(CPACK_PACKAGE_DESCRIPTION [[
sm2-selftest checks SM2 public-key encryption (GB/T 32918) end to end in the
current directory: each primitive against published vectors, then a key pair,
a text and a picture sealed and opened with it. The key files and the cipher
records are those that openssl reads. The package holds the program, its
manual page and a sample picture.]])
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${SM2_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The manual's examples open the records with the openssl command.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS openssl)
# One time for every member, that of the last commit or of the changelog.
set(CPACK_SM2_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack_project_config.cmake)
include(CPack)
