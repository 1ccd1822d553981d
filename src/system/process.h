// SPDX-License-Identifier: MIT
// What the process settles for itself before it touches any key.
#pragma once

namespace sm2 {

// Makes the process non-dumpable, with a core limit of 0, so that no core
// file and no debugger of the same user sees d; ignores SIGPIPE, so that a
// log reader that went away cannot end the run (the line is dropped), and
// SIGXFSZ, so that a file-size limit fails the write with its error line;
// lets every signal that would end the process (SIGINT, SIGTERM, SIGHUP,
// the faults, the real-time signals: files::kEndingSignals) first remove
// the new files of writes in progress, on a stack of their own so that a
// stack overflow does too, but for those ignored from the start; and
// initialises libcrypto without its configuration file, so that
// OPENSSL_CONF and the system's openssl.cnf change nothing; and sets up
// libcrypto's secure heap, where d and the other secrets are held (locked
// when RLIMIT_MEMLOCK allows, never in a core dump). Call first in
// main, before any other libcrypto call. A failure is a fatal line.
void HardenProcess();

}  // namespace sm2
