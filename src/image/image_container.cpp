// SPDX-License-Identifier: MIT
#include "image/image_container.h"

#include <cstring>

#include "base/endian.h"
#include "codec/base64.h"
#include "record/cipher_record.h"

namespace sm2::image {
namespace {

// Puts `head` in place of the buffer's first `oldHeadSize` bytes, moving
// what follows them up or down.
void ReplaceHead(Bytes& buffer, std::size_t oldHeadSize, ByteSpan head) {
  std::size_t tail = buffer.size() - oldHeadSize;
  if (head.size() > oldHeadSize) buffer.resize(head.size() + tail);
  std::memmove(buffer.data() + head.size(), buffer.data() + oldHeadSize, tail);
  std::memcpy(buffer.data(), head.data(), head.size());
  buffer.resize(head.size() + tail);
}

}  // namespace

Result<Bytes> SealImage(const crypto::PublicKey& key, Bytes picture, const std::string& pictureName,
                        const crypto::RandomSource& random) {
  if (picture.size() < kSealedHeadBytes) {
    return Error(pictureName + " holds " + std::to_string(picture.size()) +
                 " bytes; at least 1024 are needed");
  }
  ByteSpan head = ByteSpan(picture).first(kSealedHeadBytes);
  ASSIGN_OR_RETURN(Bytes sealedHead, record::EncryptToRecord(key, head, random));

  // The picture's buffer becomes the container: record, tail, length.
  Bytes& container = picture;
  ReplaceHead(container, kSealedHeadBytes, sealedHead);
  std::size_t lengthAt = container.size();
  container.resize(lengthAt + kLengthBytes);
  StoreLittleEndian32(static_cast<std::uint32_t>(sealedHead.size()), container.data() + lengthAt);
  base64::EncodeInPlace(container);
  return std::move(container);
}

Result<Bytes, RestoreError> RestoreImage(const crypto::PrivateKey& key, Bytes encryptedText) {
  using Stage = RestoreError::Stage;
  Bytes& container = encryptedText;
  if (auto decoded = base64::DecodeInPlace(container); !decoded) {
    return RestoreError{Stage::kText, std::move(decoded).GetError()};
  }
  const RestoreError badLength{Stage::kLength, Error("incorrect encrypted length")};
  if (container.size() < kLengthBytes) return badLength;
  std::size_t d = container.size();
  std::uint64_t l = LoadLittleEndian32(container.data() + d - kLengthBytes);
  if (l + kLengthBytes > d) return badLength;

  auto head =
      record::DecryptFromRecord(key, ByteSpan(container).first(static_cast<std::size_t>(l)));
  if (!head) return RestoreError{Stage::kRecord, std::move(head).GetError()};
  // The container's buffer becomes the picture: opened head, then tail.
  container.resize(d - kLengthBytes);
  ReplaceHead(container, static_cast<std::size_t>(l), *head);
  return std::move(container);
}

}  // namespace sm2::image
