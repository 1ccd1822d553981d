# SPDX-License-Identifier: MIT
# cmake -DMODE=write|check -DSEEDS=<corpus dir> -DDIGESTS=<file> -P seed_digests.cmake
# write: records the SHA-256 of every file of the committed seed corpus.
# check: fails unless the corpus holds the same files with the same bytes,
# which shows that the fuzzers took it as a read-only seed directory.
file(GLOB_RECURSE files RELATIVE ${SEEDS} ${SEEDS}/*)
list(SORT files)
set(digests "")
foreach(file IN LISTS files)
  file(SHA256 ${SEEDS}/${file} digest)
  string(APPEND digests "${digest}  ${file}\n")
endforeach()

if(MODE STREQUAL "write")
  file(WRITE ${DIGESTS} "${digests}")
elseif(MODE STREQUAL "check")
  file(READ ${DIGESTS} before)
  if(NOT digests STREQUAL before)
    message(FATAL_ERROR "the fuzzers changed the seed corpus ${SEEDS}: it must be read, not written")
  endif()
  list(LENGTH files count)
  message(STATUS "${SEEDS}: the ${count} seed files as they were")
else()
  message(FATAL_ERROR "MODE must be write or check, not '${MODE}'")
endif()
