// SPDX-License-Identifier: MIT
// How the run holds a big picture: the few buffers of many megabytes it
// passes through, one step after another, and the heap they live in.
//
// For a picture of N bytes:
//   - step 3 reads the picture into a buffer with room behind it
//     (SealingRoom) and turns it, in place, into the container and then
//     into the container's base64 text (image::SealImage): 4N/3 at most,
//     freed once the text is written;
//   - step 4 reads that text and turns it, in place, into the container and
//     then into the restored picture (image::RestoreImage): 4N/3 again,
//     freed once the picture is written;
//   - step 5 holds both pictures at once: 2N, the largest the run holds.
// No picture is ever held twice over by a step, and each step's buffer is
// made from the memory the step before it freed (KeepFreedBigBuffers),
// instead of from fresh pages the kernel must zero first. The figures
// behind these choices are in bench/README.md.
#pragma once

#include <cstddef>

namespace sm2::image {

// Keeps freed big buffers in the heap for the next one. By default glibc
// maps every big buffer on its own and unmaps it on free, so each step
// would fault in fresh pages; kept, freed memory stays resident until it
// is used again (see ReleaseFreedBigBuffers). Call once, before the first
// big buffer; later calls change nothing.
void KeepFreedBigBuffers();

// Gives the pages of free heap memory back to the kernel. Where a buffer
// has reused only the front of a bigger freed one, the unused rest stays
// resident, and a second buffer too big for it is placed beside it. Step 5
// calls this between its two pictures: the first takes the front of the
// freed 4N/3 text, the second does not fit into the rest, so without it
// the peak would be 7N/3, not 2N.
void ReleaseFreedBigBuffers();

// Room to reserve behind a picture of `pictureSize` bytes so that it turns
// into its container and then into the container's text without being
// reallocated.
std::size_t SealingRoom(std::size_t pictureSize);

}  // namespace sm2::image
