// SPDX-License-Identifier: MIT
#include "image/memory_policy.h"

#include <malloc.h>

#include <climits>
#include <cstdint>

#include "codec/base64.h"
#include "image/image_container.h"
#include "record/cipher_record.h"

namespace sm2::image {

void KeepFreedBigBuffers() {
  static const bool kept = [] {
    ::mallopt(M_MMAP_MAX, 0);              // big buffers in the heap, too
    ::mallopt(M_TRIM_THRESHOLD, INT_MAX);  // and not handed back when freed
    return true;
  }();
  static_cast<void>(kept);
}

void ReleaseFreedBigBuffers() { ::malloc_trim(0); }

std::size_t SealingRoom(std::size_t pictureSize) {
  // Beyond half the range of std::size_t no buffer holds even the picture,
  // and its text's length would wrap around: all the room there is, so
  // that the reader refuses the picture as too large.
  if (pictureSize > SIZE_MAX / 2) return SIZE_MAX - pictureSize;
  std::size_t recordGrowth = record::MaxRecordSize(kSealedHeadBytes) - kSealedHeadBytes;
  return base64::EncodedLength(pictureSize + recordGrowth + kLengthBytes) - pictureSize;
}

}  // namespace sm2::image
