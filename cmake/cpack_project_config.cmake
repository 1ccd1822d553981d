# SPDX-License-Identifier: MIT
# Read by cpack before it makes the package (CPACK_PROJECT_CONFIG_FILE):
# stamps every member of the .deb with one time, which the DEB generator
# takes from SOURCE_DATE_EPOCH, so that two builds of one tree give the
# same bytes.
include(${CPACK_SM2_SOURCE_DIR}/cmake/source_date_epoch.cmake)
sm2_source_date_epoch(${CPACK_SM2_SOURCE_DIR} sm2_epoch)
set(ENV{SOURCE_DATE_EPOCH} ${sm2_epoch})
